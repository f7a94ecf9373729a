// The real lumitag executable in a private X server with a deliberately slow
// detector (the demo detector behind a chain of large matrix products, about
// two seconds a run, same results): while it runs the window answers within
// 100 ms (pinged from outside as a window manager pings), the mouse keeps
// changing the selection, Esc cancels a run, and the annotations in the end
// are those the batch command writes with the demo detector.
#include "annotation/AnnotationFile.h"
#include "inference/ModelFixtures.h"
#include "widget_support/DemoScreen.h"
#include "widget_support/LumitagXTest.h"
#include "widget_support/WindowPing.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QThread>

#include <iostream>
#include <memory>

namespace {

constexpr const char* kDemoModels = "/Lumitag/DNN-Models/PersonKeypointDetection/";
constexpr const char* kDemoMeta = "CocoPersonKeypointDetection.meta.json";

Annotation person(float x, float y)
{
    Annotation annotation;
    annotation.rect = { x, y, 0.12f, 0.12f };
    annotation.classes.insert(ClassEntry { "person", 1.0f, {} });
    return annotation;
}

// Two hand-made boxes on the backdrop, away from the figures and below the
// image's top rows (which find the image on the screen).
const Annotation kLeft = person(0.1f, 0.8f);
const Annotation kRight = person(0.9f, 0.8f);

class LumitagBackgroundWork : public LumitagXTest {
protected:
    void SetUp() override
    {
        LumitagXTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(work.isValid());
        const QString demo = dataRoot + "/Lumitag/DemoImages/PersonKeypointDetection/";
        for (const char* name : { "demo01.jpg", "demo02.jpg", "demo03.jpg" })
            ASSERT_TRUE(QFile::copy(demo + name, work.path() + "/" + name));
        ASSERT_TRUE(writeAnnotationFile(work.path() + "/demo01.anns.json", { kLeft, kRight }, true).ok);

        // The slow detector beside the demo one, with the demo's meta file.
        const QString models = dataRoot + kDemoModels;
        ASSERT_TRUE(QFile::copy(
            QString::fromStdString(fixtureModel("slow_demo_detector.onnx")), models + "slow_demo_detector.onnx"));
        QFile meta(models + kDemoMeta);
        ASSERT_TRUE(meta.open(QIODevice::ReadOnly));
        QByteArray text = meta.readAll();
        text.replace("CocoPersonKeypointDetection.onnx", "slow_demo_detector.onnx");
        slowMeta = models + "Slow.meta.json";
        QFile slow(slowMeta);
        ASSERT_TRUE(slow.open(QIODevice::WriteOnly));
        slow.write(text);
    }

    void configure() const
    {
        QDir().mkpath(QFileInfo(settingsFile()).absolutePath());
        QSettings settings(settingsFile(), QSettings::IniFormat);
        settings.setValue("DefaultImageFilePath", work.path() + "/demo01.jpg");
        settings.setValue("DefaultDetectorMetaFilePath", slowMeta);
        // Every image is auto-annotated when it opens, also one with annotations.
        settings.setValue("LumitagWidget/radioButton_AutoAnnotateOnEmpty", false);
        settings.setValue("LumitagWidget/radioButton_AutoAnnotateNever", false);
        settings.setValue("LumitagWidget/radioButton_AutoAnnotateAlways", true);
    }

    QPoint at(const QRect& image, const BoundingBox& box) const
    {
        return image.topLeft()
            + QPoint(static_cast<int>(box.x_c * image.width()), static_cast<int>(box.y_c * image.height()));
    }

    // The screen inside a box (its centre area, where a selected box gets its cross).
    QImage inside(const QImage& screen, const QRect& image, const BoundingBox& box) const
    {
        const QPoint centre = at(image, box);
        const int half = static_cast<int>(box.width * image.width() / 4);
        return screen.copy(QRect(centre - QPoint(half, half), QSize(2 * half, 2 * half)));
    }

    // Saves with Ctrl+S and reads the file back (removed first).
    AnnotationFileRead saveAndRead(const QString& path) const
    {
        QFile::remove(path);
        xdotool({ "key", "ctrl+s" });
        QElapsedTimer timer;
        timer.start();
        while (!QFile::exists(path) && timer.elapsed() < 20000)
            QThread::msleep(100);
        QThread::msleep(300);
        return readAnnotationFile(path);
    }

    QTemporaryDir work;
    QString slowMeta;
};

} // namespace

TEST_F(LumitagBackgroundWork, WindowAnswersWhileTheSlowDetectorRunsAndEscCancels)
{
    configure();
    auto process = startLumitag(env, { "--data-root", dataRoot });
    const QString window = x.waitForWindow("^Vantor Lumitag$");
    ASSERT_FALSE(window.isEmpty()) << process->readAllStandardError().toStdString();
    xdotool({ "windowmove", "--sync", window, "0", "0" });
    xdotool({ "windowsize", "--sync", window, "1600", "900" });
    xdotool({ "windowfocus", "--sync", window });

    // The image is on the screen with the file's two boxes while the
    // detector runs; the mouse selects one box, then the other.
    QElapsedTimer timer;
    timer.start();
    QRect image;
    // A loaded machine may take its time to start the program.
    while (image.isEmpty() && timer.elapsed() < 60000) {
        image = demoImageArea(x.screen());
        if (image.isEmpty())
            QThread::msleep(100);
    }
    ASSERT_FALSE(image.isEmpty()) << "the demo image is not on the screen";
    // From here on, while the detector runs, the event loop is pinged.
    WindowPing ping(x.display(), window.toUInt());
    ASSERT_TRUE(ping.connected());
    const QPoint left = at(image, kLeft.rect);
    const QPoint right = at(image, kRight.rect);
    xdotool({ "mousemove", QString::number(left.x()), QString::number(left.y()), "sleep", "0.2" });
    const QImage leftSelected = x.screen();
    xdotool({ "mousemove", QString::number(right.x()), QString::number(right.y()), "sleep", "0.2" });
    const QImage rightSelected = x.screen();
    const qint64 selectionDoneMs = timer.elapsed();
    // Both pictures were taken while the file's boxes were shown: the
    // detector's result, once applied, has neither of them.
    EXPECT_NE(inside(leftSelected, image, kLeft.rect), inside(rightSelected, image, kLeft.rect));
    EXPECT_NE(inside(leftSelected, image, kRight.rect), inside(rightSelected, image, kRight.rect));

    // Wait for the run's end: the saved file then holds the detector's persons.
    const QString first = work.path() + "/demo01.anns.json";
    AnnotationFileRead detected;
    for (int attempt = 0; attempt < 20; ++attempt) {
        detected = saveAndRead(first);
        if (detected.ok && detected.annotations.size() != 2)
            break;
        QThread::msleep(1000);
    }
    ASSERT_TRUE(detected.ok);
    EXPECT_GE(detected.annotations.size(), 3u) << annotationFileText(detected.annotations, true);
    EXPECT_EQ(detected.annotations.find(kLeft), detected.annotations.end());
    // No stall of the event loop over 100 ms during the detector's run.
    EXPECT_GT(ping.answers(), 20);
    EXPECT_LT(ping.longestMs(), 100) << "at " << ping.longestAtMs() << " ms; selecting ended at " << selectionDoneMs
                                     << " ms";

    // demo02 was detected ahead while the user stayed on demo01; demo03,
    // reached at once after it, starts its own run; Esc cancels it, so the
    // image keeps the no annotations it had.
    xdotool({ "key", "Next", "sleep", "0.3", "key", "Next", "sleep", "0.3", "key", "Escape" });
    QThread::msleep(4000);
    const AnnotationFileRead cancelled = saveAndRead(work.path() + "/demo03.anns.json");
    ASSERT_TRUE(cancelled.ok);
    EXPECT_TRUE(cancelled.annotations.empty()) << annotationFileText(cancelled.annotations, true);

    // Back on the first image, the run gives the same persons again, and they
    // are exactly what the batch command writes with the demo detector.
    xdotool({ "key", "Prior", "sleep", "0.3", "key", "Prior" });
    AnnotationFileRead again;
    for (int attempt = 0; attempt < 20; ++attempt) {
        QThread::msleep(1000);
        again = saveAndRead(first);
        if (again.ok && again.annotations == detected.annotations)
            break;
    }
    EXPECT_EQ(again.annotations, detected.annotations) << annotationFileText(again.annotations, true);
    ping.stop();
    // Not bounded: this stretch also changes images, and an image is still
    // decoded and first drawn on the window's thread (a 24-megapixel image
    // or a loaded machine takes longer than 100 ms). The bound above covers
    // the detector's run.
    std::cout << "event loop answered " << ping.answers() << " pings, the longest in " << ping.longestMs() << " ms (at "
              << ping.longestAtMs() << " ms)\n";

    QFile saved(first);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray editorBytes = saved.readAll();
    QTemporaryDir batchFolder;
    ASSERT_TRUE(QFile::copy(work.path() + "/demo01.jpg", batchFolder.path() + "/demo01.jpg"));
    QProcess batch;
    batch.setProcessEnvironment(env);
    batch.start(LUMITAG_EXECUTABLE,
        { "annotate", "--overwrite", "--data-root", dataRoot, "--detector", dataRoot + kDemoModels + kDemoMeta,
            batchFolder.path() });
    ASSERT_TRUE(batch.waitForFinished(60000));
    ASSERT_EQ(batch.exitCode(), 0) << batch.readAllStandardError().toStdString();
    QFile written(batchFolder.path() + "/demo01.anns.json");
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(editorBytes, written.readAll());

    x.key(window, "alt+f");
    xdotool({ "key", "x" });
    process->waitForFinished(15000);
}
