// Carrying ten objects from one 1280 x 720 frame to the next: the optical
// flow alone (the aim is under 50 ms on two cores), with the outlines made
// again by the segment-anything decoder (from an embedding made beforehand,
// and with the frame's encoder run included), and OpenCV's MIL tracker
// following the same ten boxes for comparison. Models: the generated fixtures
// of scripts/make_test_models.py.
#include "inference/ModelLoading.h"
#include "support/SyntheticClip.h"
#include "tracking/CarrySegmentation.h"
#include "tracking/FrameCarry.h"
#include "tracking/TrackerFollow.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <memory>

namespace {

const QString kModels = QString(LUMITAG_FIXTURE_DIR) + "/models/";

// Ten textured objects in two rows over a 1280 x 720 frame, each moving and
// some growing, as in a street scene.
struct TenObjects {
    SyntheticClip clip;
    cv::Mat first;
    cv::Mat second;
    std::vector<Annotation> annotations;

    TenObjects()
        : clip(makeClip())
        , first(clip.frame(0))
        , second(clip.frame(1))
    {
        for (std::size_t k = 0; k < clip.objects().size(); ++k)
            annotations.push_back(clip.annotation(k, 0));
    }

    static SyntheticClip makeClip()
    {
        std::vector<ClipObject> objects;
        for (int k = 0; k < 10; ++k) {
            const double x = 60.0 + (k % 5) * 240.0;
            const double y = k < 5 ? 120.0 : 420.0;
            objects.push_back({ k + 1, { x, y, 120.0 + 8 * k, 90.0 + 6 * k }, { 2.0 + k % 3, 0.5 * (k % 2) },
                0.002 * (k % 3), static_cast<unsigned>(20 + k) });
        }
        return SyntheticClip({ 1280, 720 }, objects);
    }
};

TenObjects& tenObjects()
{
    static TenObjects scene;
    return scene;
}

struct Models {
    SamEncoder encoder;
    SamDecoder decoder;
    ImageEmbedding embedding;
    Models()
    {
        if (const Result<bool> loaded
            = loadSegmentationModelPair(encoder, decoder, kModels + "sam_encoder.onnx", kModels + "sam_decoder.onnx");
            !loaded)
            throw std::runtime_error(loaded.error().toStdString());
        embedding = encoder.encode(tenObjects().second);
    }
};

Models& models()
{
    static Models loaded;
    return loaded;
}

} // namespace

static void BM_CarryTenObjectsFlow(benchmark::State& state)
{
    const TenObjects& scene = tenObjects();
    for (auto _ : state) {
        const FrameCarryResult result = carryToFrame(scene.first, scene.second, scene.annotations);
        if (result.carried.size() != 10)
            state.SkipWithError("an object was lost");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_CarryTenObjectsFlow)->Unit(benchmark::kMillisecond);

static void BM_CarryTenObjectsResegmentedFromEmbedding(benchmark::State& state)
{
    const TenObjects& scene = tenObjects();
    Models& m = models();
    const CarrySegmenter segmenter = samCarrySegmenter(m.decoder, m.embedding, scene.second.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(carryToFrame(scene.first, scene.second, scene.annotations, {}, segmenter));
}
BENCHMARK(BM_CarryTenObjectsResegmentedFromEmbedding)->Unit(benchmark::kMillisecond);

static void BM_CarryTenObjectsResegmentedWithEncoder(benchmark::State& state)
{
    const TenObjects& scene = tenObjects();
    Models& m = models();
    ImageEmbedding embedding;
    const CarrySegmenter segmenter = samCarrySegmenter(m.decoder, embedding, scene.second.size());
    for (auto _ : state) {
        embedding = m.encoder.encode(scene.second);
        benchmark::DoNotOptimize(carryToFrame(scene.first, scene.second, scene.annotations, {}, segmenter));
    }
}
BENCHMARK(BM_CarryTenObjectsResegmentedWithEncoder)->Unit(benchmark::kMillisecond);

// The MIL tracker's update of ten boxes on the next frame (set up on the first frame beforehand).
static void BM_MilTrackerTenObjects(benchmark::State& state)
{
    const TenObjects& scene = tenObjects();
    std::vector<std::unique_ptr<TrackerFollow>> trackers;
    for (const Annotation& annotation : scene.annotations)
        trackers.push_back(std::make_unique<TrackerFollow>(scene.first, annotation.rect));
    bool second = true;
    for (auto _ : state) {
        for (auto& tracker : trackers)
            benchmark::DoNotOptimize(tracker->follow(second ? scene.second : scene.first));
        second = !second;
    }
}
BENCHMARK(BM_MilTrackerTenObjects)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
