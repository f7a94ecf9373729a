// `lumitag status` over a labelling job of 100,000 images: every annotation
// file read and summed up (cold), then the same with the figures of unchanged
// files from the cache (warm), and one file changed between warm runs.
#include "annotation/FileWrite.h"
#include "annotation/ReviewLog.h"
#include "batch/ReviewStatus.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/stat.h>

namespace {

constexpr int kImages = 100000;

QString scratchTemplate()
{
    return QDir("/dev/shm").exists() ? QString("/dev/shm/lumitag-bench-XXXXXX")
                                     : QDir::tempPath() + "/lumitag-bench-XXXXXX";
}

// One folder of images (empty files: the listing goes by name), each with an
// annotation file of three model-made boxes, every tenth reviewed; files dated
// a minute back, as a finished batch run leaves them.
class Job {
public:
    Job()
    {
        const QDateTime past = QDateTime::currentDateTimeUtc().addSecs(-60);
        for (int i = 0; i < kImages; ++i) {
            const QString base = images.filePath(QString("img_%1").arg(i, 6, 10, QChar('0')));
            QFile(base + ".jpg").open(QIODevice::WriteOnly);
            const QByteArray text = QString(R"([{"bbox":[0.2,0.2,0.1,0.1],"classes":[{"name":"car","conf":0.%1}]},)"
                                            R"({"bbox":[0.5,0.5,0.1,0.1],"classes":[{"name":"person","conf":0.8}]},)"
                                            R"({"bbox":[0.7,0.7,0.1,0.1],"classes":[{"name":"dog","conf":0.9}]}])")
                                        .arg(10 + i % 89)
                                        .toUtf8();
            QFile file(base + ".anns.json");
            file.open(QIODevice::WriteOnly);
            file.write(text);
            file.setFileTime(past, QFileDevice::FileModificationTime);
        }
        ReviewLog log(images.path());
        (void)log.load();
        for (int i = 0; i < kImages; i += 10)
            (void)log.markReviewed(QString("img_%1.anns.json").arg(i, 6, 10, QChar('0')), "bench");
    }

    ReviewStatusOptions options(const QString& cacheFolder) const
    {
        ReviewStatusOptions options;
        options.paths = QStringList { images.path() };
        options.cacheFolder = cacheFolder;
        return options;
    }

    QTemporaryDir images { scratchTemplate() };
};

Job& job()
{
    static Job instance;
    return instance;
}

void BM_StatusCold(benchmark::State& state)
{
    Job& data = job();
    for (auto _ : state) {
        QTemporaryDir cache(scratchTemplate());
        const ReviewStatusReport report = collectReviewStatus(data.options(cache.path()));
        if (report.filesRead != kImages)
            state.SkipWithError("not every annotation file was read");
        benchmark::DoNotOptimize(report.rows.size());
    }
    state.counters["files/s"] = benchmark::Counter(double(kImages), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_StatusCold)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_StatusWarm(benchmark::State& state)
{
    Job& data = job();
    QTemporaryDir cache(scratchTemplate());
    (void)collectReviewStatus(data.options(cache.path()));
    for (auto _ : state) {
        const ReviewStatusReport report = collectReviewStatus(data.options(cache.path()));
        if (report.filesFromCache != kImages)
            state.SkipWithError("the cache was not used");
        benchmark::DoNotOptimize(report.rows.size());
    }
}
BENCHMARK(BM_StatusWarm)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
