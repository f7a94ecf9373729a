// The detector's and the segment-anything decoder's own work around their
// model runs, each next to the bare session run of the same model, so that
// the overhead reads as a ratio. Models: the generated fixtures of
// scripts/make_test_models.py (640 x 640 detectors with 25,200 rows; the
// segment-anything pair with a 1 x 256 x 64 x 64 embedding). The image is
// 1920 x 1080.
#include "inference/Detector.h"
#include "inference/InputBlob.h"
#include "inference/SamDecoder.h"
#include "inference/SamEncoder.h"
#include "inference/SamFrame.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <fstream>
#include <memory>

namespace {

// Benchmarks the detector and the segment-anything encoder and decoder, each step timed next to a
// bare session run on the same input. Case structs, built once through function-local statics,
// hold the loaded model, a random 1920 x 1080 image, the prepared input and one finished model
// run. The read and decode benchmarks work on that stored run or embedding, so their loop times
// only the post-processing. The cases are built before the first timed loop that uses them.
const std::string kModels = std::string(LUMITAG_FIXTURE_DIR) + "/models/";

// A busy 1920 x 1080 picture, so that resizing has real work to do.
cv::Mat testImage()
{
    cv::Mat image(1080, 1920, CV_8UC3);
    cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(255));
    return image;
}

// A detector loaded from a meta file written beside a copy of the model.
std::unique_ptr<Detector> loadDetector(const std::string& model, const std::string& classesJson)
{
    // Static so the copied models and meta files stay on disk for the whole program, while the
    // detectors loaded from them are still in use.
    static QTemporaryDir dir;
    const QString copy = dir.path() + "/" + QString::fromStdString(model);
    QFile::copy(QString::fromStdString(kModels + model), copy);
    const std::string meta = dir.path().toStdString() + "/" + model + ".meta.json";
    // The classes JSON is pasted in as given, so it must already be a valid JSON array.
    std::ofstream(meta) << R"({"ModelRelPath": ")" << model << R"(", "Classes": )" << classesJson << "}";
    auto detector = std::make_unique<Detector>();
    detector->loadFromMeta(meta);
    return detector;
}

// The separator is added only from the second entry on, giving "[{"Name": "class0"}, {"Name":
// "class1"}, ...]" with 80 entries and no trailing comma.
std::string eightyClasses()
{
    std::string json = "[";
    for (int k = 0; k < 80; ++k)
        json += (k ? ", " : "") + std::string(R"({"Name": "class)") + std::to_string(k) + "\"}";
    return json + "]";
}

// The blob is kept as a member because input only points into its data, so it must outlive input.
struct DetectorCase {
    std::unique_ptr<Detector> detector;
    cv::Mat image = testImage();
    cv::Mat blob;
    InputTensor input;
    Detector::Run run;

    DetectorCase(const std::string& model, const std::string& classes)
        : detector(loadDetector(model, classes))
    {
        blob = makeInputBlob(detector->prepareImage(image), detectorBlobParameters());
        input = { blob.ptr<float>(), blob.total(), { 1, 3, 640, 640 } };
        // One full run is stored here so that the read benchmarks decode the same outputs in every
        // iteration without running the model.
        run = detector->run(image);
    }
};

DetectorCase& standardCase()
{
    // Built on first call inside a benchmark function, before its timed loop, and shared by all
    // the standard-model benchmarks.
    static DetectorCase c("bench_standard_640.onnx", eightyClasses());
    return c;
}

DetectorCase& maskCase()
{
    static DetectorCase c("bench_masks_640.onnx", R"([{"Name": "object"}])");
    return c;
}

} // namespace

static void BM_DetectorPreprocess1920x1080To640(benchmark::State& state)
{
    DetectorCase& c = standardCase();
    for (auto _ : state)
        benchmark::DoNotOptimize(makeInputBlob(c.detector->prepareImage(c.image), detectorBlobParameters()));
}
BENCHMARK(BM_DetectorPreprocess1920x1080To640)->Unit(benchmark::kMillisecond);

static void BM_DetectorBareRunStandard(benchmark::State& state)
{
    DetectorCase& c = standardCase();
    for (auto _ : state)
        benchmark::DoNotOptimize(c.detector->session.run({ c.input }));
}
BENCHMARK(BM_DetectorBareRunStandard)->Unit(benchmark::kMillisecond);

static void BM_DetectorReadStandard25200Rows(benchmark::State& state)
{
    DetectorCase& c = standardCase();
    std::size_t found = 0;
    for (auto _ : state) {
        // The candidates counter keeps only the last iteration's count, the same in every
        // iteration because the stored run does not change.
        const auto candidates = c.detector->readStandard(c.run, c.image.size(), 0.5f, 0.25f);
        found = candidates.size();
        benchmark::DoNotOptimize(candidates);
    }
    state.counters["candidates"] = static_cast<double>(found);
}
BENCHMARK(BM_DetectorReadStandard25200Rows)->Unit(benchmark::kMillisecond);

static void BM_DetectorDetectStandard(benchmark::State& state)
{
    DetectorCase& c = standardCase();
    // The whole detect call on the raw image, to set against the preprocess, bare run and read
    // benchmarks timed separately.
    for (auto _ : state)
        benchmark::DoNotOptimize(c.detector->detect(c.image, 0.5f, 0.25f));
}
BENCHMARK(BM_DetectorDetectStandard)->Unit(benchmark::kMillisecond);

static void BM_DetectorBareRunMasks(benchmark::State& state)
{
    DetectorCase& c = maskCase();
    for (auto _ : state)
        benchmark::DoNotOptimize(c.detector->session.run({ c.input }));
}
BENCHMARK(BM_DetectorBareRunMasks)->Unit(benchmark::kMillisecond);

static void BM_DetectorReadMasks20Survivors(benchmark::State& state)
{
    DetectorCase& c = maskCase();
    std::size_t survivors = 0;
    for (auto _ : state) {
        const auto found = c.detector->readStandard(c.run, c.image.size(), 0.5f, 0.25f);
        survivors = found.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["survivors"] = static_cast<double>(survivors);
}
BENCHMARK(BM_DetectorReadMasks20Survivors)->Unit(benchmark::kMillisecond);

namespace {

struct SamCase {
    SamEncoder encoder;
    SamDecoder decoder;
    cv::Mat image = testImage();
    ImageEmbedding embedding;
    // The prompt has empty first and second members and one rectangle in pixels of the 1920 x 1080
    // image.
    SamPrompt prompt { {}, {}, { cv::Rect2f(600, 300, 500, 400) } };

    SamCase()
    {
        encoder.load(kModels + "sam_encoder.onnx");
        decoder.load(kModels + "sam_decoder.onnx");
        // Encoded once here so that every decoder benchmark reuses the same embedding.
        embedding = encoder.encode(image);
    }
};

SamCase& samCase()
{
    static SamCase c;
    return c;
}

} // namespace

static void BM_SamDecoderBareRun(benchmark::State& state)
{
    SamCase& c = samCase();
    const SamFrame frame = samFrame(c.image.size(), 1024);
    const SamPointInput points = samPointInput(c.prompt, frame.scale);
    // A zero mask with a has-mask flag of 0, so the decoder gets no earlier mask.
    const std::vector<float> maskInput(256 * 256, 0.0f);
    const float hasMask = 0.0f;
    // Height comes before width in this pair.
    const float size[2] = { float(frame.size.height), float(frame.size.width) };
    const auto& shapes = c.decoder.session.inputShapes();
    // Embedding, mask, flag and size take their shapes from the session; the coordinate and label
    // shapes are fixed at two points, which assumes samPointInput yields two points for this
    // one-rectangle prompt.
    const std::vector<InputTensor> inputs = {
        { c.embedding.data(), c.embedding.size(), shapes[0] },
        { points.coordinates.data(), points.coordinates.size(), { 1, 2, 2 } },
        { points.labels.data(), points.labels.size(), { 1, 2 } },
        { maskInput.data(), maskInput.size(), shapes[3] },
        { &hasMask, 1, shapes[4] },
        { size, 2, shapes[5] },
    };
    for (auto _ : state)
        benchmark::DoNotOptimize(c.decoder.session.run(inputs));
}
BENCHMARK(BM_SamDecoderBareRun)->Unit(benchmark::kMillisecond);

static void BM_SamDecoderDecode(benchmark::State& state)
{
    SamCase& c = samCase();
    std::size_t contours = 0;
    for (auto _ : state) {
        // The contour counter keeps only the last iteration's count.
        const auto found = c.decoder.decode(c.image.size(), c.embedding, c.prompt, 0.5f);
        contours = found.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["contours"] = static_cast<double>(contours);
}
BENCHMARK(BM_SamDecoderDecode)->Unit(benchmark::kMillisecond);

static void BM_SamDecoderDecodeWithMaskMatrix(benchmark::State& state)
{
    SamCase& c = samCase();
    cv::Mat mask;
    // Passing the mask asks decode for the mask matrix as well; the difference from
    // BM_SamDecoderDecode is the cost of that extra output.
    for (auto _ : state)
        benchmark::DoNotOptimize(c.decoder.decode(c.image.size(), c.embedding, c.prompt, 0.5f, &mask));
}
BENCHMARK(BM_SamDecoderDecodeWithMaskMatrix)->Unit(benchmark::kMillisecond);

static void BM_SamEncoderBareRun(benchmark::State& state)
{
    SamCase& c = samCase();
    cv::Mat scaled, floats;
    cv::resize(c.image, scaled, samFrame(c.image.size(), 1024).size);
    scaled.convertTo(floats, CV_32F);
    // total() counts pixels, not channels, so it is multiplied by 3 to give the float count of the
    // height x width x 3 input.
    const InputTensor input { floats.ptr<float>(), floats.total() * 3, { scaled.rows, scaled.cols, 3 } };
    const auto& outputShape = c.encoder.session.outputShapes()[0];
    // Allocated once outside the loop; runIntoFirstOutput writes into this buffer, so the loop
    // times no output allocation.
    ImageEmbedding embedding(c.encoder.embeddingLength());
    for (auto _ : state)
        c.encoder.session.runIntoFirstOutput(input, embedding.data(), embedding.size(), outputShape);
}
BENCHMARK(BM_SamEncoderBareRun)->Unit(benchmark::kMillisecond);

static void BM_SamEncoderEncode(benchmark::State& state)
{
    SamCase& c = samCase();
    // Starts from the raw image, so the gap to BM_SamEncoderBareRun is the resize and conversion
    // done inside encode.
    for (auto _ : state)
        benchmark::DoNotOptimize(c.encoder.encode(c.image));
}
BENCHMARK(BM_SamEncoderEncode)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
