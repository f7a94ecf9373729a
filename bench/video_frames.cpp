// Frame extraction against the decoder alone, on a 1280 x 720 clip: how much
// of lumitag frames' time is decoding, and how much encoding and writing the
// frames as JPEG images costs on top. Both report frames per second.
#include "batch/VideoDecoder.h"
#include "batch/VideoFrames.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace {

constexpr int kFrames = 60;

// A clip with texture and motion, so that the codecs do real work.
const QString& clipPath()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.path() + "/clip.avi";
        const cv::Size size(1280, 720);
        cv::VideoWriter writer(file.toStdString(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25.0, size);
        cv::Mat texture(size * 2, CV_8UC3);
        cv::RNG(7).fill(texture, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(255));
        cv::GaussianBlur(texture, texture, { 0, 0 }, 2.0);
        for (int i = 0; i < kFrames; ++i)
            writer.write(texture(cv::Rect(4 * i, 2 * i, size.width, size.height)).clone());
        return file;
    }();
    return path;
}

void BM_DecoderAlone(benchmark::State& state)
{
    const QString& clip = clipPath();
    for (auto _ : state) {
        const Result<std::shared_ptr<VideoDecoder>> opened = VideoDecoder::open(clip);
        if (!opened) {
            state.SkipWithError(opened.error().toStdString().c_str());
            return;
        }
        VideoDecoder& decoder = *opened.value();
        QString error;
        int frames = 0;
        while (decoder.grab(&error) == VideoDecoder::Step::Frame) {
            benchmark::DoNotOptimize(decoder.retrieve(&error));
            ++frames;
        }
        if (frames != kFrames) {
            state.SkipWithError("the clip did not decode whole");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_DecoderAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExtractFrames(benchmark::State& state)
{
    const QString& clip = clipPath();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir out;
        state.ResumeTiming();
        FramesRequest request;
        request.video = clip;
        request.outDir = out.path() + "/frames";
        const FramesSummary summary = extractFrames(request);
        if (!summary.complete() || summary.written != kFrames) {
            state.SkipWithError(
                summary.error.isEmpty() ? "not every frame was written" : summary.error.toStdString().c_str());
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_ExtractFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
