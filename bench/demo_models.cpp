// Run times of the demo models shipped in data/, on the demo image: the person
// detector (640 x 640 input), the segment-anything encoder (1024 x 576 frame) and
// one decoder run with a box prompt. Pre-processing is not timed.
#include <benchmark/benchmark.h>

#include <onnxruntime_cxx_api.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <string>
#include <vector>

namespace {

const std::string models = std::string(LUMITAG_SOURCE_DIR) + "/data/Lumitag/DNN-Models/";
const std::string demoImage
    = std::string(LUMITAG_SOURCE_DIR) + "/data/Lumitag/DemoImages/PersonKeypointDetection/demo01.jpg";

Ort::Env& environment()
{
    static Ort::Env env(ORT_LOGGING_LEVEL_WARNING, "bench_demo_models");
    return env;
}

Ort::Session open(const std::string& path)
{
    Ort::SessionOptions options;
    options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
    return Ort::Session(environment(), path.c_str(), options);
}

Ort::Value tensor(std::vector<float>& data, const std::vector<int64_t>& shape)
{
    static const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    return Ort::Value::CreateTensor<float>(memory, data.data(), data.size(), shape.data(), shape.size());
}

// The image in the segment-anything frame: 1024 x 576, BGR, float 0..255.
std::vector<float> encoderInput()
{
    cv::Mat scaled, input;
    cv::resize(cv::imread(demoImage, cv::IMREAD_COLOR), scaled, cv::Size(1024, 576));
    scaled.convertTo(input, CV_32F);
    return std::vector<float>(input.ptr<float>(), input.ptr<float>() + input.total() * 3);
}

} // namespace

static void BM_DemoDetector(benchmark::State& state)
{
    Ort::Session session = open(models + "PersonKeypointDetection/CocoPersonKeypointDetection.onnx");
    cv::Mat resized, rgb;
    cv::resize(cv::imread(demoImage, cv::IMREAD_COLOR), resized, cv::Size(640, 640));
    cv::cvtColor(resized, rgb, cv::COLOR_BGR2RGB);
    rgb.convertTo(rgb, CV_32F, 1.0 / 255.0);
    std::vector<float> blob(3 * 640 * 640);
    std::vector<cv::Mat> planes;
    for (int c = 0; c < 3; ++c)
        planes.emplace_back(640, 640, CV_32F, blob.data() + c * 640 * 640);
    cv::split(rgb, planes);
    Ort::Value input = tensor(blob, { 1, 3, 640, 640 });
    const char* in[] = { "images" };
    const char* out[] = { "output0" };
    for (auto _ : state)
        benchmark::DoNotOptimize(session.Run(Ort::RunOptions { nullptr }, in, &input, 1, out, 1));
}
BENCHMARK(BM_DemoDetector)->Unit(benchmark::kMillisecond);

static void BM_DemoEncoder(benchmark::State& state)
{
    Ort::Session session = open(models + "QuickSegmentation/encoder.onnx");
    std::vector<float> pixels = encoderInput();
    Ort::Value input = tensor(pixels, { 576, 1024, 3 });
    const char* in[] = { "input_image" };
    const char* out[] = { "image_embeddings" };
    for (auto _ : state)
        benchmark::DoNotOptimize(session.Run(Ort::RunOptions { nullptr }, in, &input, 1, out, 1));
}
BENCHMARK(BM_DemoEncoder)->Unit(benchmark::kMillisecond);

static void BM_DemoDecoder(benchmark::State& state)
{
    Ort::Session encoder = open(models + "QuickSegmentation/encoder.onnx");
    Ort::Session decoder = open(models + "QuickSegmentation/decoder.onnx");
    std::vector<float> pixels = encoderInput();
    Ort::Value image = tensor(pixels, { 576, 1024, 3 });
    const char* encoderIn[] = { "input_image" };
    const char* encoderOut[] = { "image_embeddings" };
    auto embeddingValue = encoder.Run(Ort::RunOptions { nullptr }, encoderIn, &image, 1, encoderOut, 1);
    const float* e = embeddingValue[0].GetTensorData<float>();
    std::vector<float> embedding(e, e + 256 * 64 * 64);
    // A box around the first figure of demo01, in the frame.
    std::vector<float> coords { 21, 112, 221, 472 }, labels { 2, 3 }, mask(256 * 256, 0.0f), hasMask { 0 },
        size { 576, 1024 };
    std::array<Ort::Value, 6> inputs { tensor(embedding, { 1, 256, 64, 64 }), tensor(coords, { 1, 2, 2 }),
        tensor(labels, { 1, 2 }), tensor(mask, { 1, 1, 256, 256 }), tensor(hasMask, { 1 }), tensor(size, { 2 }) };
    const char* in[]
        = { "image_embeddings", "point_coords", "point_labels", "mask_input", "has_mask_input", "orig_im_size" };
    const char* out[] = { "masks", "iou_predictions", "low_res_masks" };
    for (auto _ : state)
        benchmark::DoNotOptimize(decoder.Run(Ort::RunOptions { nullptr }, in, inputs.data(), 6, out, 3));
}
BENCHMARK(BM_DemoDecoder)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
