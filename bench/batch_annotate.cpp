// Batch pre-annotation over 200 generated 1280 x 720 JPEG images with the demo
// models shipped in data/, through the class the "annotate" command runs
// (listing, decoding, detection, per-class suppression, segmentation with one
// encoder run per image, annotation files written with contours).
//
// Each iteration times one whole run (images/s). It then makes, on the same
// images, the very model calls the run made (Detector::detect,
// SamEncoder::encode, SamDecoder::decode for every result) and times only
// those: the rest of the run's time is what the batch spends outside the model
// runs (image decoding, suppression, contour fitting, file writing).
#include "support/DemoVariations.h"

#include "batch/BatchAnnotator.h"
#include "batch/BatchImages.h"

#include "annotation/ImageStream.h"
#include "inference/PostProcess.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <string>

namespace {

constexpr int kImages = 200;
const QString kModels = QStringLiteral(LUMITAG_SOURCE_DIR "/data/Lumitag/DNN-Models/");

// Seconds spent in the model calls that a run with these settings makes.
double modelSeconds(const QStringList& images, BatchModels& models, const AutoAnnotationSettings& settings)
{
    QElapsedTimer clock;
    qint64 nanoseconds = 0;
    for (const QString& path : images) {
        const cv::Mat image = Vantor::decodeImageFile(path);
        clock.start();
        std::vector<Annotation> candidates
            = models.detector.detect(image, settings.confidenceThreshold, settings.keypointThreshold);
        nanoseconds += clock.nsecsElapsed();
        const AnnotationList found = postprocessDetections(std::move(candidates), settings.iouThreshold);
        if (!settings.segment || found.empty())
            continue;
        clock.start();
        const ImageEmbedding embedding = models.encoder.encode(image);
        for (const Annotation& annotation : found) {
            cv::Mat mask;
            const SamPrompt prompt { {}, {}, { cv::Rect2f(toPixelRect(annotation.rect, image.cols, image.rows)) } };
            benchmark::DoNotOptimize(models.decoder.decode(image.size(), embedding, prompt, 0.5f, &mask));
        }
        nanoseconds += clock.nsecsElapsed();
    }
    return static_cast<double>(nanoseconds) / 1e9;
}

} // namespace

// Argument: 1 with segmentation (the default of the command), 0 boxes only.
static void BM_BatchAnnotate200DemoImages(benchmark::State& state)
{
    QTemporaryDir folder;
    writeDemoVariations(folder.path(), kImages);
    // Listed as the command lists a folder.
    const QStringList images = collectBatchImages({ folder.path() }, false).images;
    BatchModels models;
    if (const auto loaded
        = loadBatchModels(models, kModels + "PersonKeypointDetection/CocoPersonKeypointDetection.meta.json",
            kModels + "QuickSegmentation/encoder.onnx", kModels + "QuickSegmentation/decoder.onnx");
        !loaded) {
        state.SkipWithError(qPrintable(loaded.error()));
        return;
    }
    BatchRunSettings settings;
    settings.overwrite = true;
    settings.annotation.segment = state.range(0) != 0;
    BatchAnnotator annotator(models, settings);

    double runSeconds = 0.0, inModels = 0.0;
    int annotations = 0;
    for (auto _ : state) {
        const BatchSummary summary = annotator.run(images, {}, {});
        if (summary.annotated != kImages) {
            state.SkipWithError("not every image was annotated");
            return;
        }
        state.SetIterationTime(summary.seconds);
        runSeconds += summary.seconds;
        annotations += summary.annotationsWritten;
        inModels += modelSeconds(images, models, settings.annotation);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["images_per_s"] = kImages * iterations / runSeconds;
    state.counters["model_s"] = inModels / iterations;
    state.counters["outside_models_pct"] = 100.0 * (runSeconds - inModels) / runSeconds;
    state.counters["annotations"] = annotations / iterations;
}
BENCHMARK(BM_BatchAnnotate200DemoImages)->Arg(1)->Arg(0)->Iterations(2)->UseManualTime()->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
