// The editor panel (offscreen) on an image with 50,000 annotations: boxes of
// 50 classes, a keypoint each. What the window's thread spends on opening
// the image, saving it (Ctrl+S), a right click (a new annotation), a mouse
// move, a drag step, an edit (a number key) and a wheel notch.
// window_thread_ms: processor time of the window's thread from the action to
// its end (the image shown, the file written, the picture redrawn), the
// measuring timer's own turns included; longest_freeze_ms: the longest the
// window's event loop did not run meanwhile (wall time, seen by a 2 ms
// timer); longest_freeze_cpu_ms: the most processor time the window's thread
// spent between two turns of its loop (what a quiet machine would wait);
// done_ms: wall time to the end of the action.
#include "support/PanelBenchmarkMain.h"

#include "annotation/AnnotationFile.h"
#include "annotation/DataRoot.h"
#include "annotation/SettingsStore.h"
#include "app/LumitagWidget.h"
#include "editor/ImageAnnotationWidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <random>

namespace {

constexpr int kAnnotations = 50000;
constexpr int kClasses = 50;

double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The longest time between two turns of the window's event loop while it
// lives, seen by a timer that asks to run every two milliseconds: as wall
// time (what the user waits, longer on a busy machine) and as processor time
// of the window's thread between two turns (the work that kept the loop
// from running, the same on a busy machine).
class FreezeWatch {
public:
    FreezeWatch()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(2);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        clock_.start();
        lastCpu_ = threadCpuMs();
        timer_.start();
    }
    // The longest gaps, counting the one up to now.
    double longestMs()
    {
        tick();
        return longest_;
    }
    double longestCpuMs()
    {
        tick();
        return longestCpu_;
    }

private:
    void tick()
    {
        const double now = static_cast<double>(clock_.nsecsElapsed()) / 1e6;
        const double cpu = threadCpuMs();
        longest_ = std::max(longest_, now - last_);
        longestCpu_ = std::max(longestCpu_, cpu - lastCpu_);
        last_ = now;
        lastCpu_ = cpu;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    double last_ = 0;
    double longest_ = 0;
    double lastCpu_ = 0;
    double longestCpu_ = 0;
};

AnnotationList manyAnnotations()
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> place(0.02f, 0.98f);
    std::uniform_real_distribution<float> size(0.005f, 0.04f);
    std::uniform_real_distribution<float> confidence(0.3f, 1.0f);
    std::vector<Annotation> annotations;
    annotations.reserve(kAnnotations);
    for (int i = 0; i < kAnnotations; ++i) {
        Annotation annotation;
        annotation.rect = { place(random), place(random), size(random), size(random) };
        ClassEntry entry;
        entry.name = "class_" + std::to_string(i % kClasses);
        entry.conf = confidence(random);
        Keypoint keypoint;
        keypoint.key = "centre";
        keypoint.x = annotation.rect.x_c;
        keypoint.y = annotation.rect.y_c;
        keypoint.conf = confidence(random);
        entry.keypoints.insert(keypoint);
        annotation.classes.insert(entry);
        annotations.push_back(std::move(annotation));
    }
    return AnnotationList::fromUnordered(std::move(annotations));
}

// A folder with the demo image and its 50,000 annotations, and a second image
// without any to step away to.
struct Fixture {
    QTemporaryDir folder;
    QString crowded;
    QString empty;
    QString annotationFile;
    qint64 fileBytes = 0;

    Fixture()
    {
        const QString demo = QString(LUMITAG_SOURCE_DIR) + "/data/Lumitag/DemoImages/PersonKeypointDetection/";
        crowded = folder.filePath("crowded.jpg");
        empty = folder.filePath("empty.jpg");
        QFile::copy(demo + "demo01.jpg", crowded);
        QFile::copy(demo + "demo02.jpg", empty);
        annotationFile = folder.filePath("crowded.anns.json");
        if (!writeAnnotationFile(annotationFile, manyAnnotations(), true).ok)
            qFatal("cannot write the annotation file");
        fileBytes = QFileInfo(annotationFile).size();
    }
};

Fixture& fixture()
{
    static Fixture made;
    return made;
}

void settle()
{
    QElapsedTimer rest;
    rest.start();
    while (rest.elapsed() < 100)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Waits until done() holds, running the window's events.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 120000)
{
    QElapsedTimer wall;
    wall.start();
    while (!done() && wall.elapsed() < timeoutMs)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
    return done();
}

// Settings for the panel, in a folder of their own; made before the panel
// reads them.
struct PanelSettings {
    QTemporaryDir folder;

    PanelSettings()
    {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
        setDataRoot(QString(LUMITAG_SOURCE_DIR) + "/data");
        SettingsStore::setValue("DefaultImageFilePath", fixture().empty);
        SettingsStore::setValue("LumitagWidget/radioButton_AutoAnnotateOnEmpty", false);
        SettingsStore::setValue("LumitagWidget/radioButton_AutoAnnotateAlways", false);
        SettingsStore::setValue("LumitagWidget/radioButton_AutoAnnotateNever", true);
        SettingsStore::setValue("LumitagWidget/radioButton_NeverOverwriteAnnotations", true);
        SettingsStore::setValue("LumitagWidget/radioButton_AskOverwrite", false);
    }
};

// The panel on the crowded image, as a user has it after opening it.
class Panel {
public:
    Panel()
    {
        widget.resize(1280, 800);
        widget.show();
        widget.waitForModels();
        settle();
    }

    bool open(const QString& path)
    {
        widget.changeImage(path);
        return waitFor([&] { return widget.currentImagePath() == path && !widget.imageLoading(); });
    }

    ImageAnnotationWidget& view() { return *widget.imageWidget(); }
    // A widget position inside the shown image, fractions of its size.
    QPoint at(double fx, double fy)
    {
        return view().imageOffset()
            + QPoint(static_cast<int>(fx * view().displayedCols()), static_cast<int>(fy * view().displayedRows()));
    }
    void send(QEvent& event) { QApplication::sendEvent(&view(), &event); }
    void key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, code, modifiers);
        send(press);
        QKeyEvent release(QEvent::KeyRelease, code, modifiers);
        send(release);
    }
    void move(QPoint pos, Qt::MouseButtons buttons = Qt::NoButton)
    {
        QMouseEvent event(QEvent::MouseMove, pos, Qt::NoButton, buttons, Qt::NoModifier);
        send(event);
    }

    PanelSettings settings;
    LumitagWidget widget;
};

Panel& panel()
{
    static Panel made;
    return made;
}

// Runs action and the window's events until done(), and records the three
// figures of the file's header.
struct Measured {
    double windowMs = 0;
    double longestMs = 0;
    double longestCpuMs = 0;
    double doneMs = 0;
    int count = 0;

    void measure(const std::function<void()>& action, const std::function<bool()>& done)
    {
        FreezeWatch watch;
        QElapsedTimer wall;
        wall.start();
        const double cpu = threadCpuMs();
        action();
        waitFor(done);
        windowMs += threadCpuMs() - cpu;
        doneMs += static_cast<double>(wall.elapsed());
        longestMs = std::max(longestMs, watch.longestMs());
        longestCpuMs = std::max(longestCpuMs, watch.longestCpuMs());
        ++count;
    }
    void report(benchmark::State& state) const
    {
        if (count == 0)
            return;
        state.counters["window_thread_ms"] = windowMs / count;
        state.counters["longest_freeze_ms"] = longestMs;
        state.counters["longest_freeze_cpu_ms"] = longestCpuMs;
        state.counters["done_ms"] = doneMs / count;
    }
};

void BM_OpenImage(benchmark::State& state)
{
    Panel& p = panel();
    Measured measured;
    for (auto _ : state) {
        state.PauseTiming();
        p.open(fixture().empty);
        settle();
        state.ResumeTiming();
        measured.measure([&] { p.widget.changeImage(fixture().crowded); },
            [&] { return p.widget.currentImagePath() == fixture().crowded && !p.widget.imageLoading(); });
        if (p.view().annotations.size() != kAnnotations)
            state.SkipWithError("the annotations were not all shown");
    }
    measured.report(state);
    state.counters["file_MB"] = static_cast<double>(fixture().fileBytes) / 1e6;
}
BENCHMARK(BM_OpenImage)->Iterations(3)->Unit(benchmark::kMillisecond);

// The crowded image open and settled, fitted, the mouse over its middle.
Panel& onCrowdedImage()
{
    Panel& p = panel();
    if (p.widget.currentImagePath() != fixture().crowded)
        p.open(fixture().crowded);
    p.view().fitToView();
    settle();
    p.move(p.at(0.5, 0.5));
    settle();
    return p;
}

void BM_Save(benchmark::State& state)
{
    Panel& p = onCrowdedImage();
    Measured measured;
    for (auto _ : state) {
        measured.measure([&] { p.key(Qt::Key_S, Qt::ControlModifier); },
            [&] { return p.widget.status().noteText().startsWith("Saved"); });
        state.PauseTiming();
        settle();
        state.ResumeTiming();
    }
    measured.report(state);
}
BENCHMARK(BM_Save)->Iterations(3)->Unit(benchmark::kMillisecond);

// A right click makes a new annotation at the click (undone after each, unmeasured).
void BM_RightClick(benchmark::State& state)
{
    Panel& p = onCrowdedImage();
    Measured measured;
    for (auto _ : state) {
        const QPoint where = p.at(0.3 + 0.01 * measured.count, 0.4);
        const std::size_t before = p.view().annotations.size();
        measured.measure(
            [&] {
                QMouseEvent press(QEvent::MouseButtonPress, where, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
                p.send(press);
                QMouseEvent release(QEvent::MouseButtonRelease, where, Qt::RightButton, Qt::NoButton, Qt::NoModifier);
                p.send(release);
            },
            [] { return true; });
        if (p.view().annotations.size() != before + 1)
            state.SkipWithError("no annotation was made");
        state.PauseTiming();
        p.key(Qt::Key_Z, Qt::ControlModifier);
        settle();
        state.ResumeTiming();
    }
    measured.report(state);
}
BENCHMARK(BM_RightClick)->Iterations(5)->Unit(benchmark::kMillisecond);

// The mouse moving over the crowded image: the nearest annotation selected, the picture redrawn.
void BM_MouseMove(benchmark::State& state)
{
    Panel& p = onCrowdedImage();
    Measured measured;
    for (auto _ : state) {
        const double t = 0.2 + 0.003 * (measured.count % 200);
        measured.measure([&] { p.move(p.at(t, 0.5 + 0.1 * (measured.count % 2))); }, [] { return true; });
    }
    measured.report(state);
}
BENCHMARK(BM_MouseMove)->Iterations(50)->Unit(benchmark::kMillisecond);

// E held: the selected annotation follows the mouse, one step per move.
void BM_DragStep(benchmark::State& state)
{
    Panel& p = onCrowdedImage();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_E, Qt::NoModifier);
    p.send(press);
    Measured measured;
    for (auto _ : state) {
        const double t = 0.5 + 0.002 * (measured.count % 20);
        measured.measure([&] { p.move(p.at(t, 0.5)); }, [] { return true; });
    }
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_E, Qt::NoModifier);
    p.send(release);
    measured.report(state);
    p.key(Qt::Key_Z, Qt::ControlModifier);
    settle();
}
BENCHMARK(BM_DragStep)->Iterations(40)->Unit(benchmark::kMillisecond);

// A number key gives the selected annotation the class of that key.
void BM_NumberKey(benchmark::State& state)
{
    Panel& p = onCrowdedImage();
    Measured measured;
    for (auto _ : state) {
        measured.measure([&] { p.key(measured.count % 2 == 0 ? Qt::Key_2 : Qt::Key_3); }, [] { return true; });
    }
    measured.report(state);
    for (int i = 0; i < measured.count; ++i)
        p.key(Qt::Key_Z, Qt::ControlModifier);
    settle();
}
BENCHMARK(BM_NumberKey)->Iterations(10)->Unit(benchmark::kMillisecond);

// One wheel notch: the quick preview at once, then the exact picture once the wheel rests.
void BM_WheelNotch(benchmark::State& state)
{
    Panel& p = onCrowdedImage();
    Measured preview;
    Measured exact;
    for (auto _ : state) {
        const int delta = preview.count % 2 == 0 ? 120 : -120;
        const QPoint where = p.at(0.5, 0.5);
        preview.measure(
            [&] {
                const QPointF position(where);
                QWheelEvent wheel(position, position, QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
                p.send(wheel);
            },
            [&] { return p.view().previewShown(); });
        exact.measure([] {}, [&] { return !p.view().previewShown(); });
    }
    preview.report(state);
    state.counters["exact_window_thread_ms"] = exact.windowMs / std::max(1, exact.count);
    p.view().fitToView();
    settle();
}
BENCHMARK(BM_WheelNotch)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runPanelBenchmarks(argc, argv);
}
