// Carrying annotations from frame to frame with the real program: in a private
// X server with the keys (annotate one frame, carry forward three frames,
// undo one, step back and forth, the files hold the ids), and "lumitag carry"
// as a process without a display.
#include "ProgramDriver.h"
#include "annotation/AnnotationFile.h"
#include "annotation/ImageFiles.h"
#include "support/SyntheticClip.h"
#include "widget_support/LumitagXTest.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QSettings>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

using namespace e2e;

namespace {

// A band of one exact colour along the top of every frame shows where the
// picture is on the screen.
const QRgb bandColour = qRgb(30, 160, 90);
constexpr int bandRows = 12;

class LumitagCarry : public LumitagXTest {
protected:
    void SetUp() override
    {
        LumitagXTest::SetUp();
        if (HasFatalFailure())
            return;
        env.insert("LUMITAG_TRACE_STATUS", "1");
        work = temp.path() + "/clip";
        QDir().mkpath(work);
        for (int index = 0; index < 6; ++index) {
            cv::Mat picture = clip.frame(index);
            cv::rectangle(picture, cv::Rect(0, 0, picture.cols, bandRows),
                cv::Scalar(qBlue(bandColour), qGreen(bandColour), qRed(bandColour)), cv::FILLED);
            ASSERT_TRUE(cv::imwrite(frame(index).toStdString(), picture));
        }
    }

    void TearDown() override
    {
        if (process && process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }

    QString frame(int index) const
    {
        return work + "/" + QString(clipFrameName("clip", index)).replace(".jpg", ".png");
    }

    // Presses keys, then waits for a status line written after them that matches the pattern.
    void keyThenStatus(const QString& keys, const QString& pattern)
    {
        errors->forget();
        xdotool({ "key", keys });
        waitForStatus(pattern);
    }

    QString waitForStatus(const QString& pattern)
    {
        const QString line = errors->waitFor("^lumitag-trace status .*" + pattern, 60000);
        EXPECT_FALSE(line.isEmpty()) << "no status line matching " << pattern.toStdString() << " in\n"
                                     << errors->all().toStdString();
        return line;
    }

    AnnotationList annotationsOf(int index) const
    {
        const AnnotationFileRead read = readAnnotationFile(annotationFilePath(frame(index)));
        EXPECT_TRUE(read.ok) << index;
        return read.annotations;
    }

    SyntheticClip clip = carryTestClip();
    QString work;
    std::unique_ptr<QProcess> process;
    std::unique_ptr<ErrorLines> errors;
};

} // namespace

TEST_F(LumitagCarry, CarryThreeFramesWithTheKeyUndoOneAndTheFilesHoldTheIds)
{
    // Frame 0 holds #1 as a person gave it its id; the click below adds a box without one.
    ASSERT_TRUE(writeAnnotationFile(annotationFilePath(frame(0)), { clip.annotation(0, 0) }, true));
    {
        QDir().mkpath(QFileInfo(settingsFile()).absolutePath());
        QSettings settings(settingsFile(), QSettings::IniFormat);
        settings.setValue("DefaultImageFilePath", frame(0));
        settings.setValue("LumitagWidget/radioButton_AutoAnnotateOnEmpty", false);
        settings.setValue("LumitagWidget/radioButton_AutoAnnotateAlways", false);
        settings.setValue("LumitagWidget/radioButton_AutoAnnotateNever", true);
        settings.setValue("LumitagWidget/groupBox_Proc_QuickSegmentation", false);
        settings.setValue("LumitagWidget/radioButton_AskOverwrite", false);
        settings.setValue("LumitagWidget/radioButton_AlwaysOverwriteAnnotations", true);
        settings.setValue("LumitagWidget/radioButton_NeverOverwriteAnnotations", false);
    }
    process = startLumitag(env, { "--data-root", dataRoot });
    errors = std::make_unique<ErrorLines>(process.get());
    const QString window = x.waitForWindow("^Vantor Lumitag$");
    ASSERT_FALSE(window.isEmpty()) << errors->all().toStdString();
    xdotool({ "windowfocus", "--sync", window });
    const QRect band = waitForSteadyArea(x, bandColour);
    ASSERT_FALSE(band.isEmpty()) << "the frame is not on the screen";
    const double scale = band.width() / 640.0;
    waitForStatus("clip_f000000\\.png \\|.*1 annotation");

    // A click on #3 (centre 295, 272 on frame 0) adds a 0.1 x 0.1 box of the class on key 1.
    const QPoint click = band.topLeft() + QPoint(qRound(295 * scale), qRound(272 * scale));
    errors->forget();
    xdotool({ "mousemove", QString::number(click.x()), QString::number(click.y()), "sleep", "0.3", "click", "1",
        "sleep", "0.3" });
    waitForStatus("clip_f000000\\.png \\|.*2 annotations");

    // > three times: each carries both to the next frame and shows it; under
    // "Always" the frame left is written.
    for (int target = 1; target <= 3; ++target) {
        keyThenStatus("greater", QString("clip_f00000%1\\.png \\|.*2 annotations").arg(target));
    }
    EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(annotationFilePath(frame(2))); }));

    // Undo on frame 3 takes its carrying back; the step stays undone when
    // the frame is left and shown again.
    keyThenStatus("ctrl+z", "clip_f000003\\.png \\|.*No annotations");
    keyThenStatus("Prior", "clip_f000002\\.png \\|.*2 annotations");
    keyThenStatus("Next", "clip_f000003\\.png \\|.*No annotations");
    EXPECT_FALSE(QFileInfo::exists(annotationFilePath(frame(3))));
    // Redo brings it back; leaving writes it.
    keyThenStatus("ctrl+shift+z", "clip_f000003\\.png \\|.*2 annotations");
    keyThenStatus("Next", "clip_f000004\\.png \\|");
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(annotationFilePath(frame(3))); }));
    EXPECT_EQ(exitThroughMenu(x, *process, window), 0) << errors->all().toStdString();

    for (int index = 1; index <= 3; ++index) {
        const AnnotationList list = annotationsOf(index);
        ASSERT_EQ(list.size(), 2u) << index;
        int withId = 0;
        for (const Annotation& annotation : list) {
            if (annotation.id != 1)
                continue;
            ++withId;
            EXPECT_GE(boxIou(annotation.rect, clip.relativeTruth(0, index)), 0.85) << index;
        }
        EXPECT_EQ(withId, 1) << index;
    }
    EXPECT_FALSE(QFileInfo::exists(annotationFilePath(frame(4))));
}

// "lumitag carry" as a process: no display, the progress on standard error,
// the summary on standard output, the loss said with frame and id.
TEST(CarryCommandProcess, CarriesAFramesFolderWithoutADisplay)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const SyntheticClip clip = carryTestClip();
    QStringList frames;
    for (int index = 0; index < 42; ++index) {
        frames << dir.path() + "/" + clipFrameName("clip", index);
        ASSERT_TRUE(cv::imwrite(frames.last().toStdString(), clip.frame(index)));
    }
    ASSERT_TRUE(
        writeAnnotationFile(annotationFilePath(frames[0]), { clip.annotation(0, 0), clip.annotation(3, 0) }, true));

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.insert("QT_QPA_PLATFORM", "nonexistent");
    environment.insert("HOME", dir.path());
    environment.insert("XDG_CONFIG_HOME", dir.path() + "/.config");
    process.setProcessEnvironment(environment);
    process.start(LUMITAG_EXECUTABLE, { "carry", "--until-lost", dir.path() });
    ASSERT_TRUE(process.waitForFinished(120000));
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QString err = QString::fromUtf8(process.readAllStandardError());
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(err.contains(QRegularExpression(
        "clip_f0000[34][0-9]\\.jpg: #4 \\(thing\\) lost: it left the picture \\(carried from clip_f000000\\.jpg\\)")))
        << err.toStdString();
    EXPECT_TRUE(out.contains("Key frames:           1")) << out.toStdString();
    EXPECT_TRUE(out.contains("Objects lost:         1")) << out.toStdString();
    EXPECT_TRUE(QFileInfo::exists(annotationFilePath(frames[30])));
    EXPECT_FALSE(QFileInfo::exists(annotationFilePath(frames[41])));

    QProcess wrong;
    wrong.setProcessEnvironment(environment);
    wrong.start(LUMITAG_EXECUTABLE, { "carry", "--to", "0", dir.path() });
    ASSERT_TRUE(wrong.waitForFinished(60000));
    EXPECT_EQ(wrong.exitCode(), 2);
    EXPECT_TRUE(QString::fromUtf8(wrong.readAllStandardError()).contains("--to needs a whole number"));
}
