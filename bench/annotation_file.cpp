// Writing and reading an annotation file of 10,000 annotations, each with a
// class of 17 keypoints and two contours of 16 points; reading files of
// 100,000 and 1,000,000 annotations in order and in reverse order.
#include "annotation/AnnotationFile.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// Builds count annotations whose x_c rises with t = i / count, so i = 2500 of 10000 gives x_c
// 0.25, while y_c swings along a sine around 0.5.
AnnotationList makeList(int count)
{
    AnnotationList list;
    list.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(count);
        Annotation a;
        a.rect = { t, 0.5f + 0.3f * std::sin(t * 40.0f), 0.05f, 0.1f };
        a.id = i;
        ClassEntry person;
        person.name = "person";
        person.conf = 0.5f + 0.5f * t;
        for (int k = 0; k < 17; ++k) {
            Keypoint keypoint;
            // Keys keypoint_0 to keypoint_16 all differ, giving 17 distinct keypoints per class.
            keypoint.key = "keypoint_" + std::to_string(k);
            keypoint.x = a.rect.x_c + 0.001f * static_cast<float>(k);
            keypoint.y = a.rect.y_c - 0.001f * static_cast<float>(k);
            keypoint.conf = 0.9f;
            person.keypoints.insert(keypoint);
        }
        a.classes.insert(person);
        for (int c = 0; c < 2; ++c) {
            Contour contour;
            for (int p = 0; p < 16; ++p) {
                // Sixteen steps of 0.3926991 radians add up to about 6.283, one full turn around
                // the box centre.
                const float angle = static_cast<float>(p) * 0.3926991f;
                // Radii are divided by c + 1, so the first contour spans 0.02 by 0.04 and the
                // second half that.
                contour.push_back({ a.rect.x_c + 0.02f * std::cos(angle) / static_cast<float>(c + 1),
                    a.rect.y_c + 0.04f * std::sin(angle) / static_cast<float>(c + 1) });
            }
            a.contours.push_back(contour);
        }
        list.insert(a);
    }
    return list;
}

const AnnotationList& list10k()
{
    // Built once on first call and shared by the benchmarks below, so generating the list is never
    // timed.
    static const AnnotationList list = makeList(10000);
    return list;
}

void BM_AnnotationFileText(benchmark::State& state)
{
    const AnnotationList& list = list10k();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = annotationFileText(list, true);
        // Every iteration yields the same text, so the size from the last one stands for all.
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["file_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_AnnotationFileText)->Unit(benchmark::kMillisecond);

void BM_WriteAnnotationFile(benchmark::State& state)
{
    // The directory and the file in it are removed when dir goes out of scope after the benchmark.
    QTemporaryDir dir;
    const QString path = dir.filePath("image.anns.json");
    const AnnotationList& list = list10k();
    for (auto _ : state) {
        // Each iteration overwrites the same path, timing a full write each time.
        const FileWriteResult result = writeAnnotationFile(path, list, true);
        if (!result.ok)
            state.SkipWithError("write failed");
    }
}
BENCHMARK(BM_WriteAnnotationFile)->Unit(benchmark::kMillisecond);

void BM_ParseAnnotationText(benchmark::State& state)
{
    // The text is produced once, outside the loop, so only parsing is measured.
    const std::string text = annotationFileText(list10k(), true);
    for (auto _ : state) {
        const AnnotationFileRead read = parseAnnotationText(text);
        if (read.annotations.size() != 10000)
            state.SkipWithError("wrong count");
    }
}
BENCHMARK(BM_ParseAnnotationText)->Unit(benchmark::kMillisecond);

void BM_ReadAnnotationFile(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("image.anns.json");
    // The file is written once before timing; if that fails, the benchmark returns rather than
    // timing reads of a missing file.
    if (!writeAnnotationFile(path, list10k(), true).ok) {
        state.SkipWithError("write failed");
        return;
    }
    for (auto _ : state) {
        const AnnotationFileRead read = readAnnotationFile(path);
        if (read.annotations.size() != 10000)
            state.SkipWithError("wrong count");
    }
}
BENCHMARK(BM_ReadAnnotationFile)->Unit(benchmark::kMillisecond);

// A file of count annotations, one class each, listed in the order the
// writer uses or in reverse. The reader's cost must not depend on the order:
// a hand-edited or foreign file can list its entries any way.
std::string fileInOrder(int count, bool reversed)
{
    std::string text = "[\n";
    for (int k = 0; k < count; ++k) {
        // With reversed, k = 0 writes i = count - 1, so ids and x_c run downward through the file.
        const int i = reversed ? count - 1 - k : k;
        // std::to_string prints six decimals, so with count 100000, i = 3 gives 0.000030.
        const double x = static_cast<double>(i) / count;
        text += R"( {"rect": {"x_c": )" + std::to_string(x) + R"(, "y_c": 0.5, "width": 0.01, "height": 0.02},)"
            + R"( "classes": [{"name": "person", "conf": 0.9, "keypoints": []}], "id": )" + std::to_string(i)
            + R"(, "contours": []})" + (k + 1 < count ? ",\n" : "\n");
    }
    return text + "]\n";
}

void BM_ParseAnnotationOrder(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const bool reversed = state.range(1) != 0;
    const std::string text = fileInOrder(count, reversed);
    for (auto _ : state) {
        const AnnotationFileRead read = parseAnnotationText(text);
        if (!read.ok || read.annotations.size() != static_cast<std::size_t>(count))
            state.SkipWithError("wrong count");
    }
    // Iteration-invariant rate multiplies count by the iterations and divides by the run time,
    // reporting annotations per second.
    state.counters["annotations/s"]
        = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
}
// Each size runs in writer order (0) and reversed (1), so the two timings can be compared
// directly.
BENCHMARK(BM_ParseAnnotationOrder)
    ->ArgNames({ "annotations", "reversed" })
    ->Args({ 100000, 0 })
    ->Args({ 100000, 1 })
    ->Args({ 1000000, 0 })
    ->Args({ 1000000, 1 })
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
