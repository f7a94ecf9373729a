// The window's event loop while the segment-anything encoder runs in the
// background: the editor panel (offscreen) on the demo image with one
// annotation, the deliberately slow encoder of the test fixtures (about two
// seconds a run), Q on the annotation. A 5 ms timer ticks on the window's
// thread meanwhile; max_gap_while_encoding_ms is the longest time between two
// ticks while the encoder job ran (the longest the window could not answer),
// max_gap_ms the same over the whole of Q; the iteration time is the wall
// time from Q to the outline applied.
#include "support/PanelBenchmarkMain.h"

#include "annotation/AnnotationFile.h"
#include "annotation/DataRoot.h"
#include "annotation/SettingsStore.h"
#include "app/LumitagWidget.h"
#include "editor/ImageAnnotationWidget.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

void BM_EventLoopDuringEncoderRun(benchmark::State& state)
{
    QTemporaryDir settings;
    QTemporaryDir work;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    setDataRoot(QString(LUMITAG_SOURCE_DIR) + "/data");
    const QString image = work.path() + "/demo01.jpg";
    QFile::copy(QString(LUMITAG_SOURCE_DIR) + "/data/Lumitag/DemoImages/PersonKeypointDetection/demo01.jpg", image);
    Annotation box;
    box.rect = { 0.5f, 0.6f, 0.2f, 0.5f };
    box.classes.insert(ClassEntry { "person", 1.0f, {} });
    if (!writeAnnotationFile(work.path() + "/demo01.anns.json", { box }, true)) {
        state.SkipWithError("cannot write the annotation file");
        return;
    }
    SettingsStore::setValue("DefaultImageFilePath", image);
    SettingsStore::setValue("DefaultSamEncoderFilePath", LUMITAG_FIXTURE_DIR "/models/slow_sam_encoder.onnx");
    SettingsStore::setValue("DefaultSamDecoderFilePath", LUMITAG_FIXTURE_DIR "/models/sam_decoder.onnx");
    SettingsStore::setValue("LumitagWidget/radioButton_AutoAnnotateOnEmpty", false);
    SettingsStore::setValue("LumitagWidget/radioButton_AutoAnnotateNever", true);

    LumitagWidget panel;
    panel.resize(1280, 800);
    panel.show();
    panel.waitForModels();
    QApplication::processEvents();
    ImageAnnotationWidget& view = *panel.imageWidget();

    double longest = 0;
    double longestWhileEncoding = 0;
    for (auto _ : state) {
        panel.changeImage(image); // a fresh image: no embedding yet
        panel.waitForModels();
        const QPoint over = view.imageOffset()
            + QPoint(static_cast<int>(0.5 * view.displayedCols()), static_cast<int>(0.6 * view.displayedRows()));
        QMouseEvent move(QEvent::MouseMove, over, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &move);

        QElapsedTimer clock;
        QElapsedTimer sinceTick;
        qint64 gap = 0;
        qint64 gapWhileEncoding = 0;
        bool wasEncoding = false;
        QTimer ticker;
        ticker.setInterval(5);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 since = sinceTick.restart();
            gap = std::max(gap, since);
            // Between two ticks that both saw the encoder job running.
            const bool encoding = panel.modelsBusy();
            if (encoding && wasEncoding)
                gapWhileEncoding = std::max(gapWhileEncoding, since);
            wasEncoding = encoding;
        });
        QKeyEvent q(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier);
        clock.start();
        sinceTick.start();
        ticker.start();
        QApplication::sendEvent(&view, &q);
        // The event loop waits for events as the program's does.
        QEventLoop loop;
        QObject::connect(&ticker, &QTimer::timeout, &loop, [&] {
            if (!panel.modelsBusy())
                loop.quit();
        });
        loop.exec();
        ticker.stop();
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
        longest = std::max(longest, static_cast<double>(gap));
        longestWhileEncoding = std::max(longestWhileEncoding, static_cast<double>(gapWhileEncoding));
    }
    // max_gap_ms includes the decoder run, outline and redraw that Q does on
    // the window's thread once the embedding is there.
    state.counters["max_gap_ms"] = longest;
    state.counters["max_gap_while_encoding_ms"] = longestWhileEncoding;
    state.counters["encoder_runs"] = panel.modelRuns().encoder;
}
BENCHMARK(BM_EventLoopDuringEncoderRun)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return runPanelBenchmarks(argc, argv);
}
