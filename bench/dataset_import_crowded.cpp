// Import of one image that holds very many objects: a YOLO label file of
// 10,000 and 100,000 rows (distinct boxes, a tenth of them repeated with a
// second class), imported in the process. The cost grows with the rows and
// not with their square: before, each object was compared with every object
// held (100,000 rows: about 70 s).
#include "annotation/AnnotationFile.h"
#include "annotation/ImageFiles.h"
#include "batch/DatasetImport.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::abort();
}

void ImportCrowdedImage(benchmark::State& state)
{
    const auto rows = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    writeBytes(dir.path() + "/data.yaml", "train: images/train\nnames: [cat, dog]\n");
    QDir().mkpath(dir.path() + "/images/train");
    if (!cv::imwrite((dir.path() + "/images/train/a.png").toStdString(), cv::Mat(64, 64, CV_8UC3, cv::Scalar(9))))
        std::abort();
    std::string labels;
    for (int i = 0; i < rows; ++i) {
        char row[96];
        const double x = 0.001 + 0.998 * (i % 1000) / 1000.0;
        const double y = 0.001 + 0.998 * (i / 1000) / 1000.0;
        std::snprintf(row, sizeof row, "%d %.6f %.6f 0.000500 0.000500\n", i % 10 == 0 ? 1 : 0, x, y);
        labels += row;
        if (i % 10 == 1)
            labels += "1" + std::string(row + 1);
    }
    writeBytes(dir.path() + "/labels/train/a.txt", QByteArray::fromStdString(labels));
    DatasetImportOptions options;
    options.source = dir.path();
    options.overwrite = true;
    for (auto _ : state) {
        const DatasetImportReport report = importDataset(options);
        if (report.images != 1)
            state.SkipWithError("the image was not imported");
        benchmark::DoNotOptimize(report.objects);
    }
    state.counters["objects"] = rows;
}

} // namespace

BENCHMARK(ImportCrowdedImage)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
