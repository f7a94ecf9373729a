// The real lumitag executable in a private X server on a copy of the shipped
// data root, first start: the demo image comes up auto-annotated by the demo
// models, Space with a click and Esc changes the selected annotation's
// outline, Ctrl+S writes the file with contours, and PgDown then PgUp come
// back to the same annotations.
//
// With LUMITAG_DEMO_SCREENSHOT set to a file path, the test also saves a
// picture of the program window there (the README's docs/demo.png).
#include "ProgramDriver.h"
#include "annotation/AnnotationFile.h"
#include "widget_support/DemoScreen.h"
#include "widget_support/LumitagXTest.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace {

// The demo image and what it shows (tests/fixtures/demo_scenes.json): the
// blue figure's box (517, 250)-(709, 610), its centre and its nose.
constexpr int kDemoWidth = 1280;
constexpr int kDemoHeight = 720;
const QPointF kBlueFigure { 613.0 / kDemoWidth, 430.0 / kDemoHeight };
const QPointF kBlueNose { 613.0 / kDemoWidth, 282.0 / kDemoHeight };
constexpr double kBlueFigureTop = 250.0 / kDemoHeight;
constexpr double kBlueFigureBottom = 610.0 / kDemoHeight;

const Annotation* annotationAround(const AnnotationList& annotations, const QPointF& point)
{
    for (const Annotation& annotation : annotations) {
        const BoundingBox& box = annotation.rect;
        if (std::abs(box.x_c - point.x()) < box.width / 2 && std::abs(box.y_c - point.y()) < box.height / 2
            && box.width < 0.3f)
            return &annotation;
    }
    return nullptr;
}

class LumitagSegmentation : public LumitagXTest {
protected:
    void SetUp() override
    {
        LumitagXTest::SetUp();
        if (HasFatalFailure())
            return;
        demoFolder = dataRoot + "/Lumitag/DemoImages/PersonKeypointDetection";
    }

    // The screen point over a relative position of the shown image.
    QPoint at(const QPointF& relative) const
    {
        return image.topLeft()
            + QPoint(static_cast<int>(relative.x() * image.width()), static_cast<int>(relative.y() * image.height()));
    }

    void moveTo(const QPointF& relative) const
    {
        const QPoint point = at(relative);
        xdotool({ "mousemove", QString::number(point.x()), QString::number(point.y()), "sleep", "0.3" });
    }

    // Removes the annotation file, presses Ctrl+S and reads the file the
    // program writes.
    AnnotationFileRead saveAndRead(const QString& path) const
    {
        QFile::remove(path);
        xdotool({ "key", "ctrl+s" });
        QElapsedTimer timer;
        timer.start();
        while (!QFile::exists(path) && timer.elapsed() < 20000)
            QThread::msleep(100);
        QThread::msleep(300); // the rest of the file
        return readAnnotationFile(path);
    }

    // Waits until the screen shows the demo image at the same place for a
    // second (the window may still be laid out anew).
    QRect waitForDemoImage() const
    {
        QElapsedTimer timer;
        timer.start();
        QRect last;
        int steady = 0;
        while (timer.elapsed() < 30000) {
            const QRect area = demoImageArea(x.screen());
            steady = !area.isEmpty() && area == last ? steady + 1 : 0;
            if (steady == 5)
                return area;
            last = area;
            QThread::msleep(200);
        }
        return {};
    }

    void saveScreenshot(const QString& window) const
    {
        const QString target = qEnvironmentVariable("LUMITAG_DEMO_SCREENSHOT");
        if (target.isEmpty())
            return;
        const QString geometry = x.xdotool({ "getwindowgeometry", "--shell", window });
        const auto value = [&geometry](const char* name) {
            const auto match = QRegularExpression(QString("%1=(\\d+)").arg(name)).match(geometry);
            return match.hasMatch() ? match.captured(1).toInt() : 0;
        };
        const QImage screen = x.screen();
        const QRect frame = QRect(value("X"), value("Y"), value("WIDTH"), value("HEIGHT")).intersected(screen.rect());
        EXPECT_TRUE(screen.copy(frame.isEmpty() ? screen.rect() : frame).save(target)) << target.toStdString();
    }

    QString demoFolder;
    QRect image;
};

} // namespace

TEST_F(LumitagSegmentation, DemoImageIsAutoAnnotatedAndSegmentationChangesAnOutline)
{
    // The program says when the start-up's auto-annotation (a background
    // job) is on the screen; saving before that would save the image bare.
    QProcessEnvironment traced = env;
    traced.insert("LUMITAG_TRACE_STARTUP", "1");
    auto process = startLumitag(traced, { "--data-root", dataRoot });
    const QString window = x.waitForWindow("^Vantor Lumitag$");
    if (window.isEmpty()) {
        // Say what the screen shows instead: a dialog in front of the window?
        QStringList names;
        for (const QString& id : x.xdotool({ "search", "--onlyvisible", "--name", "." }).split('\n'))
            names << x.xdotool({ "getwindowname", id });
        FAIL() << "no main window; visible windows: " << names.join(", ").toStdString() << "; "
               << process->readAllStandardError().toStdString();
    }
    // The whole window on the screen, so that every click lands and the
    // picture shows all of it.
    xdotool({ "windowmove", "--sync", window, "0", "0" });
    xdotool({ "windowsize", "--sync", window, "1600", "900" });
    xdotool({ "windowfocus", "--sync", window });
    image = waitForDemoImage();
    ASSERT_FALSE(image.isEmpty()) << "the demo image is not on the screen";

    // The first start shows the demo image auto-annotated, each result
    // outlined: saving writes them with their contours.
    const QString annotations = demoFolder + "/demo01.anns.json";
    QByteArray trace;
    QElapsedTimer waited;
    waited.start();
    while (!trace.contains("lumitag-trace annotations-painted") && waited.elapsed() < 60000) {
        process->waitForReadyRead(200);
        trace += process->readAllStandardError();
    }
    ASSERT_TRUE(trace.contains("lumitag-trace annotations-painted")) << trace.toStdString();
    moveTo(kBlueFigure);
    const AnnotationFileRead first = saveAndRead(annotations);
    saveScreenshot(window);
    ASSERT_TRUE(first.ok);
    ASSERT_GE(first.annotations.size(), 3u) << annotationFileText(first.annotations, true);
    for (const Annotation& annotation : first.annotations)
        EXPECT_FALSE(annotation.contours.empty()) << annotationFileText(first.annotations, true);
    const Annotation* figure = annotationAround(first.annotations, kBlueFigure);
    ASSERT_NE(figure, nullptr) << annotationFileText(first.annotations, true);
    EXPECT_NEAR(figure->rect.y_c - figure->rect.height / 2, kBlueFigureTop, 0.02);
    EXPECT_NEAR(figure->rect.y_c + figure->rect.height / 2, kBlueFigureBottom, 0.02);
    EXPECT_EQ(figure->classes.front().name, "person");
    EXPECT_FALSE(figure->classes.front().keypoints.empty());

    // Space on the blue figure, a background point (right click) on its nose,
    // Esc: the demo decoder drops the part of the figure nearer to the nose
    // than to the box centre, so the outline and the box top move down to
    // about half way. The other annotations stay as they were.
    xdotool({ "key", "space", "sleep", "0.5" });
    const QPoint nose = at(kBlueNose);
    xdotool({ "mousemove", QString::number(nose.x()), QString::number(nose.y()), "sleep", "0.3", "click", "3", "sleep",
        "0.5" });
    xdotool({ "key", "Escape", "sleep", "0.5" });
    moveTo(kBlueFigure);
    const AnnotationFileRead second = saveAndRead(annotations);
    ASSERT_TRUE(second.ok);
    ASSERT_EQ(second.annotations.size(), first.annotations.size()) << annotationFileText(second.annotations, true);
    const Annotation* cut = annotationAround(second.annotations, kBlueFigure);
    ASSERT_NE(cut, nullptr) << annotationFileText(second.annotations, true);
    EXPECT_GT(cut->rect.y_c - cut->rect.height / 2, kBlueFigureTop + 0.1);
    EXPECT_NEAR(cut->rect.y_c + cut->rect.height / 2, kBlueFigureBottom, 0.02);
    EXPECT_NE(cut->contours, figure->contours);
    EXPECT_EQ(cut->classes, figure->classes);
    int unchanged = 0;
    for (const Annotation& annotation : first.annotations)
        unchanged += second.annotations.find(annotation) != second.annotations.end() ? 1 : 0;
    EXPECT_EQ(unchanged, static_cast<int>(first.annotations.size()) - 1);

    // PgDown shows the next demo image (auto-annotated, not saved under
    // "Never"), PgUp comes back to the saved annotations.
    xdotool({ "key", "Next", "sleep", "1" });
    xdotool({ "key", "Prior", "sleep", "1" });
    const AnnotationFileRead third = saveAndRead(annotations);
    ASSERT_TRUE(third.ok);
    EXPECT_EQ(third.annotations, second.annotations);
    EXPECT_FALSE(QFile::exists(demoFolder + "/demo02.anns.json"));

    // demo02's auto-annotation, looked at and left under "Never", is unsaved
    // work: the exit asks about it, and Save all writes it.
    EXPECT_EQ(e2e::exitThroughMenu(x, *process, window, true), 0);
    EXPECT_TRUE(QFile::exists(demoFolder + "/demo02.anns.json"));
}
