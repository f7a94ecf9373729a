// The real lumitag executable in a private X server reviewing a folder of
// three pre-annotated images: R twice marks two images and moves on, the
// status bar and the image list show the progress, the folder's record holds
// the marks, the list filtered by state shows the reviewed ones, and
// `lumitag status` agrees after the program ended.
#include "annotation/ReviewLog.h"
#include "e2e/ProgramDriver.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

using namespace e2e;

namespace {

const QRgb colours[] = { qRgb(30, 160, 90), qRgb(200, 60, 170), qRgb(40, 90, 210) };

class LumitagReview : public LumitagXTest {
protected:
    void SetUp() override
    {
        LumitagXTest::SetUp();
        if (HasFatalFailure())
            return;
        env.insert("LUMITAG_TRACE_STATUS", "1");
        work = temp.path() + "/work";
        QDir().mkpath(work);
        const char* names[] = { "a", "b", "c" };
        for (int i = 0; i < 3; ++i) {
            QImage image(400, 300, QImage::Format_RGB32);
            image.fill(colours[i]);
            ASSERT_TRUE(image.save(QString("%1/%2.png").arg(work, names[i])));
            // Pre-annotated: one model-made box each, written a minute ago.
            const QString file = QString("%1/%2.anns.json").arg(work, names[i]);
            QFile text(file);
            ASSERT_TRUE(text.open(QIODevice::WriteOnly));
            text.write(QString(
                R"([{"rect":{"x_c":0.3,"y_c":0.3,"width":0.2,"height":0.2},"classes":[{"name":"person","conf":0.%1}]}])")
                           .arg(5 + i)
                           .toUtf8());
            text.close();
            ASSERT_TRUE(text.open(QIODevice::ReadWrite));
            ASSERT_TRUE(
                text.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-60), QFileDevice::FileModificationTime));
        }
    }

    void TearDown() override
    {
        if (process && process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }

    QString waitForTrace(const QString& pattern)
    {
        const QString line = errors->waitFor(pattern, 30000);
        EXPECT_FALSE(line.isEmpty()) << "no line matching " << pattern.toStdString() << " in\n"
                                     << errors->all().toStdString();
        return line;
    }

    void pressOverImage(const QString& key) { xdotool({ "key", key, "sleep", "0.3" }); }

    QString work;
    std::unique_ptr<QProcess> process;
    std::unique_ptr<ErrorLines> errors;
};

} // namespace

TEST_F(LumitagReview, TwoImagesReviewedWithRAndShownInTheListAndTheStatusBar)
{
    QDir().mkpath(QFileInfo(settingsFile()).absolutePath());
    {
        QSettings settings(settingsFile(), QSettings::IniFormat);
        settings.setValue("DefaultImageFilePath", work + "/a.png");
        settings.setValue("LumitagWidget/radioButton_AutoAnnotateOnEmpty", false);
        settings.setValue("LumitagWidget/radioButton_AutoAnnotateAlways", false);
        settings.setValue("LumitagWidget/radioButton_AutoAnnotateNever", true);
        settings.setValue("LumitagWidget/groupBox_Proc_QuickSegmentation", false);
        // The image list's tab is the one shown beside the working directory.
        settings.setValue("WorkingDirectoryTab", 1);
    }
    const ColumnLayout filter = probeColumnWidget(env, dataRoot, "comboBox_ImageListState");
    ASSERT_FALSE(filter.widget.isEmpty()) << "the geometry probe found no state filter";

    process = startLumitag(env, { "--data-root", dataRoot });
    errors = std::make_unique<ErrorLines>(process.get());
    const QString window = x.waitForWindow("^Vantor Lumitag$");
    ASSERT_FALSE(window.isEmpty()) << errors->all().toStdString();
    xdotool({ "windowfocus", "--sync", window });
    const QRect frame = windowGeometry(x, window);
    const QRect image = waitForSteadyArea(x, colours[0]);
    ASSERT_FALSE(image.isEmpty()) << "the first image is not on the screen";
    waitForTrace("^lumitag-trace status-review Reviewed 0 of 3$");
    waitForTrace("^lumitag-trace image-list 3/3: a.png not reviewed \\(model\\), b.png not reviewed \\(model\\), "
                 "c.png not reviewed \\(model\\)$");

    // R over the image: a is marked and b opens, then b is marked and c opens.
    const QPoint centre = image.center();
    xdotool({ "mousemove", QString::number(centre.x()), QString::number(centre.y()), "sleep", "0.3" });
    pressOverImage("r");
    ASSERT_FALSE(waitForSteadyArea(x, colours[1]).isEmpty()) << "R did not open the second image";
    waitForTrace("^lumitag-trace status-review Reviewed 1 of 3$");
    pressOverImage("r");
    ASSERT_FALSE(waitForSteadyArea(x, colours[2]).isEmpty()) << "R did not open the third image";
    waitForTrace("^lumitag-trace status-review Reviewed 2 of 3$");
    waitForTrace("^lumitag-trace image-list 3/3: a.png reviewed, b.png reviewed, c.png not reviewed \\(model\\)$");

    // The folder's record holds the two marks.
    ReviewLog log(work);
    ASSERT_TRUE(log.load().ok());
    EXPECT_EQ(log.skippedLines(), 0);
    EXPECT_EQ(log.stateOf("a.anns.json"), ReviewState::Reviewed);
    EXPECT_EQ(log.stateOf("b.anns.json"), ReviewState::Reviewed);
    EXPECT_EQ(log.stateOf("c.anns.json"), ReviewState::Annotated);

    // The list filtered by state: "Reviewed" is the fourth entry.
    ASSERT_EQ(frame.size(), filter.window) << "the program's window is not the probe's";
    const QPoint box = frame.topLeft() + filter.widget.center();
    xdotool({ "mousemove", QString::number(box.x()), QString::number(box.y()), "sleep", "0.3", "click", "1", "sleep",
        "0.5", "key", "Down", "Down", "Down", "Return", "sleep", "0.3" });
    waitForTrace("^lumitag-trace image-list 2/3: a.png reviewed, b.png reviewed$");

    EXPECT_EQ(exitThroughMenu(x, *process, window), 0) << "the program did not end cleanly";

    // The command line agrees.
    QProcess status;
    status.setProcessEnvironment(env);
    status.start(LUMITAG_EXECUTABLE, { "status", "--json", work });
    ASSERT_TRUE(status.waitForFinished(60000));
    const QJsonObject counts = QJsonDocument::fromJson(status.readAllStandardOutput()).object();
    EXPECT_EQ(counts["images"].toInt(), 3);
    EXPECT_EQ(counts["reviewed"].toInt(), 2);
    EXPECT_EQ(counts["not_reviewed"].toInt(), 1);
}
