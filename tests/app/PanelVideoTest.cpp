// The video options of the real panel: a video opened in the window is
// written as frames beside it and its first frame opened; "Keep previous
// annotations" starts the next frame from the one before, as unsaved edits.
#include "PanelInputFixture.h"

#include "annotation/AnnotationFile.h"
#include "annotation/ImageFiles.h"
#include "batch/VideoFrames.h"
#include "editor/ImageAnnotationWidget.h"
#include "widget_support/ScriptedDialogs.h"

#include <QApplication>
#include <QDir>
#include <QTest>

#include <opencv2/videoio.hpp>

namespace {

class PanelVideoTest : public PanelInputTest {
protected:
    void SetUp() override
    {
        PanelInputTest::SetUp();
        for (const char* name : { "f1.png", "f2.png", "f3.png" })
            writeImage(rootPath(QString("set/") + name));
    }

    QString writeClip(const QString& path, int frames)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        cv::VideoWriter writer(path.toStdString(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10.0, { 64, 48 });
        EXPECT_TRUE(writer.isOpened());
        for (int i = 0; i < frames; ++i)
            writer.write(cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(8 * i)));
        return path;
    }
};

} // namespace

TEST_F(PanelVideoTest, AVideoOpenedIsWrittenAsFramesAndItsFirstFrameOpens)
{
    open(rootPath("set/f1.png"));
    const QString clip = writeClip(rootPath("clips/street.cam.avi"), 12);
    const QString folder = rootPath("clips/street_cam_frames");

    {
        ScriptedDialogs declined;
        declined.answerMessage(QMessageBox::No);
        panel->openPath(clip);
        EXPECT_TRUE(declined.allAnswersUsed());
        EXPECT_FALSE(QFileInfo::exists(folder)) << "nothing is written when the user declines";
        EXPECT_EQ(panel->currentImagePath(), rootPath("set/f1.png"));
    }

    ScriptedDialogs dialogs;
    dialogs.answerMessage(QMessageBox::Yes);
    panel->openPath(clip);
    const QString first = folder + "/street_cam_f000000.jpg";
    QTRY_COMPARE_WITH_TIMEOUT(panel->currentImagePath(), first, 30000);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_TRUE(dialogs.shown()[0].text.contains("street_cam_frames")) << dialogs.shown()[0].text.toStdString();
    EXPECT_EQ(QDir(folder).entryList({ "*.jpg" }, QDir::Files).size(), 12);
    EXPECT_FALSE(QFileInfo::exists(incompleteMarkerPath(folder, "street_cam")));
    EXPECT_EQ(panel->imageStream().fileCount(), 12) << "the frames' folder is the working directory";
    EXPECT_TRUE(dialogs.allAnswersUsed());
}

TEST_F(PanelVideoTest, KeepPreviousAnnotationsStartsTheNextFrameAsUnsavedEdits)
{
    AnnotationList first;
    Annotation car;
    car.rect = { 0.4f, 0.4f, 0.2f, 0.2f };
    car.classes.insert(ClassEntry { "car", 1.0f, {} });
    car.id = 5;
    first.insert(car);
    ASSERT_TRUE(writeAnnotationFile(annotationFilePath(rootPath("set/f1.png")), first, true).ok);
    open(rootPath("set/f1.png"));
    choose("radioButton_NeverOverwriteAnnotations");
    choose("radioButton_AutoAnnotateNever");
    ASSERT_EQ(view().annotations.size(), 1u);

    // Off: the next frame starts empty.
    key(Qt::Key_PageDown);
    QTRY_COMPARE(panel->currentImagePath(), rootPath("set/f2.png"));
    EXPECT_TRUE(view().annotations.empty());

    // On: back to the first frame, then PgDown carries its annotations over.
    key(Qt::Key_PageUp);
    QTRY_COMPARE(panel->currentImagePath(), rootPath("set/f1.png"));
    ASSERT_EQ(view().annotations.size(), 1u);
    panel->setKeepPreviousAnnotations(true);
    key(Qt::Key_PageDown);
    QTRY_COMPARE(panel->currentImagePath(), rootPath("set/f2.png"));
    ASSERT_EQ(view().annotations.size(), 1u);
    EXPECT_EQ(view().annotations.front().id, 5);
    EXPECT_EQ(view().annotations.front().rect.x_c, 0.4f);
    EXPECT_FALSE(QFileInfo::exists(annotationFilePath(rootPath("set/f2.png")))) << "nothing written yet";
    EXPECT_TRUE(panel->status().unsaved()) << "the copies are edits the save policy decides about";

    // Stepping back is no "next frame": the first frame keeps its own file.
    key(Qt::Key_PageUp);
    QTRY_COMPARE(panel->currentImagePath(), rootPath("set/f1.png"));
    EXPECT_EQ(view().annotations.size(), 1u);
}
