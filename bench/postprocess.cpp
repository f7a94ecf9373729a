// postprocessDetections on 25,200 candidates, the row count of a 640 x 640
// detector with three output scales (3 x (80² + 40² + 20²)).
#include "inference/PostProcess.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

constexpr int candidateCount = 25200;

// Candidates scattered around `objects` objects, as a detector reports them:
// many jittered boxes per object, spread over `classes` classes, each with
// `keypoints` keypoints.
std::vector<Annotation> clustered(int objects, int classes, int keypoints)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::normal_distribution<float> jitter(0.0f, 0.005f);
    std::vector<BoundingBox> centres;
    for (int i = 0; i < objects; ++i)
        centres.push_back({ unit(random), unit(random), 0.05f + 0.2f * unit(random), 0.05f + 0.2f * unit(random) });
    std::vector<Annotation> candidates;
    candidates.reserve(candidateCount);
    for (int i = 0; i < candidateCount; ++i) {
        const BoundingBox& c = centres[static_cast<std::size_t>(i % objects)];
        Annotation a;
        a.rect
            = { c.x_c + jitter(random), c.y_c + jitter(random), c.width + jitter(random), c.height + jitter(random) };
        ClassEntry entry;
        entry.name = "class" + std::to_string(i % objects % classes);
        entry.conf = 0.25f + 0.75f * unit(random);
        for (int k = 0; k < keypoints; ++k) {
            Keypoint keypoint;
            keypoint.key = "k" + std::to_string(k);
            keypoint.x = a.rect.x_c;
            keypoint.y = a.rect.y_c;
            keypoint.conf = 0.5f;
            entry.keypoints.insert(keypoint);
        }
        a.classes.insert(entry);
        candidates.push_back(std::move(a));
    }
    return candidates;
}

// Many small boxes that overlap nothing: every candidate founds a group, the
// worst case of the grouping (every candidate is compared with every founder).
std::vector<Annotation> disjoint()
{
    std::vector<Annotation> candidates;
    candidates.reserve(candidateCount);
    for (int i = 0; i < candidateCount; ++i) {
        Annotation a;
        a.rect = { static_cast<float>(i % 160) / 160.0f + 0.001f, static_cast<float>(i / 160) / 160.0f + 0.001f, 0.001f,
            0.001f };
        ClassEntry entry;
        entry.name = "person";
        entry.conf = static_cast<float>(i % 1000) / 1000.0f;
        a.classes.insert(entry);
        candidates.push_back(std::move(a));
    }
    return candidates;
}

void run(benchmark::State& state, const std::vector<Annotation>& candidates)
{
    std::size_t kept = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Annotation> copy = candidates;
        state.ResumeTiming();
        const AnnotationList list = postprocessDetections(std::move(copy), 0.5f);
        kept = list.size();
    }
    state.counters["kept"] = static_cast<double>(kept);
}

void BM_Postprocess_100Objects_1Class(benchmark::State& state)
{
    run(state, clustered(100, 1, 0));
}
BENCHMARK(BM_Postprocess_100Objects_1Class)->Unit(benchmark::kMillisecond);

void BM_Postprocess_100Objects_80Classes(benchmark::State& state)
{
    run(state, clustered(100, 80, 0));
}
BENCHMARK(BM_Postprocess_100Objects_80Classes)->Unit(benchmark::kMillisecond);

void BM_Postprocess_100Objects_1Class_17Keypoints(benchmark::State& state)
{
    run(state, clustered(100, 1, 17));
}
BENCHMARK(BM_Postprocess_100Objects_1Class_17Keypoints)->Unit(benchmark::kMillisecond);

void BM_Postprocess_AllDisjoint_1Class(benchmark::State& state)
{
    run(state, disjoint());
}
BENCHMARK(BM_Postprocess_AllDisjoint_1Class)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
