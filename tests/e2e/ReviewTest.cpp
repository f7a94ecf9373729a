// The real lumitag executable in a private X server reviewing a folder of
// three pre-annotated images: R twice marks two images and moves on, the
// status bar and the image list show the progress, the folder's record holds
// the marks, the list filtered by state shows the reviewed ones, and
// `lumitag status` agrees after the program ended. A second test starts from
// the batch's own annotation files and goes on through a restart, a
// re-annotation with --overwrite and an export of the reviewed images only.
#include "annotation/AnnotationFile.h"
#include "annotation/ReviewLog.h"
#include "e2e/ProgramDriver.h"
#include "inference/DetectorFixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>

#include <array>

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

    void writeSettings() const
    {
        QDir().mkpath(QFileInfo(settingsFile()).absolutePath());
        QSettings settings(settingsFile(), QSettings::IniFormat);
        settings.setValue("DefaultImageFilePath", work + "/a.png");
        settings.setValue("LumitagWidget/radioButton_AutoAnnotateOnEmpty", false);
        settings.setValue("LumitagWidget/radioButton_AutoAnnotateAlways", false);
        settings.setValue("LumitagWidget/radioButton_AutoAnnotateNever", true);
        settings.setValue("LumitagWidget/groupBox_Proc_QuickSegmentation", false);
        // The image list's tab is the one shown beside the working directory.
        settings.setValue("WorkingDirectoryTab", 1);
    }

    // Starts the program and waits for its main window; the window's id.
    QString startProgram()
    {
        process = startLumitag(env, { "--data-root", dataRoot });
        errors = std::make_unique<ErrorLines>(process.get());
        const QString window = x.waitForWindow("^Vantor Lumitag$");
        EXPECT_FALSE(window.isEmpty()) << errors->all().toStdString();
        if (!window.isEmpty())
            xdotool({ "windowfocus", "--sync", window });
        return window;
    }

    struct Finished {
        int exitCode = -1;
        QString out;
        QString err;
    };

    // A headless command of the program (annotate, status, export) as a process.
    Finished command(const QStringList& arguments) const
    {
        QProcess run;
        run.setProcessEnvironment(env);
        run.start(LUMITAG_EXECUTABLE, arguments);
        Finished result;
        if (!run.waitForFinished(120000)) {
            run.kill();
            run.waitForFinished();
            ADD_FAILURE() << "lumitag " << arguments.join(' ').toStdString() << " did not finish";
        }
        if (run.exitStatus() == QProcess::NormalExit)
            result.exitCode = run.exitCode();
        result.out = QString::fromUtf8(run.readAllStandardOutput());
        result.err = QString::fromUtf8(run.readAllStandardError());
        return result;
    }

    // `lumitag status --json` of the working folder: images, reviewed, not reviewed.
    std::array<int, 3> statusCounts() const
    {
        const Finished status = command({ "status", "--json", work });
        EXPECT_EQ(status.exitCode, 0) << status.err.toStdString();
        const QJsonObject counts = QJsonDocument::fromJson(status.out.toUtf8()).object();
        return { counts["images"].toInt(-1), counts["reviewed"].toInt(-1), counts["not_reviewed"].toInt(-1) };
    }

    QString work;
    std::unique_ptr<QProcess> process;
    std::unique_ptr<ErrorLines> errors;
};

} // namespace

TEST_F(LumitagReview, TwoImagesReviewedWithRAndShownInTheListAndTheStatusBar)
{
    writeSettings();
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

// The whole round of a labelling job: the batch pre-annotates the three
// images, a person reviews two with R, the program is started again and its
// list and status bar agree with `lumitag status`; the batch re-annotates a
// reviewed image with --overwrite (the same models write the same bytes, so
// only the batch's own withdrawal can tell), which makes it not reviewed in
// `lumitag status` and in the window opened again; `export --reviewed-only`
// then writes the one image still reviewed and counts the two left out.
TEST_F(LumitagReview, BatchAnnotatedReviewedRestartedReannotatedAndExportedReviewedOnly)
{
    for (const char* name : { "a", "b", "c" })
        ASSERT_TRUE(QFile::remove(QString("%1/%2.anns.json").arg(work, name)));
    MetaFolder metas;
    const QString detector
        = QString::fromStdString(metas.write("standard_twins.onnx", { metaClass("cat"), metaClass("dog") }));
    const QStringList models = { "--detector", detector, "--no-segment" };

    const Finished annotated = command(QStringList { "annotate" } + models + QStringList { work });
    ASSERT_EQ(annotated.exitCode, 0) << annotated.err.toStdString() << annotated.out.toStdString();
    QHash<QString, QByteArray> batchText;
    for (const char* name : { "a", "b", "c" }) {
        const QString file = QString("%1/%2.anns.json").arg(work, name);
        const AnnotationFileRead read = readAnnotationFile(file);
        ASSERT_TRUE(read.ok) << file.toStdString();
        ASSERT_FALSE(read.annotations.empty()) << file.toStdString();
        for (const Annotation& annotation : read.annotations)
            EXPECT_LT(annotation.classes.front().conf, 1.0f) << "a model-made entry scored 1";
        QFile text(file);
        ASSERT_TRUE(text.open(QIODevice::ReadOnly));
        batchText[name] = text.readAll();
    }
    EXPECT_EQ(statusCounts(), (std::array<int, 3> { 3, 0, 3 }));

    // Review a and b with R.
    writeSettings();
    QString window = startProgram();
    ASSERT_FALSE(window.isEmpty());
    const QRect image = waitForSteadyArea(x, colours[0]);
    ASSERT_FALSE(image.isEmpty()) << "the first image is not on the screen";
    waitForTrace("^lumitag-trace status-review Reviewed 0 of 3$");
    waitForTrace("^lumitag-trace image-list 3/3: a.png not reviewed \\(model\\), b.png not reviewed \\(model\\), "
                 "c.png not reviewed \\(model\\)$");
    const QPoint centre = image.center();
    xdotool({ "mousemove", QString::number(centre.x()), QString::number(centre.y()), "sleep", "0.3" });
    pressOverImage("r");
    ASSERT_FALSE(waitForSteadyArea(x, colours[1]).isEmpty()) << "R did not open the second image";
    waitForTrace("^lumitag-trace status-review Reviewed 1 of 3$");
    pressOverImage("r");
    ASSERT_FALSE(waitForSteadyArea(x, colours[2]).isEmpty()) << "R did not open the third image";
    waitForTrace("^lumitag-trace status-review Reviewed 2 of 3$");
    ASSERT_EQ(exitThroughMenu(x, *process, window), 0) << "the program did not end cleanly";
    // Reviewing confirmed the batch's annotations as they were: no file changed.
    for (const char* name : { "a", "b", "c" }) {
        QFile text(QString("%1/%2.anns.json").arg(work, name));
        ASSERT_TRUE(text.open(QIODevice::ReadOnly));
        EXPECT_EQ(text.readAll(), batchText[name]) << name;
    }

    // Started again, the list, the status bar and the command line agree: 2 reviewed, 1 not.
    window = startProgram();
    ASSERT_FALSE(window.isEmpty());
    waitForTrace("^lumitag-trace status-review Reviewed 2 of 3$");
    waitForTrace("^lumitag-trace image-list 3/3: a.png reviewed, b.png reviewed, c.png not reviewed \\(model\\)$");
    EXPECT_EQ(statusCounts(), (std::array<int, 3> { 3, 2, 1 }));
    ASSERT_EQ(exitThroughMenu(x, *process, window), 0) << "the program did not end cleanly";

    // The batch re-annotates b with --overwrite: the same bytes again, but b's review is withdrawn.
    const Finished again
        = command(QStringList { "annotate" } + models + QStringList { "--overwrite", work + "/b.png" });
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString() << again.out.toStdString();
    {
        QFile text(work + "/b.anns.json");
        ASSERT_TRUE(text.open(QIODevice::ReadOnly));
        EXPECT_EQ(text.readAll(), batchText["b"]) << "the fixture detector is expected to write the same file again";
    }
    ReviewLog log(work);
    ASSERT_TRUE(log.load().ok());
    ASSERT_NE(log.entry("b.anns.json"), nullptr);
    EXPECT_FALSE(log.entry("b.anns.json")->reviewed);
    EXPECT_EQ(log.entry("b.anns.json")->reason, "re-annotated");
    EXPECT_EQ(log.stateOf("a.anns.json"), ReviewState::Reviewed);
    EXPECT_EQ(log.stateOf("b.anns.json"), ReviewState::Annotated);
    EXPECT_EQ(statusCounts(), (std::array<int, 3> { 3, 1, 2 }));

    // The folder opened again in the window shows b as not reviewed.
    window = startProgram();
    ASSERT_FALSE(window.isEmpty());
    waitForTrace("^lumitag-trace status-review Reviewed 1 of 3$");
    waitForTrace("^lumitag-trace image-list 3/3: a.png reviewed, b.png not reviewed \\(model\\), "
                 "c.png not reviewed \\(model\\)$");
    ASSERT_EQ(exitThroughMenu(x, *process, window), 0) << "the program did not end cleanly";

    // Only a is exported: b's review was withdrawn and c was never reviewed.
    const QString dataset = temp.path() + "/dataset";
    const Finished exported
        = command({ "export", "--format", "yolo", "--split", "none", "--reviewed-only", "--out", dataset, work });
    ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString() << exported.out.toStdString();
    EXPECT_TRUE(exported.out.contains(QRegularExpression("^Images: +1$", QRegularExpression::MultilineOption)))
        << exported.out.toStdString();
    EXPECT_TRUE(exported.out.contains(
        QRegularExpression("^Not reviewed: +2 \\(left out\\)$", QRegularExpression::MultilineOption)))
        << exported.out.toStdString();
    // Every image and label file of the dataset, in any split.
    QStringList written;
    for (const QString subfolder : { "images", "labels" }) {
        QDirIterator files(dataset + "/" + subfolder, QDir::Files | QDir::System, QDirIterator::Subdirectories);
        while (files.hasNext())
            written << QDir(dataset).relativeFilePath(files.next());
    }
    written.sort();
    EXPECT_EQ(written, (QStringList { "images/train/a.png", "labels/train/a.txt" }));
    EXPECT_EQ(
        QFileInfo(dataset + "/images/train/a.png").canonicalFilePath(), QFileInfo(work + "/a.png").canonicalFilePath());
    QFile labels(dataset + "/labels/train/a.txt");
    ASSERT_TRUE(labels.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(labels.readAll()).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), int(readAnnotationFile(work + "/a.anns.json").annotations.size()));
}
