// Listing and naturally sorting a folder of 50,000 image names, as the image
// stream does whenever another file is opened.
#include "annotation/ImageStream.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

namespace {

// Benchmarks natural sorting and folder listing of 50,000 image names. shuffledNames builds the
// names, varying frame number, camera suffix and extension (every fifth name, from i = 0, ends in
// PNG), and shuffles them with a fixed seed so every run sorts the same order. BM_NaturalSort
// sorts a fresh copy each iteration. BM_ListFolder writes the names as empty files next to 5000
// annotation files and lists the folder.
constexpr int fileCount = 50000;

QStringList shuffledNames()
{
    QStringList names;
    names.reserve(fileCount);
    for (int i = 0; i < fileCount; ++i)
        names.append(QString("frame_%1_cam%2.%3").arg(i).arg(i % 4).arg(i % 5 ? "jpg" : "PNG"));
    std::shuffle(names.begin(), names.end(), std::mt19937(3));
    return names;
}

void BM_NaturalSort(benchmark::State& state)
{
    const QStringList names = shuffledNames();
    for (auto _ : state) {
        // Copied inside the loop so each iteration sorts the shuffled order, not the list a
        // previous iteration already sorted.
        QStringList sorted = names;
        Vantor::naturalSort(sorted);
        benchmark::DoNotOptimize(sorted.front());
    }
}

void BM_ListFolder(benchmark::State& state)
{
    QTemporaryDir folder;
    for (const QString& name : shuffledNames()) {
        QFile file(folder.path() + "/" + name);
        file.open(QIODevice::WriteOnly);
    }
    // Files of other kinds that the listing skips.
    for (int i = 0; i < 5000; ++i) {
        QFile file(folder.path() + QString("/frame_%1.anns.json").arg(i));
        file.open(QIODevice::WriteOnly);
    }
    for (auto _ : state) {
        const QStringList listed = Vantor::listImageFiles(folder.path());
        // Only the 50,000 images may come back; if the 5000 .anns.json files were listed too, the
        // count would be 55,000 and the run reports an error.
        if (listed.size() != fileCount)
            state.SkipWithError("wrong number of names listed");
        benchmark::DoNotOptimize(listed.size());
    }
}

} // namespace

BENCHMARK(BM_NaturalSort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListFolder)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
