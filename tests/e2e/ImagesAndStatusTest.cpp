// The real lumitag executable in a private X server on a small and a large
// screen: PgDown and PgUp step past an image that cannot be decoded, which the
// view and the status bar name; images sharing an annotation file are named
// in the status bar, explained once, and "Always" asks before writing their
// file; the status bar says what Ctrl+S wrote.
#include "annotation/AnnotationFile.h"
#include "e2e/ProgramDriver.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSettings>

using namespace e2e;

namespace {

const QRgb firstColour = qRgb(30, 160, 90);
const QRgb lastColour = qRgb(200, 60, 170);

class LumitagImagesAndStatus : public LumitagXTest, public ::testing::WithParamInterface<const char*> {
protected:
    LumitagImagesAndStatus()
        : LumitagXTest(GetParam())
    {
    }

    void SetUp() override
    {
        LumitagXTest::SetUp();
        if (HasFatalFailure())
            return;
        env.insert("LUMITAG_TRACE_STATUS", "1");
        work = temp.path() + "/work";
        QDir().mkpath(work);
    }

    void TearDown() override
    {
        if (process && process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }

    void writeImage(const QString& name, QRgb colour) const
    {
        QImage image(400, 300, QImage::Format_RGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(work + "/" + name));
    }

    // Starts the program on the image with no auto-annotation, plain clicks
    // and the save policy given; answers a message box first when keys are
    // given; waits for the image's colour on the screen.
    void start(const QString& imageName, QRgb colour, const QString& savePolicy, const QString& firstBoxKeys = {})
    {
        QDir().mkpath(QFileInfo(settingsFile()).absolutePath());
        {
            QSettings settings(settingsFile(), QSettings::IniFormat);
            settings.setValue("DefaultImageFilePath", work + "/" + imageName);
            settings.setValue("LumitagWidget/radioButton_AutoAnnotateOnEmpty", false);
            settings.setValue("LumitagWidget/radioButton_AutoAnnotateAlways", false);
            settings.setValue("LumitagWidget/radioButton_AutoAnnotateNever", true);
            settings.setValue("LumitagWidget/groupBox_Proc_QuickSegmentation", false);
            settings.setValue("LumitagWidget/radioButton_AskOverwrite", savePolicy == "Ask");
            settings.setValue("LumitagWidget/radioButton_AlwaysOverwriteAnnotations", savePolicy == "Always");
            settings.setValue("LumitagWidget/radioButton_NeverOverwriteAnnotations", savePolicy == "Never");
        }
        process = startLumitag(env, { "--data-root", dataRoot });
        errors = std::make_unique<ErrorLines>(process.get());
        if (!firstBoxKeys.isEmpty()) {
            ASSERT_TRUE(answerMessageBox(firstBoxKeys)) << "no message box came";
        }
        window = x.waitForWindow("^Vantor Lumitag$");
        ASSERT_FALSE(window.isEmpty()) << errors->all().toStdString();
        xdotool({ "windowfocus", "--sync", window });
        // The window fits the screen, so its status bar is on it.
        frame = windowGeometry(x, window);
        const QSize screen = x.screen().size();
        EXPECT_TRUE(QRect(QPoint(0, 0), screen).contains(frame))
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        image = waitForSteadyArea(x, colour);
        ASSERT_FALSE(image.isEmpty()) << "the image is not on the screen";
        const QPoint centre = image.center();
        xdotool({ "mousemove", QString::number(centre.x()), QString::number(centre.y()), "sleep", "0.2" });
    }

    // Waits for a status line (the trace's parts: note | image | shared |
    // position | annotations | unsaved) matching the pattern.
    QString waitForStatus(const QString& pattern)
    {
        const QString line = errors->waitFor("^lumitag-trace status .*" + pattern);
        EXPECT_FALSE(line.isEmpty()) << "no status line matching " << pattern.toStdString() << " in\n"
                                     << errors->all().toStdString();
        return line;
    }

    // Waits for a message box (a window named "Lumitag") and types the keys
    // into it; false when none came.
    bool answerMessageBox(const QString& keys)
    {
        const QString box = x.waitForWindow("^Lumitag$", 30000);
        if (box.isEmpty())
            return false;
        x.key(box, keys);
        return waitUntil([&] { return x.xdotool({ "search", "--onlyvisible", "--name", "^Lumitag$" }).isEmpty(); });
    }

    void exitCleanly() { EXPECT_EQ(exitThroughMenu(x, *process, window), 0) << "the program did not end cleanly"; }

    QString work;
    std::unique_ptr<QProcess> process;
    std::unique_ptr<ErrorLines> errors;
    QString window;
    QRect frame;
    QRect image;
};

} // namespace

TEST_P(LumitagImagesAndStatus, PgDownAndPgUpStepPastAnImageThatCannotBeRead)
{
    writeImage("a.png", firstColour);
    {
        QFile broken(work + "/b.png");
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("not a picture at all");
    }
    writeImage("c.png", lastColour);
    ASSERT_NO_FATAL_FAILURE(start("a.png", firstColour, "Never"));
    waitForStatus("\\| a\\.png \\|  \\| 1 of 3 \\|");

    errors->forget();
    xdotool({ "key", "Next" });
    // The view shows the failure instead of an image, the status bar too.
    waitForStatus("\\| Could not read b\\.png \\|  \\| 2 of 3 \\|  \\| $");
    QImage shown;
    EXPECT_TRUE(waitUntil([&] {
        shown = x.screen();
        return areaOf(shown, firstColour).isEmpty();
    })) << "the first image is still shown";
    // Something is written where the image was: not one flat colour.
    const QImage where = shown.copy(image);
    bool drawn = false;
    for (int y = 0; y < where.height() && !drawn; ++y)
        for (int x = 0; x < where.width() && !drawn; ++x)
            drawn = where.pixel(x, y) != where.pixel(0, 0);
    EXPECT_TRUE(drawn) << "the view shows nothing";

    // PgDown steps past it, PgUp comes back over it.
    errors->forget();
    xdotool({ "key", "Next" });
    EXPECT_TRUE(waitUntil([&] { return areaOf(x.screen(), lastColour).width() > 50; }, 30000))
        << "PgDown did not step past the broken image";
    waitForStatus("\\| c\\.png \\|  \\| 3 of 3 \\|");
    errors->forget();
    xdotool({ "key", "Prior" });
    waitForStatus("\\| Could not read b\\.png \\|  \\| 2 of 3 \\|");
    xdotool({ "key", "Prior" });
    EXPECT_TRUE(waitUntil([&] { return areaOf(x.screen(), firstColour).width() > 50; }, 30000))
        << "PgUp did not step past the broken image";
    waitForStatus("\\| a\\.png \\|  \\| 1 of 3 \\|");
    exitCleanly();
}

TEST_P(LumitagImagesAndStatus, ImagesSharingAnAnnotationFileAreNamedAndAlwaysAsksBeforeWritingIt)
{
    writeImage("shot.001.png", firstColour);
    writeImage("shot.002.png", lastColour);
    // The shared file holds one box, annotated on some image of the two.
    Annotation box;
    box.rect = { 0.3f, 0.3f, 0.1f, 0.1f };
    box.classes.insert(ClassEntry { "person", 1.0f, {} });
    const QString file = work + "/shot.anns.json";
    ASSERT_TRUE(writeAnnotationFile(file, { box }, true).ok);
    const FileStamp written = FileStamp::of(file);

    // The first time in the folder a box explains the rule; the status bar
    // names the other image.
    ASSERT_NO_FATAL_FAILURE(start("shot.001.png", firstColour, "Always", "Return"));
    waitForStatus(
        "\\| shot\\.001\\.png \\| Annotation file shared with shot\\.002\\.png \\| 1 of 2 \\| 1 annotation \\|");

    // An edit, then PgDown under "Always": the file may hold the other
    // image's annotations, so it asks; No leaves the file as it was.
    const QPoint click = image.topLeft() + QPoint(image.width() * 3 / 4, image.height() * 3 / 4);
    xdotool({ "mousemove", QString::number(click.x()), QString::number(click.y()), "sleep", "0.3", "click", "1" });
    waitForStatus(".*\\| 2 annotations \\| Unsaved$");
    errors->forget();
    xdotool({ "key", "Next" });
    ASSERT_TRUE(answerMessageBox("n")) << "Always wrote the shared file without asking";
    EXPECT_TRUE(waitUntil([&] { return areaOf(x.screen(), lastColour).width() > 50; }, 30000));
    // The second image shows what the shared file holds, says it shares it,
    // and the file was not written.
    waitForStatus(
        "\\| shot\\.002\\.png \\| Annotation file shared with shot\\.001\\.png \\| 2 of 2 \\| 1 annotation \\|");
    EXPECT_FALSE(FileStamp::of(file) != written) << "the shared file was written";
    // No second explanation in the same folder.
    EXPECT_TRUE(x.xdotool({ "search", "--onlyvisible", "--name", "^Lumitag$" }).isEmpty());
    exitCleanly();
}

TEST_P(LumitagImagesAndStatus, StatusBarSaysWhatCtrlSWrote)
{
    writeImage("a.png", firstColour);
    ASSERT_NO_FATAL_FAILURE(start("a.png", firstColour, "Never"));
    xdotool({ "click", "1" });
    waitForStatus("\\| a\\.png \\|  \\| 1 of 1 \\| 1 annotation \\| Unsaved$");
    // The status bar is the window's bottom strip.
    const QRect strip(frame.left(), frame.bottom() - 24, frame.width(), 25);
    // The screen may lag behind the trace by a frame: wait until it is steady.
    QImage before;
    waitUntil([&] {
        const QImage now = x.screen().copy(strip);
        const bool steady = now == before;
        before = now;
        return steady;
    });

    errors->forget();
    xdotool({ "key", "ctrl+s" });
    waitForStatus("Saved a\\.anns\\.json \\| a\\.png \\|  \\| 1 of 1 \\| 1 annotation \\| $");
    EXPECT_TRUE(QFileInfo::exists(work + "/a.anns.json"));
    EXPECT_TRUE(waitUntil([&] { return x.screen().copy(strip) != before; })) << "the status bar did not change";
    exitCleanly();
}

INSTANTIATE_TEST_SUITE_P(Screens, LumitagImagesAndStatus, ::testing::Values("1366x768x24", "1920x1080x24"),
    [](const ::testing::TestParamInfo<const char*>& info) {
        return QString(info.param).section('x', 0, 1).replace('x', '_').toStdString();
    });
