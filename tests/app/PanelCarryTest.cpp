// Carrying wired into the real panel: the keys through the event filter, the
// carried annotations arriving on the next frame as its edits with one undo
// step there, the range asked for and run in the background, and the message
// where an object is lost.
#include "PanelInputFixture.h"

#include "annotation/AnnotationFile.h"
#include "annotation/ImageFiles.h"
#include "editor/ImageAnnotationWidget.h"
#include "support/SyntheticClip.h"
#include "widget_support/ScriptedDialogs.h"

#include <QGroupBox>

#include <opencv2/imgcodecs.hpp>

namespace {

class PanelCarryTest : public PanelInputTest {
protected:
    void SetUp() override
    {
        PanelInputTest::SetUp();
        for (int index = 0; index < 8; ++index) {
            const QString path = frame(index);
            QDir().mkpath(QFileInfo(path).absolutePath());
            ASSERT_TRUE(cv::imwrite(path.toStdString(), clip_.frame(index)));
        }
        // #1 and the leaving #7 on frame 0, as a person annotated them.
        ASSERT_TRUE(writeAnnotationFile(
            annotationFilePath(frame(0)), { clip_.annotation(0, 0), clip_.annotation(1, 0) }, true));
    }

    QString frame(int index) const { return rootPath("clip/" + clipFrameName("clip", index)); }

    void openClip()
    {
        open(frame(0));
        // The demo models are loaded; outlines made again are the decoder's, not the flow's.
        child<QGroupBox>(*panel, "groupBox_Proc_QuickSegmentation")->setChecked(false);
    }

    // A key, then the carrying it started and the frame it opens.
    void carryKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        this->key(key, modifiers);
        ASSERT_TRUE(panel->waitForModels(60000));
        ASSERT_TRUE(panel->waitForImage(60000));
        ASSERT_TRUE(panel->waitForModels(60000));
    }

    const Annotation* withId(int id) const
    {
        for (const Annotation& annotation : view().annotations)
            if (annotation.id == id)
                return &annotation;
        return nullptr;
    }

    SyntheticClip clip_ { { 640, 360 },
        { { 1, { 60, 90, 80, 60 }, { 3.0, 0.4 }, 0.004, 11 }, { 7, { 560, 200, 60, 40 }, { 12.0, 0.0 }, 0.0, 14 } } };
};

} // namespace

TEST_F(PanelCarryTest, DotCarriesTheSelectedAnnotationAndShowsTheNextFrameAsOneUndoStep)
{
    // Frame 1 already holds a stale #1 and a #5 of its own.
    Annotation stale = clip_.annotation(0, 1);
    stale.rect.x_c += 0.2f;
    Annotation other = clip_.annotation(0, 1);
    other.id = 5;
    other.rect = { 0.5f, 0.8f, 0.1f, 0.1f };
    ASSERT_TRUE(writeAnnotationFile(annotationFilePath(frame(1)), { stale, other }, true));
    openClip();
    choose("radioButton_NeverOverwriteAnnotations");

    const BoundingBox start = clip_.relativeTruth(0, 0);
    mouseMove(start.x_c, start.y_c);
    carryKey(Qt::Key_Period);
    EXPECT_EQ(panel->currentImagePath(), frame(1));
    ASSERT_EQ(view().annotations.size(), 2u);
    const Annotation* carried = withId(1);
    ASSERT_NE(carried, nullptr);
    EXPECT_GE(boxIou(carried->rect, clip_.relativeTruth(0, 1)), 0.9);
    EXPECT_NE(withId(5), nullptr);
    EXPECT_EQ(withId(7), nullptr); // only the selected one was carried

    // The carrying is one step of frame 1: undo brings the stale #1 back.
    key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_NE(withId(1), nullptr);
    EXPECT_NEAR(withId(1)->rect.x_c, stale.rect.x_c, 1e-6); // as its file holds it, to 6 decimals
    key(Qt::Key_Z, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_GE(boxIou(withId(1)->rect, clip_.relativeTruth(0, 1)), 0.9);
    // Nothing was written: the carried frame is an unsaved edit like any other.
    EXPECT_FALSE(panel->imagesWithUnsavedEdits().isEmpty());
    const AnnotationFileRead onDisk = readAnnotationFile(annotationFilePath(frame(1)));
    ASSERT_EQ(onDisk.annotations.size(), 2u);

    // > carries both back to frame 0 (Shift+, is <), replacing #1 and #5 there by id.
    ScriptedDialogs dialogs;
    carryKey(Qt::Key_Less, Qt::ShiftModifier);
    EXPECT_EQ(panel->currentImagePath(), frame(0));
    EXPECT_NE(withId(1), nullptr);
    EXPECT_NE(withId(5), nullptr);
    EXPECT_NE(withId(7), nullptr); // frame 0's own #7 stays
    EXPECT_TRUE(dialogs.allAnswersUsed());
}

TEST_F(PanelCarryTest, TheRangeRunsToItsEndOrStopsWhereAnObjectLeaves)
{
    openClip();
    choose("radioButton_NeverOverwriteAnnotations");
    ScriptedDialogs dialogs;
    // "Until the track is lost": #7 leaves on frame 6 (index 5), so frames 1 to 4 get both.
    dialogs.answerText("");
    dialogs.answerMessage(QMessageBox::Ok);
    carryKey(Qt::Key_Period, Qt::ControlModifier);
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.shown()[1].text,
        "Carrying stopped at frame 6 (clip_f000005.jpg):\n#7 (thing) was lost: it left the picture.");
    EXPECT_EQ(panel->currentImagePath(), frame(4));
    EXPECT_GE(boxIou(withId(1)->rect, clip_.relativeTruth(0, 4)), 0.85);
    EXPECT_GE(boxIou(withId(7)->rect, clip_.relativeTruth(1, 4)), 0.85);
    for (int index = 1; index < 4; ++index)
        ASSERT_NE(panel->unsavedEdits().find(frame(index)), nullptr) << index;
    EXPECT_EQ(panel->unsavedEdits().find(frame(5)), nullptr);
    EXPECT_TRUE(dialogs.allAnswersUsed());

    // From frame 5 back to frame 3 ("3"): two frames.
    dialogs.answerText("3");
    carryKey(Qt::Key_Period, Qt::ControlModifier);
    EXPECT_EQ(panel->currentImagePath(), frame(2));
    EXPECT_TRUE(dialogs.allAnswersUsed());
}
