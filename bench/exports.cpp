// The decoder of the exporters' layout (candidates along the last axis, no
// objectness) on 8400 candidates of 84 values (80 classes) and of 116 (with
// 32 mask coefficients and 160 x 160 prototypes), each next to the bare
// session run of the same fixture model; and the same decoder at a 1 %
// threshold, where the candidate cap keeps suppression bounded (also for the
// rows-with-objectness layout on 25,200 rows). Models: the
// generated fixtures of scripts/make_test_models.py. The image is 1920 x 1080.
#include "inference/Detector.h"
#include "inference/InputBlob.h"
#include "inference/PostProcess.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <opencv2/core.hpp>

#include <fstream>
#include <memory>

namespace {

const std::string kModels = std::string(LUMITAG_FIXTURE_DIR) + "/models/";

struct ExportCase {
    Detector detector;
    cv::Mat image = cv::Mat(1080, 1920, CV_8UC3);
    cv::Mat blob;
    InputTensor input;
    Detector::Run run;

    explicit ExportCase(const std::string& model)
    {
        cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(255));
        detector.loadFromModel(kModels + model);
        blob = makeInputBlob(detector.prepareImage(image), detectorBlobParameters());
        input = { blob.ptr<float>(), blob.total(), { 1, 3, 640, 640 } };
        run = detector.run(image);
    }
};

ExportCase& boxes()
{
    static ExportCase c("bench_transposed_640.onnx");
    return c;
}

ExportCase& masks()
{
    static ExportCase c("bench_transposed_masks_640.onnx");
    return c;
}

void bareRun(benchmark::State& state, ExportCase& c)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(c.detector.session.run({ c.input }));
}

void read(benchmark::State& state, ExportCase& c, float threshold)
{
    std::size_t found = 0;
    for (auto _ : state) {
        const auto candidates = c.detector.readTransposed(c.run, c.image.size(), threshold, 0.25f);
        found = candidates.size();
        benchmark::DoNotOptimize(candidates);
    }
    state.counters["candidates"] = static_cast<double>(found);
}

} // namespace

static void BM_ExportBareRun84x8400(benchmark::State& state)
{
    bareRun(state, boxes());
}
BENCHMARK(BM_ExportBareRun84x8400)->Unit(benchmark::kMillisecond);

static void BM_ExportRead84x8400(benchmark::State& state)
{
    read(state, boxes(), 0.5f);
}
BENCHMARK(BM_ExportRead84x8400)->Unit(benchmark::kMillisecond);

static void BM_ExportBareRun116x8400(benchmark::State& state)
{
    bareRun(state, masks());
}
BENCHMARK(BM_ExportBareRun116x8400)->Unit(benchmark::kMillisecond);

static void BM_ExportRead116x8400WithMasks(benchmark::State& state)
{
    read(state, masks(), 0.5f);
}
BENCHMARK(BM_ExportRead116x8400WithMasks)->Unit(benchmark::kMillisecond);

// Every candidate passes a 1 % threshold: the cap keeps 4000 of 8400 and the
// per-class suppression afterwards works on those.
static void BM_ExportReadAndSuppressAt1Percent(benchmark::State& state)
{
    ExportCase& c = boxes();
    std::size_t kept = 0;
    for (auto _ : state) {
        const auto list = postprocessDetections(c.detector.readTransposed(c.run, c.image.size(), 0.01f, 0.25f), 0.5f);
        kept = list.size();
        benchmark::DoNotOptimize(list);
    }
    state.counters["annotations"] = static_cast<double>(kept);
}
BENCHMARK(BM_ExportReadAndSuppressAt1Percent)->Unit(benchmark::kMillisecond);

// The rows-with-objectness fixture (25,200 rows of 80 classes) at 1 %: every
// row and nearly every class passes, two million candidates before the cap.
static void BM_StandardReadAndSuppressAt1Percent(benchmark::State& state)
{
    static QTemporaryDir dir;
    static Detector detector = [] {
        const std::string model = "bench_standard_640.onnx";
        QFile::copy(QString::fromStdString(kModels + model), dir.path() + "/" + QString::fromStdString(model));
        std::string classes = "[";
        for (int k = 0; k < 80; ++k)
            classes += (k ? ", " : "") + std::string(R"({"Name": "class)") + std::to_string(k) + "\"}";
        const std::string meta = dir.path().toStdString() + "/standard.meta.json";
        std::ofstream(meta) << R"({"ModelRelPath": ")" << model << R"(", "Classes": )" << classes << "]}";
        Detector loaded;
        loaded.loadFromMeta(meta);
        return loaded;
    }();
    cv::Mat image(1080, 1920, CV_8UC3);
    cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(255));
    const Detector::Run run = detector.run(image);
    std::size_t kept = 0;
    for (auto _ : state) {
        const auto list = postprocessDetections(detector.readStandard(run, image.size(), 0.01f, 0.25f), 0.5f);
        kept = list.size();
        benchmark::DoNotOptimize(list);
    }
    state.counters["annotations"] = static_cast<double>(kept);
}
BENCHMARK(BM_StandardReadAndSuppressAt1Percent)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
