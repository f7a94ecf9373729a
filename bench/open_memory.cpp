// Peak memory of opening one 8000 x 6000 JPEG in the editor panel (offscreen)
// with auto-annotation "Always" and its results segmented, on the shipped
// demo models. Each measurement runs in a child process of its own (this
// program started again with LUMITAG_MEMORY_CHILD set), so that nothing from
// an earlier run counts: peak_mb is the child's VmHWM (resident high-water
// mark) once the annotations are shown; shown_peak_mb the same right after
// the image was first shown, before the models ran on it.
// Argument: auto-annotation with segmentation (1) or none (0).
#include "support/PanelBenchmarkMain.h"

#include "annotation/DataRoot.h"
#include "annotation/SettingsStore.h"
#include "app/LumitagWidget.h"
#include "editor/ImageAnnotationWidget.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>

namespace {

long peakResidentMB()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const auto match = QRegularExpression("VmHWM:\\s+(\\d+) kB").match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLong() / 1024 : -1;
}

// The child: opens the image and prints the two peaks.
int runChild(const QString& image, bool annotate)
{
    QTemporaryDir settings;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    setDataRoot(QString(LUMITAG_SOURCE_DIR) + "/data");
    SettingsStore::setValue("DefaultImageFilePath", image);
    SettingsStore::setValue("LumitagWidget/radioButton_AutoAnnotateOnEmpty", false);
    SettingsStore::setValue("LumitagWidget/radioButton_AutoAnnotateAlways", annotate);
    SettingsStore::setValue("LumitagWidget/radioButton_AutoAnnotateNever", !annotate);
    SettingsStore::setValue("LumitagWidget/checkBox_Proc_ApplySegmentationOnAutoAnnotation", annotate);
    SettingsStore::setValue("LumitagWidget/radioButton_NeverOverwriteAnnotations", true);
    SettingsStore::setValue("LumitagWidget/radioButton_AskOverwrite", false);
    long shownPeak = -1;
    int annotations = 0;
    {
        LumitagWidget panel;
        panel.setPrefetchEnabled(false);
        panel.resize(1280, 800);
        panel.show();
        panel.waitForImage();
        QApplication::processEvents();
        shownPeak = peakResidentMB();
        panel.waitForModels();
        QApplication::processEvents();
        annotations = static_cast<int>(panel.imageWidget()->annotations.size());
        std::printf("peak %ld shown %ld annotations %d\n", peakResidentMB(), shownPeak, annotations);
        std::fflush(stdout);
        // No save question or settings of the user on the way out.
        std::_Exit(0);
    }
}

const QString& largeImage()
{
    static QTemporaryDir folder;
    static QString path;
    if (path.isEmpty()) {
        const cv::Mat demo = cv::imread(
            LUMITAG_SOURCE_DIR "/data/Lumitag/DemoImages/PersonKeypointDetection/demo01.jpg", cv::IMREAD_COLOR);
        cv::Mat big;
        cv::resize(demo, big, cv::Size(8000, 6000), 0, 0, cv::INTER_CUBIC);
        path = folder.filePath("large.jpg");
        cv::imwrite(path.toStdString(), big, { cv::IMWRITE_JPEG_QUALITY, 92 });
    }
    return path;
}

void BM_OpenLargeImagePeakMemory(benchmark::State& state)
{
    const bool annotate = state.range(0) != 0;
    const QString& image = largeImage();
    long peak = -1, shown = -1, annotations = -1;
    for (auto _ : state) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("LUMITAG_MEMORY_CHILD", image);
        environment.insert("LUMITAG_MEMORY_ANNOTATE", annotate ? "1" : "0");
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        if (!child.waitForFinished(600000)) {
            state.SkipWithError("the child did not end within ten minutes");
            return;
        }
        const auto match = QRegularExpression("peak (\\d+) shown (\\d+) annotations (\\d+)")
                               .match(QString::fromLocal8Bit(child.readAllStandardOutput()));
        if (!match.hasMatch()) {
            state.SkipWithError("the child reported no peak");
            return;
        }
        peak = match.captured(1).toLong();
        shown = match.captured(2).toLong();
        annotations = match.captured(3).toLong();
    }
    state.counters["peak_mb"] = static_cast<double>(peak);
    state.counters["shown_peak_mb"] = static_cast<double>(shown);
    state.counters["annotations"] = static_cast<double>(annotations);
}

BENCHMARK(BM_OpenLargeImagePeakMemory)
    ->ArgName("annotate")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // A measurement's child process opens the image and ends.
    return runPanelBenchmarks(argc, argv, []() -> std::optional<int> {
        const QString child = qEnvironmentVariable("LUMITAG_MEMORY_CHILD");
        if (child.isEmpty())
            return std::nullopt;
        return runChild(child, qEnvironmentVariable("LUMITAG_MEMORY_ANNOTATE") == "1");
    });
}
