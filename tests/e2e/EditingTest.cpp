// The real lumitag executable in a private X server, driven like a user with
// real mouse travel: a click creates a box of the key-1 class, held W, A, S,
// D and E with the mouse resize and move it, Ctrl+S writes the annotation
// file, PgDown moves to the next image.
#include "ProgramDriver.h"
#include "annotation/AnnotationFile.h"
#include "widget_support/LumitagXTest.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

namespace {

const QRgb firstColour = qRgb(30, 160, 90);
const QRgb secondColour = qRgb(200, 60, 170);

// The screen area showing exactly this colour (the displayed image).
using e2e::areaOf;

class LumitagEditing : public LumitagXTest {
protected:
    void SetUp() override
    {
        LumitagXTest::SetUp();
        if (HasFatalFailure())
            return;
        work = temp.path() + "/work";
        QDir().mkpath(work);
        writeImage(work + "/one.png", firstColour);
        writeImage(work + "/two.png", secondColour);
    }

    static void writeImage(const QString& path, QRgb colour)
    {
        QImage image(400, 300, QImage::Format_RGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(path));
    }

    // Waits until the screen shows the colour at the same place for a moment
    // (the window comes up first and may still be laid out anew while the
    // models load); returns its area.
    QRect waitForArea(QRgb colour, int timeoutMs = 20000) const
    {
        QElapsedTimer timer;
        timer.start();
        QRect last;
        int steady = 0;
        while (timer.elapsed() < timeoutMs) {
            const QRect area = areaOf(x.screen(), colour);
            steady = area.width() > 50 && area == last ? steady + 1 : 0;
            if (steady == 3)
                return area;
            last = area;
            QThread::msleep(200);
        }
        return {};
    }

    // Holds a key while the mouse travels by (dx, dy) screen pixels.
    void dragWithKey(const QString& key, int dx, int dy) const
    {
        xdotool({ "keydown", key, "sleep", "0.3", "mousemove_relative", "--", QString::number(dx), QString::number(dy),
            "sleep", "0.3", "keyup", key, "sleep", "0.3" });
    }

    QString work;
};

} // namespace

TEST_F(LumitagEditing, ClickDragKeysSaveAndNextImage)
{
    // An annotation file with one "person" box: loading it puts the class in
    // the list with key 1. No auto-annotation, so nothing else appears.
    Annotation loaded;
    loaded.rect = { 0.15f, 0.15f, 0.1f, 0.1f };
    loaded.classes.insert(ClassEntry { "person", 1.0f, {} });
    ASSERT_TRUE(writeAnnotationFile(work + "/one.anns.json", { loaded }, true).ok);
    {
        QDir().mkpath(QFileInfo(settingsFile()).absolutePath());
        QSettings settings(settingsFile(), QSettings::IniFormat);
        settings.setValue("DefaultImageFilePath", work + "/one.png");
        settings.setValue("LumitagWidget/radioButton_AutoAnnotateOnEmpty", false);
        settings.setValue("LumitagWidget/radioButton_AutoAnnotateAlways", false);
        settings.setValue("LumitagWidget/radioButton_AutoAnnotateNever", true);
        // Plain clicks: a segmented click on this one-colour image would
        // outline all of it.
        settings.setValue("LumitagWidget/groupBox_Proc_QuickSegmentation", false);
    }

    auto process = startLumitag(env, { "--data-root", dataRoot });
    const QString window = x.waitForWindow("^Vantor Lumitag$");
    ASSERT_FALSE(window.isEmpty()) << process->readAllStandardError().toStdString();
    xdotool({ "windowfocus", "--sync", window });
    const QRect image = waitForArea(firstColour);
    ASSERT_FALSE(image.isEmpty()) << "the first image is not on the screen";
    const int cols = image.width();
    const int rows = image.height();
    EXPECT_NEAR(double(cols) / rows, 400.0 / 300.0, 0.02);

    // A click in the middle creates a 0.1 x 0.1 box of the key-1 class there.
    const QPoint click = image.topLeft() + QPoint(cols / 2, rows / 2);
    xdotool({ "mousemove", QString::number(click.x()), QString::number(click.y()), "sleep", "0.3", "click", "1",
        "sleep", "0.3" });

    // Each drag key with real mouse travel; the speed factor is 0.2.
    dragWithKey("d", 50, 0); // right edge
    dragWithKey("a", 20, 0); // left edge
    dragWithKey("s", 0, 30); // bottom edge
    dragWithKey("w", 0, -10); // top edge
    dragWithKey("e", 40, 25); // whole box
    xdotool({ "key", "ctrl+s", "sleep", "0.5" });

    const AnnotationFileRead saved = readAnnotationFile(work + "/one.anns.json");
    ASSERT_TRUE(saved.ok);
    ASSERT_EQ(saved.annotations.size(), 2u);
    const Annotation* created = nullptr;
    for (const Annotation& annotation : saved.annotations) {
        if (annotation.classes.size() == 1 && annotation.classes.front().conf == 0.0f)
            created = &annotation;
    }
    ASSERT_NE(created, nullptr) << annotationFileText(saved.annotations, true);
    EXPECT_EQ(created->classes.front().name, "person");

    const double px = 0.2 / cols, py = 0.2 / rows;
    double left = double(cols / 2) / cols - 0.05, right = left + 0.1;
    double top = double(rows / 2) / rows - 0.05, bottom = top + 0.1;
    right += 50 * px;
    left += 20 * px;
    bottom += 30 * py;
    top += -10 * py;
    left += 40 * px, right += 40 * px, top += 25 * py, bottom += 25 * py;
    const double tolerance = 2e-5;
    EXPECT_NEAR(created->rect.x_c, (left + right) / 2, tolerance);
    EXPECT_NEAR(created->rect.y_c, (top + bottom) / 2, tolerance);
    EXPECT_NEAR(created->rect.width, right - left, tolerance);
    EXPECT_NEAR(created->rect.height, bottom - top, tolerance);

    // PgDown shows the next image; leaving under "Never" asks nothing.
    xdotool({ "key", "Next" });
    EXPECT_FALSE(waitForArea(secondColour).isEmpty()) << "the second image is not on the screen";

    x.key(window, "alt+f");
    xdotool({ "key", "x" });
    ASSERT_TRUE(process->waitForFinished(15000));
    EXPECT_EQ(process->exitCode(), 0);
    QSettings settings(settingsFile(), QSettings::IniFormat);
    EXPECT_EQ(settings.value("DefaultImageFilePath").toString(), work + "/two.png");
}
