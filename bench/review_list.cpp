// The window's image list over a labelling job of 100,000 images: how soon
// the first rows show (the names, before any annotation file is read), how
// long reading every annotation file takes in the background (cold, and warm
// from the figures cache), and filters and sorts over 100,000 rows, beside
// the same filter and sort through a QSortFilterProxyModel for comparison.
// Wall time and the process's CPU time (the reading thread included) are
// reported: the machine may be busy with other work.
#include "annotation/ReviewLog.h"
#include "batch/ImageListRows.h"
#include "batch/ReviewStatus.h"
#include "editor/ImageList.h"
#include "editor/ImageListModel.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <random>

namespace {

constexpr int kImages = 100000;

QString scratchTemplate()
{
    return QDir("/dev/shm").exists() ? QString("/dev/shm/lumitag-bench-XXXXXX")
                                     : QDir::tempPath() + "/lumitag-bench-XXXXXX";
}

// One folder of images (empty files: the list goes by name), each with an
// annotation file of three model-made boxes, every tenth reviewed; files
// dated a minute back, as a finished batch run leaves them.
class Job {
public:
    Job()
    {
        const QDateTime past = QDateTime::currentDateTimeUtc().addSecs(-60);
        for (int i = 0; i < kImages; ++i) {
            const QString base = images.filePath(QString("img_%1").arg(i));
            QFile(base + ".jpg").open(QIODevice::WriteOnly);
            const QByteArray text = QString(
                R"([{"rect":{"x_c":0.2,"y_c":0.2,"width":0.1,"height":0.1},"classes":[{"name":"car","conf":0.%1}]},)"
                R"({"rect":{"x_c":0.5,"y_c":0.5,"width":0.1,"height":0.1},"classes":[{"name":"person","conf":0.8}]},)"
                R"({"rect":{"x_c":0.7,"y_c":0.7,"width":0.1,"height":0.1},"classes":[{"name":"dog","conf":0.9}]}])")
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
            (void)log.markReviewed(QString("img_%1.anns.json").arg(i), "bench");
    }

    QTemporaryDir images { scratchTemplate() };
};

Job& job()
{
    static Job instance;
    return instance;
}

// Handles the window's events until the condition holds.
template <typename Condition> bool spinUntil(Condition&& condition, int timeoutMs = 600000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

// From asking for the folder to the first rows in the list model.
void BM_FirstRows(benchmark::State& state)
{
    Job& data = job();
    for (auto _ : state) {
        ImageList list;
        list.setCacheFolder(QString());
        list.setFolder(data.images.path(), false);
        if (!spinUntil([&list] { return list.model()->rowCount() > 0; }))
            state.SkipWithError("no rows came");
        if (list.imageCount() != kImages)
            state.SkipWithError("not every image is listed");
    }
}
BENCHMARK(BM_FirstRows)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime()->MeasureProcessCPUTime();

// From asking for the folder to every row's figures, without and with the cache.
void readAll(benchmark::State& state, const QString& cacheFolder)
{
    Job& data = job();
    for (auto _ : state) {
        ImageList list;
        list.setCacheFolder(cacheFolder);
        list.setFolder(data.images.path(), false);
        if (!list.waitForReading(600000) || list.rows().knownRows() != kImages)
            state.SkipWithError("not every row was read");
        if (list.reviewedCount() != kImages / 10)
            state.SkipWithError("wrong count of reviewed images");
    }
    state.counters["files/s"] = benchmark::Counter(double(kImages), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_AllFiguresCold(benchmark::State& state)
{
    readAll(state, QString());
}
BENCHMARK(BM_AllFiguresCold)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime()->MeasureProcessCPUTime();

void BM_AllFiguresWarm(benchmark::State& state)
{
    QTemporaryDir cache(scratchTemplate());
    ReviewStatusOptions options;
    options.paths = QStringList { job().images.path() };
    options.cacheFolder = cache.path();
    (void)collectReviewStatus(options);
    readAll(state, cache.path());
}
BENCHMARK(BM_AllFiguresWarm)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime()->MeasureProcessCPUTime();

// 100,000 rows with figures, made in memory (the filters never touch a file).
ImageListRows& syntheticRows()
{
    static ImageListRows rows = [] {
        ImageListRows made;
        QStringList paths, names;
        for (int i = 0; i < kImages; ++i) {
            names << QString("img_%1.jpg").arg(i);
            paths << "/job/" + names.back();
        }
        made.setImages(paths, names);
        std::mt19937 random(5);
        std::uniform_real_distribution<float> confidence(0.05f, 0.99f);
        const char* classes[] = { "car", "person", "dog", "bus", "bicycle" };
        for (int i = 0; i < kImages; ++i) {
            ImageReviewRow read;
            read.state = i % 10 == 0 ? ReviewState::Reviewed
                                     : (i % 17 == 0 ? ReviewState::NoAnnotationFile : ReviewState::Annotated);
            if (read.state != ReviewState::NoAnnotationFile) {
                read.summary.annotations = 1 + i % 6;
                read.summary.lowestModelConfidence = confidence(random);
                read.summary.classes[classes[i % 5]] = 1;
                read.summary.classes[classes[(i / 5) % 5]] += 1;
            }
            made.setFigures(i, read, false);
        }
        return made;
    }();
    return rows;
}

void BM_FilterAndSort(benchmark::State& state)
{
    const ImageListRows& rows = syntheticRows();
    ImageListFilter filter;
    ImageListSort sort;
    switch (state.range(0)) {
    case 0: // not reviewed, by name
        filter.state = ImageListState::NotReviewed;
        break;
    case 1: // a class and "lowest below 0.4", by name
        filter.classId = rows.classId("dog");
        filter.lowestBelow = 0.4f;
        break;
    case 2: // everything, doubtful first
        sort.key = ImageListSortKey::LowestConfidence;
        break;
    case 3: // not reviewed, doubtful first
        filter.state = ImageListState::NotReviewed;
        sort.key = ImageListSortKey::LowestConfidence;
        break;
    default: // everything by state
        sort.key = ImageListSortKey::State;
        break;
    }
    std::size_t shown = 0;
    for (auto _ : state) {
        const std::vector<int> order = rows.ordered(filter, sort);
        shown = order.size();
        benchmark::DoNotOptimize(order.data());
    }
    state.counters["rows shown"] = double(shown);
}
BENCHMARK(BM_FilterAndSort)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same through the list model, as the window does it: the new order, the
// views' persistent indexes moved along.
void BM_ModelReorder(benchmark::State& state)
{
    const ImageListRows& rows = syntheticRows();
    ImageListModel model(rows);
    model.reset(rows.ordered({}, {}));
    const QPersistentModelIndex current = model.index(kImages / 2, 0);
    ImageListFilter notReviewed;
    notReviewed.state = ImageListState::NotReviewed;
    bool filtered = false;
    for (auto _ : state) {
        filtered = !filtered;
        model.reorder(rows.ordered(filtered ? notReviewed : ImageListFilter(),
            { filtered ? ImageListSortKey::LowestConfidence : ImageListSortKey::Name, false }));
        benchmark::DoNotOptimize(current.row());
    }
}
BENCHMARK(BM_ModelReorder)->Unit(benchmark::kMillisecond)->UseRealTime();

// For comparison: the filter by state and the doubtful-first sort through a
// QSortFilterProxyModel over the same 100,000 rows.
void BM_ProxyFilterAndSort(benchmark::State& state)
{
    const ImageListRows& rows = syntheticRows();
    ImageListModel model(rows);
    model.reset(rows.ordered({}, {}));
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    proxy.setFilterKeyColumn(ImageListModel::StateColumn);
    proxy.setSortRole(Qt::DisplayRole);
    bool filtered = false;
    for (auto _ : state) {
        filtered = !filtered;
        proxy.setFilterFixedString(filtered ? "not reviewed" : QString());
        proxy.sort(filtered ? ImageListModel::LowestColumn : ImageListModel::NameColumn);
        benchmark::DoNotOptimize(proxy.rowCount());
    }
}
BENCHMARK(BM_ProxyFilterAndSort)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv); // for the reading thread's hand-over
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
