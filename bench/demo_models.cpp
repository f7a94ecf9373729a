// Run times of the demo models shipped in data/ on the demo image, through the
// program's own classes: auto-annotation (detection and post-processing), the
// segment-anything encoder, and one decoder run with a figure's box as prompt.
#include "inference/Detector.h"
#include "inference/PostProcess.h"
#include "inference/SamDecoder.h"
#include "inference/SamEncoder.h"

#include <benchmark/benchmark.h>

#include <opencv2/imgcodecs.hpp>

#include <string>

namespace {

const std::string models = std::string(LUMITAG_SOURCE_DIR) + "/data/Lumitag/DNN-Models/";

cv::Mat demoImage()
{
    return cv::imread(std::string(LUMITAG_SOURCE_DIR) + "/data/Lumitag/DemoImages/PersonKeypointDetection/demo01.jpg",
        cv::IMREAD_COLOR);
}

} // namespace

static void BM_DemoAutoAnnotation(benchmark::State& state)
{
    Detector detector;
    detector.loadFromMeta(models + "PersonKeypointDetection/CocoPersonKeypointDetection.meta.json");
    const cv::Mat image = demoImage();
    for (auto _ : state)
        benchmark::DoNotOptimize(postprocessDetections(detector.detect(image, 0.5f, 0.25f), 0.5f));
}
BENCHMARK(BM_DemoAutoAnnotation)->Unit(benchmark::kMillisecond);

static void BM_DemoEncode(benchmark::State& state)
{
    SamEncoder encoder;
    encoder.load(models + "QuickSegmentation/encoder.onnx");
    const cv::Mat image = demoImage();
    for (auto _ : state)
        benchmark::DoNotOptimize(encoder.encode(image));
}
BENCHMARK(BM_DemoEncode)->Unit(benchmark::kMillisecond);

static void BM_DemoDecodeBox(benchmark::State& state)
{
    SamEncoder encoder;
    encoder.load(models + "QuickSegmentation/encoder.onnx");
    SamDecoder decoder;
    decoder.load(models + "QuickSegmentation/decoder.onnx");
    const cv::Mat image = demoImage();
    const ImageEmbedding embedding = encoder.encode(image);
    SamPrompt prompt;
    prompt.boxes.emplace_back(36.0f, 150.0f, 230.0f, 430.0f); // the red figure of demo01
    for (auto _ : state)
        benchmark::DoNotOptimize(decoder.decode(image.size(), embedding, prompt, 0.5f));
}
BENCHMARK(BM_DemoDecodeBox)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
