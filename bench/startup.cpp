// Start-up of the real program in a private X server (Xvfb): the time from
// starting the process to the first paint of the window with the image, and
// to the first paint of the auto-annotation result, on the demo image
// (1280 x 720) and on a 24-megapixel JPEG (6000 x 4000), with auto-annotation
// on (the "New" policy, no annotation file) and off ("Never"). The program
// reports the two moments on standard error when LUMITAG_TRACE_STARTUP is set
// (editor/StartupTrace); the benchmark times their arrival. peak_MB is the
// process's peak resident memory when the last awaited moment came.
//
// BM_SettingsFileOperations runs one start under strace and counts the opens
// and the rewrites (renames onto it, or opens that truncate it) of the
// settings file up to the window with the image.
#include "widget_support/XServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <benchmark/benchmark.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>

namespace {

const QString kDemoImage = QStringLiteral("/Lumitag/DemoImages/PersonKeypointDetection/demo01.jpg");

struct Scene {
    QTemporaryDir folder;
    QString dataRoot;
    QString image;
    QString home;
};

XServer& server()
{
    static XServer x;
    return x;
}

// A copy of the shipped data root and one image in a folder of its own: the
// demo image, or the demo image scaled to 6000 x 4000.
std::unique_ptr<Scene> makeScene(bool large)
{
    auto scene = std::make_unique<Scene>();
    scene->dataRoot = scene->folder.path() + "/data";
    copyTree(QString(LUMITAG_SOURCE_DIR) + "/data", scene->dataRoot);
    QDir().mkpath(scene->folder.path() + "/images");
    scene->image = scene->folder.path() + "/images/photo.jpg";
    if (large) {
        cv::Mat demo = cv::imread((scene->dataRoot + kDemoImage).toStdString(), cv::IMREAD_COLOR);
        cv::Mat big;
        cv::resize(demo, big, cv::Size(6000, 4000), 0, 0, cv::INTER_CUBIC);
        cv::imwrite(scene->image.toStdString(), big, { cv::IMWRITE_JPEG_QUALITY, 92 });
    } else {
        QFile::copy(scene->dataRoot + kDemoImage, scene->image);
    }
    scene->home = scene->folder.path() + "/home";
    return scene;
}

// The settings a returning user has: the image of the last run and the
// auto-annotation policy.
void configure(const Scene& scene, bool autoAnnotate)
{
    const QString file = scene.home + "/.config/Vantor/Lumitag.ini";
    QFile::remove(file);
    QDir().mkpath(scene.home + "/.config/Vantor");
    QSettings settings(file, QSettings::IniFormat);
    settings.setValue("DefaultImageFilePath", scene.image);
    settings.setValue("LumitagWidget/radioButton_AutoAnnotateOnEmpty", autoAnnotate);
    settings.setValue("LumitagWidget/radioButton_AutoAnnotateNever", !autoAnnotate);
    settings.setValue("LumitagWidget/radioButton_AutoAnnotateAlways", false);
    QFile::remove(QFileInfo(scene.image).absolutePath() + "/photo.anns.json");
}

long peakResidentMB(qint64 pid)
{
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QString text = QString::fromLatin1(status.readAll());
    const auto match = QRegularExpression("VmHWM:\\s+(\\d+) kB").match(text);
    return match.hasMatch() ? match.captured(1).toLong() / 1024 : -1;
}

struct StartTimes {
    double windowSeconds = -1;
    double annotationsSeconds = -1;
    long peakMB = -1;
};

// Starts the program and waits for the moments; kills it afterwards.
StartTimes timeStart(const Scene& scene, bool waitForAnnotations)
{
    StartTimes times;
    QProcessEnvironment environment = server().environment(scene.home);
    environment.insert("LUMITAG_TRACE_STARTUP", "1");
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(LUMITAG_EXECUTABLE, { "--data-root", scene.dataRoot });
    QByteArray seen;
    while (clock.elapsed() < 60000) {
        if (!process.waitForReadyRead(100) && process.state() == QProcess::NotRunning)
            break;
        seen += process.readAll();
        if (times.windowSeconds < 0 && seen.contains("lumitag-trace image-painted"))
            times.windowSeconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        if (times.annotationsSeconds < 0 && seen.contains("lumitag-trace annotations-painted"))
            times.annotationsSeconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        if (times.windowSeconds >= 0 && (!waitForAnnotations || times.annotationsSeconds >= 0))
            break;
    }
    times.peakMB = peakResidentMB(process.processId());
    process.kill();
    process.waitForFinished(10000);
    return times;
}

void BM_Startup(benchmark::State& state)
{
    const bool large = state.range(0) != 0;
    const bool autoAnnotate = state.range(1) != 0;
    if (!server().isRunning()) {
        state.SkipWithError(("no X server: " + server().error()).toStdString().c_str());
        return;
    }
    const auto scene = makeScene(large);
    double window = 0, annotations = 0;
    long peak = 0;
    for (auto _ : state) {
        configure(*scene, autoAnnotate);
        const StartTimes times = timeStart(*scene, autoAnnotate);
        if (times.windowSeconds < 0 || (autoAnnotate && times.annotationsSeconds < 0)) {
            state.SkipWithError("the program did not report its window or its annotations");
            return;
        }
        state.SetIterationTime(autoAnnotate ? times.annotationsSeconds : times.windowSeconds);
        window += times.windowSeconds;
        annotations += times.annotationsSeconds;
        peak = std::max(peak, times.peakMB);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["window_ms"] = 1000.0 * window / n;
    if (autoAnnotate)
        state.counters["annotations_ms"] = 1000.0 * annotations / n;
    state.counters["peak_MB"] = static_cast<double>(peak);
    state.SetLabel(
        std::string(large ? "24 MP" : "demo") + (autoAnnotate ? ", auto-annotation" : ", no auto-annotation"));
}
BENCHMARK(BM_Startup)
    ->ArgsProduct({ { 0, 1 }, { 0, 1 } })
    ->ArgNames({ "large", "auto" })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_SettingsFileOperations(benchmark::State& state)
{
    if (!server().isRunning() || QStandardPaths::findExecutable("strace").isEmpty()) {
        state.SkipWithError("needs an X server and strace");
        return;
    }
    const auto scene = makeScene(false);
    int opens = 0;
    int rewrites = 0;
    for (auto _ : state) {
        configure(*scene, true);
        const QString log = scene->folder.path() + "/strace.log";
        QProcessEnvironment environment = server().environment(scene->home);
        environment.insert("LUMITAG_TRACE_STARTUP", "1");
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start("strace",
            { "-f", "-qq", "-o", log, "-e", "trace=open,openat,rename,renameat,renameat2", LUMITAG_EXECUTABLE,
                "--data-root", scene->dataRoot });
        QByteArray seen;
        QElapsedTimer clock;
        clock.start();
        while (!seen.contains("lumitag-trace annotations-painted") && clock.elapsed() < 120000) {
            if (!process.waitForReadyRead(100) && process.state() == QProcess::NotRunning)
                break;
            seen += process.readAll();
        }
        process.kill();
        process.waitForFinished(10000);
        QFile file(log);
        file.open(QIODevice::ReadOnly);
        QTextStream lines(&file);
        opens = rewrites = 0;
        while (!lines.atEnd()) {
            const QString line = lines.readLine();
            if (!line.contains("Lumitag.ini\"") || line.contains("ENOENT"))
                continue;
            if (line.contains("rename"))
                ++rewrites;
            else if (line.contains("open")) {
                ++opens;
                if (line.contains("O_TRUNC"))
                    ++rewrites;
            }
        }
    }
    state.counters["settings_opens"] = opens;
    state.counters["settings_rewrites"] = rewrites;
}
BENCHMARK(BM_SettingsFileOperations)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
