// PgDown to the next image on 24-megapixel JPEGs (6000 x 4000), with and
// without the work ahead on the next image: the editor panel (offscreen) on a
// folder of such images, the shipped demo models. Before each PgDown the user
// has stayed on the image (the work ahead, when on, has ended).
// window_thread_ms: processor time the window's thread spent from the key
// press to the next image shown (with its annotations under "Always"), i.e.
// the time the window could not answer; shown_ms: wall time to the same point.
// Arguments: work ahead (0/1), auto-annotation "Always" (0/1; else "Never").
#include "support/PanelBenchmarkMain.h"

#include "annotation/DataRoot.h"
#include "annotation/SettingsStore.h"
#include "app/LumitagWidget.h"
#include "editor/ImageAnnotationWidget.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <ctime>

namespace {

double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Three 24-megapixel JPEGs made from the demo image, each a little different.
const QTemporaryDir& imageFolder()
{
    static QTemporaryDir folder;
    static bool written = false;
    if (!written) {
        const cv::Mat demo = cv::imread(
            LUMITAG_SOURCE_DIR "/data/Lumitag/DemoImages/PersonKeypointDetection/demo01.jpg", cv::IMREAD_COLOR);
        for (int i = 0; i < 3; ++i) {
            cv::Mat big;
            cv::resize(demo, big, cv::Size(6000, 4000), 0, 0, cv::INTER_CUBIC);
            big.convertTo(big, -1, 1.0, i * 3 - 3);
            cv::imwrite(
                folder.filePath(QString("big%1.jpg").arg(i)).toStdString(), big, { cv::IMWRITE_JPEG_QUALITY, 92 });
        }
        written = true;
    }
    return folder;
}

void BM_PageDownToTheNextImage(benchmark::State& state)
{
    const bool ahead = state.range(0) != 0;
    const bool annotate = state.range(1) != 0;
    const QTemporaryDir& images = imageFolder();
    QTemporaryDir settings;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    setDataRoot(QString(LUMITAG_SOURCE_DIR) + "/data");
    const QString first = images.filePath("big0.jpg");
    const QString second = images.filePath("big1.jpg");
    SettingsStore::setValue("DefaultImageFilePath", first);
    SettingsStore::setValue("LumitagWidget/radioButton_AutoAnnotateOnEmpty", false);
    SettingsStore::setValue("LumitagWidget/radioButton_AutoAnnotateAlways", annotate);
    SettingsStore::setValue("LumitagWidget/radioButton_AutoAnnotateNever", !annotate);
    SettingsStore::setValue("LumitagWidget/radioButton_NeverOverwriteAnnotations", true);
    SettingsStore::setValue("LumitagWidget/radioButton_AskOverwrite", false);

    LumitagWidget panel;
    panel.setPrefetchEnabled(ahead);
    panel.resize(1280, 800);
    panel.show();
    panel.waitForModels();
    QApplication::processEvents();
    ImageAnnotationWidget& view = *panel.imageWidget();

    double windowMs = 0;
    double shownMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        panel.changeImage(first);
        panel.waitForModels();
        // The user stays on the image: the work ahead starts and ends.
        QElapsedTimer stay;
        stay.start();
        while (stay.elapsed() < 1200)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        panel.waitForModels();
        QApplication::processEvents();
        state.ResumeTiming();

        QElapsedTimer wall;
        wall.start();
        const double cpu = threadCpuMs();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        QApplication::sendEvent(&view, &press);
        // Shown: the image is open and, under "Always", its auto-annotation applied.
        const auto shown = [&] {
            return panel.currentImagePath() == second && !panel.imageLoading() && (!annotate || !panel.modelsBusy());
        };
        while (!shown() && wall.elapsed() < 120000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        windowMs += threadCpuMs() - cpu;
        shownMs += static_cast<double>(wall.elapsed());
        if (!shown())
            state.SkipWithError("the next image was not shown within two minutes");
    }
    state.counters["window_thread_ms"] = windowMs / static_cast<double>(state.iterations());
    state.counters["shown_ms"] = shownMs / static_cast<double>(state.iterations());
    panel.waitForModels();
}

BENCHMARK(BM_PageDownToTheNextImage)
    ->ArgNames({ "ahead", "always" })
    ->Args({ 0, 0 })
    ->Args({ 1, 0 })
    ->Args({ 0, 1 })
    ->Args({ 1, 1 })
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runPanelBenchmarks(argc, argv);
}
