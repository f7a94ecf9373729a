// The editing rules wired into the real panel: input routed by the
// application event filter, image changes under the save policy, the Current
// Image buttons, and the failures the user is told about.
#include "PanelInputFixture.h"

#include "annotation/AnnotationFile.h"
#include "annotation/SettingsStore.h"
#include "editor/AnnotationEditor.h"
#include "editor/ImageAnnotationWidget.h"
#include "widget_support/FakeCursor.h"
#include "widget_support/ScriptedDialogs.h"

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QWheelEvent>

namespace {

// Reads the whole file as raw bytes. A file that is missing or cannot be opened gives an empty
// array, so a comparison against expected content fails instead of erroring out.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

Annotation box(float x, float y, std::string className = {})
{
    Annotation annotation;
    annotation.rect = { x, y, 0.2f, 0.2f };
    if (!className.empty())
        annotation.classes.insert(ClassEntry { className, 1.0f, {} });
    return annotation;
}

// Adds three images, a, b and c, so navigation has a first, middle and last image. The
// argument-free open() starts on a.png, which the tests check right after opening.
class PanelEditingTest : public PanelInputTest {
protected:
    void SetUp() override
    {
        // The base setup runs before the images are written, so they are created under the
        // fixture's root.
        PanelInputTest::SetUp();
        for (const char* name : { "a.png", "b.png", "c.png" })
            writeImage(rootPath(QString("set/") + name));
    }
};

} // namespace

TEST_F(PanelEditingTest, ClickDragAndSaveThroughTheEventFilter)
{
    open();
    // A plain click: the box starts at 0.1 x 0.1 (segmented clicks are tested
    // with the segmentation).
    child<QGroupBox>(*panel, "groupBox_Proc_QuickSegmentation")->setChecked(false);
    ScriptedDialogs dialogs;
    dialogs.answerText("person");
    child<QPushButton>(*panel, "pushButton_Classes_NewEntry")->click();

    // The filter consumes both events. The move comes first so the click lands at the centre,
    // where the new box is placed.
    EXPECT_TRUE(mouseMove(0.5f, 0.5f));
    EXPECT_TRUE(mouseClick(0.5f, 0.5f));
    // One box of width 0.1 is created and tagged with "person", the class just added through the
    // scripted text answer.
    ASSERT_EQ(view().annotations.size(), 1u);
    const Annotation& created = view().annotations.front();
    EXPECT_FLOAT_EQ(created.rect.width, 0.1f);
    EXPECT_EQ(created.classes.front().name, "person");

    // Holding D puts the view into editing. The fake cursor then travels 100 pixels to the right,
    // and the next move event applies that travel.
    EXPECT_TRUE(key(Qt::Key_D));
    EXPECT_TRUE(view().editing);
    cursor.travel(100, 0);
    mouseMove(0.5f, 0.5f);
    EXPECT_TRUE(keyUp(Qt::Key_D));
    EXPECT_FALSE(view().editing);
    // Worked number: if displayedCols() were 400, the expected width is 0.1 + 100 * 0.2 / 400 =
    // 0.15. The same value must then survive the save.
    const float expectedWidth = 0.1f + 100 * 0.2f / view().displayedCols();
    EXPECT_NEAR(view().annotations.front().rect.width, expectedWidth, 1e-6);

    // The file is read back as soon as the Ctrl+S event returns, so this path has finished writing
    // by then.
    EXPECT_TRUE(key(Qt::Key_S, Qt::ControlModifier));
    const AnnotationFileRead saved = readAnnotationFile(rootPath("set/a.anns.json"));
    ASSERT_TRUE(saved.ok);
    ASSERT_EQ(saved.annotations.size(), 1u);
    EXPECT_NEAR(saved.annotations.front().rect.width, expectedWidth, 1e-6);
    EXPECT_TRUE(dialogs.allAnswersUsed());
}

TEST_F(PanelEditingTest, WheelStepsImagesOnlyWithShiftOrCtrl)
{
    open();
    // A wheel event without a modifier is still reported as consumed, yet the image stays a.png.
    EXPECT_TRUE(wheel(-120, Qt::NoModifier)); // consumed, nothing happens
    EXPECT_EQ(panel->currentImagePath(), rootPath("set/a.png"));
    // A negative delta (one notch, -120) steps forward and a positive one steps back. Shift and
    // Ctrl both step.
    wheel(-120, Qt::ControlModifier);
    EXPECT_EQ(panel->currentImagePath(), rootPath("set/b.png"));
    wheel(-120, Qt::ShiftModifier);
    wheel(-120, Qt::ShiftModifier); // already the last image
    EXPECT_EQ(panel->currentImagePath(), rootPath("set/c.png"));
    wheel(120, Qt::ControlModifier);
    EXPECT_EQ(panel->currentImagePath(), rootPath("set/b.png"));
}

TEST_F(PanelEditingTest, PageUpOnFirstImageChangesNothingButReselects)
{
    ASSERT_TRUE(writeAnnotationFile(rootPath("set/a.anns.json"), { box(0.25f, 0.5f), box(0.75f, 0.5f) }, true).ok);
    open();
    ASSERT_EQ(view().annotations.size(), 2u);
    // The cursor at 0.7 is nearest the box centred at 0.75. Clearing selectedRect afterwards shows
    // that PageUp re-selects it even though a.png, the first image, stays current.
    mouseMove(0.7f, 0.5f);
    view().selectedRect = {};
    key(Qt::Key_PageUp);
    EXPECT_EQ(panel->currentImagePath(), rootPath("set/a.png"));
    EXPECT_EQ(view().selectedRect.x_c, 0.75f);
    key(Qt::Key_PageDown);
    EXPECT_EQ(panel->currentImagePath(), rootPath("set/b.png"));
    // b.png has no annotation file, so its view starts empty.
    EXPECT_TRUE(view().annotations.empty());
}

TEST_F(PanelEditingTest, AskPolicyQuestionAndAnswers)
{
    open();
    choose("radioButton_AskOverwrite");
    ScriptedDialogs dialogs;
    // Unchanged: no question at all.
    key(Qt::Key_PageDown);
    key(Qt::Key_PageUp);
    EXPECT_TRUE(dialogs.shown().empty());

    mouseMove(0.5f, 0.5f);
    mouseClick(0.5f, 0.5f);
    // Answers are queued before the key press that raises the question.
    dialogs.answerMessage(QMessageBox::Cancel);
    key(Qt::Key_PageDown);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].title, "Lumitag");
    EXPECT_EQ(dialogs.shown()[0].text, "Save/Overwrite current annotations?");
    EXPECT_EQ(dialogs.shown()[0].buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    // Cancel aborts the image change: a.png stays, its box stays, and nothing is written.
    EXPECT_EQ(panel->currentImagePath(), rootPath("set/a.png")); // Cancel keeps the image and its annotations
    EXPECT_EQ(view().annotations.size(), 1u);
    EXPECT_FALSE(QFile::exists(rootPath("set/a.anns.json")));

    // No moves on to b.png without writing a's file.
    dialogs.answerMessage(QMessageBox::No);
    key(Qt::Key_PageDown);
    EXPECT_EQ(panel->currentImagePath(), rootPath("set/b.png"));
    EXPECT_FALSE(QFile::exists(rootPath("set/a.anns.json")));

    // The cursor is still at the centre on b.png, so this click adds a box there. Yes then writes
    // b's file before returning to a.png.
    mouseClick(0.5f, 0.5f);
    dialogs.answerMessage(QMessageBox::Yes);
    key(Qt::Key_PageUp);
    EXPECT_EQ(panel->currentImagePath(), rootPath("set/a.png"));
    EXPECT_EQ(readAnnotationFile(rootPath("set/b.anns.json")).annotations.size(), 1u);
    EXPECT_TRUE(dialogs.allAnswersUsed());
}

TEST_F(PanelEditingTest, ClearThenLeaveUnderAlwaysWritesAnEmptyFileAndRevertRestores)
{
    ASSERT_TRUE(writeAnnotationFile(rootPath("set/a.anns.json"), { box(0.25f, 0.5f, "cat") }, true).ok);
    open();
    choose("radioButton_AlwaysOverwriteAnnotations");
    mouseMove(0.25f, 0.5f);
    // Clearing removes the hovered annotation and also unchecks "cat", row 0 of the class model.
    child<QPushButton>(*panel, "pushButton_ClearCurrentAnnotations")->click();
    EXPECT_TRUE(view().annotations.empty());
    EXPECT_EQ(panel->classModel()->item(0)->checkState(), Qt::Unchecked);
    // Revert restores the single annotation from the stored copy, so it can be cleared again
    // below.
    child<QPushButton>(*panel, "pushButton_RevertCurrentAnnotations")->click();
    EXPECT_EQ(view().annotations.size(), 1u);
    child<QPushButton>(*panel, "pushButton_ClearCurrentAnnotations")->click();
    key(Qt::Key_PageDown);
    // Under Always, leaving after a clear overwrites the file with an empty JSON array and a
    // newline.
    EXPECT_EQ(contents(rootPath("set/a.anns.json")), QByteArray("[]\n"));
}

// After a save the stored copy is what was written: Revert comes back to the
// saved annotations, and "Ask" has nothing to ask about them.
TEST_F(PanelEditingTest, SavingUpdatesTheStoredCopyForRevertAndAsk)
{
    ASSERT_TRUE(writeAnnotationFile(rootPath("set/a.anns.json"), { box(0.25f, 0.5f) }, true).ok);
    open();
    choose("radioButton_AskOverwrite");
    mouseMove(0.7f, 0.7f);
    mouseClick(0.7f, 0.7f);
    // Snapshot of the loaded box plus the clicked one, taken before saving.
    const AnnotationList saved = view().annotations;
    child<QPushButton>(*panel, "pushButton_SaveCurrentAnnotations")->click();
    // The save is written on a thread of its own.
    panel->finishSaving();
    ASSERT_EQ(readAnnotationFile(rootPath("set/a.anns.json")).annotations.size(), 2u);
    // The stored copy now equals the snapshot. That copy is what Revert returns to at the later
    // click, and what Ask compares against on PageDown.
    EXPECT_EQ(panel->session().storedAnnotations, saved);
    mouseMove(0.3f, 0.3f);
    mouseClick(0.3f, 0.3f);
    EXPECT_EQ(view().annotations.size(), 3u);
    child<QPushButton>(*panel, "pushButton_RevertCurrentAnnotations")->click();
    EXPECT_EQ(view().annotations, saved);
    ScriptedDialogs noQuestion;
    key(Qt::Key_PageDown);
    EXPECT_TRUE(noQuestion.shown().empty());
    EXPECT_EQ(panel->currentImagePath(), rootPath("set/b.png"));
}

TEST_F(PanelEditingTest, ImagesSharingTheirBaseNameShareTheAnnotationFile)
{
    writeImage(rootPath("set/f.1.png"));
    writeImage(rootPath("set/f.2.png"));
    ScriptedDialogs dialogs;
    // Opening f.1.png shows an information box about the shared file. Its Ok answer is queued
    // before open().
    dialogs.answerMessage(QMessageBox::Ok); // the box that explains the shared file
    open(rootPath("set/f.1.png"));
    choose("radioButton_AlwaysOverwriteAnnotations");
    mouseMove(0.3f, 0.3f);
    mouseClick(0.3f, 0.3f);
    key(Qt::Key_PageDown);
    ASSERT_EQ(panel->currentImagePath(), rootPath("set/f.2.png"));
    // f.1.png and f.2.png both map to f.anns.json. The box written under Always when leaving
    // f.1.png is therefore loaded again for f.2.png.
    EXPECT_EQ(panel->session().annotationFilePath, QFileInfo(rootPath("set/f.anns.json")).absoluteFilePath());
    EXPECT_EQ(view().annotations.size(), 1u);
}

TEST_F(PanelEditingTest, ImageChangeWhileADragKeyHoldsFinishesTheEditFirst)
{
    ASSERT_TRUE(writeAnnotationFile(rootPath("set/a.anns.json"), { box(0.5f, 0.5f, "cat") }, true).ok);
    open();
    choose("radioButton_AlwaysOverwriteAnnotations");
    mouseMove(0.5f, 0.5f);
    // E on the hovered box starts an edit, and the fake cursor then travels 100 pixels downward.
    key(Qt::Key_E);
    ASSERT_TRUE(view().editing);
    cursor.travel(0, 100);
    mouseMove(0.5f, 0.5f);
    const BoundingBox moved = view().selectedRect;
    EXPECT_NE(moved.y_c, 0.5f);

    // PageDown while E is still held ends the edit, shows the cursor again and writes the moved
    // box to a's file before opening b.png.
    key(Qt::Key_PageDown);
    EXPECT_FALSE(view().editing);
    EXPECT_EQ(cursor.hidden, 0);
    ASSERT_EQ(panel->currentImagePath(), rootPath("set/b.png"));
    EXPECT_TRUE(view().annotations.empty()); // nothing carried into the next image
    const AnnotationFileRead saved = readAnnotationFile(rootPath("set/a.anns.json"));
    ASSERT_EQ(saved.annotations.size(), 1u);
    EXPECT_NEAR(saved.annotations.front().rect.y_c, moved.y_c, 1e-6);
    // The release arrives after the image change and leaves b.png's empty list alone.
    keyUp(Qt::Key_E); // the late release changes nothing
    EXPECT_TRUE(view().annotations.empty());
}

TEST_F(PanelEditingTest, FailedWriteIsShownAndKeepsTheImage)
{
    open();
    choose("radioButton_AlwaysOverwriteAnnotations");
    // A directory sits where the annotation file should be written, so the write fails.
    ASSERT_TRUE(QDir().mkpath(rootPath("set/a.anns.json"))); // a folder in the file's place
    mouseMove(0.5f, 0.5f);
    mouseClick(0.5f, 0.5f);
    ScriptedDialogs dialogs;
    dialogs.answerMessage(QMessageBox::Ok);
    // The failure is shown as a warning, the image change is refused, and the unsaved box is kept.
    key(Qt::Key_PageDown);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(
        dialogs.shown()[0].text.startsWith("Could not save annotations file:\n" + panel->session().annotationFilePath));
    EXPECT_EQ(panel->currentImagePath(), rootPath("set/a.png"));
    EXPECT_EQ(view().annotations.size(), 1u);

    dialogs.answerMessage(QMessageBox::Ok);
    // Shift+S hits the same failure and shows a second warning.
    key(Qt::Key_S, Qt::ShiftModifier); // "Save Annotations" reports it too
    EXPECT_EQ(dialogs.shown().size(), 2u);
    EXPECT_TRUE(dialogs.allAnswersUsed());
    // Switches to Never before teardown, because closing the panel applies the current policy and
    // the directory still blocks the write.
    choose("radioButton_NeverOverwriteAnnotations");
}

TEST_F(PanelEditingTest, UnreadableAnnotationFileIsReportedAndTheImageOpensEmpty)
{
    // b's annotation file holds truncated JSON.
    writeText(rootPath("set/b.anns.json"), "[{\"rect\": ");
    ASSERT_TRUE(writeAnnotationFile(rootPath("set/a.anns.json"), { box(0.5f, 0.5f) }, true).ok);
    open();
    ScriptedDialogs dialogs;
    dialogs.answerMessage(QMessageBox::Ok);
    key(Qt::Key_PageDown);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].icon, QMessageBox::Warning);
    // The parse failure names the file, yet b.png still opens, with no annotations.
    EXPECT_EQ(dialogs.shown()[0].text, "Failed to parse annotations file:\n" + panel->session().annotationFilePath);
    EXPECT_EQ(panel->currentImagePath(), rootPath("set/b.png"));
    EXPECT_TRUE(view().annotations.empty());
}

// An image whose header declares more pixels than the limit is not opened,
// and the user is told why; the current image stays.
TEST_F(PanelEditingTest, ImageOverThePixelLimitIsRefusedWithAMessage)
{
    // A JPEG of a few bytes declaring 30000 x 30000 pixels.
    const QByteArray start("\xFF\xD8\xFF\xC0\x00\x11\x08\x75\x30\x75\x30\x03", 12);
    // Replaces the b.png written in SetUp with the short header, so the next PageDown meets it.
    writeText(rootPath("set/b.png"), start + QByteArray("\x01\x11\x00\x02\x11\x00\x03\x11\x00", 9));
    open();
    ScriptedDialogs dialogs;
    dialogs.answerMessage(QMessageBox::Ok);
    key(Qt::Key_PageDown);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].icon, QMessageBox::Warning);
    // Worked number: 30000 * 30000 = 900,000,000 pixels, shown as 900.0 megapixels, which is above
    // the limit of 250.
    EXPECT_TRUE(dialogs.shown()[0].text.startsWith("The image " + rootPath("set/b.png")
        + " is not opened: the image declares 30000 x 30000 pixels (900.0 megapixels), more than the limit of 250 "
          "megapixels.\nThe limit is the setting MaxImageMegapixels in "))
        << dialogs.shown()[0].text.toStdString();
    // The refused image leaves a.png current.
    EXPECT_EQ(panel->currentImagePath(), rootPath("set/a.png"));
    EXPECT_TRUE(dialogs.allAnswersUsed());
}

TEST_F(PanelEditingTest, ClosingAppliesThePolicyAndCancelCannotStopIt)
{
    open();
    choose("radioButton_AskOverwrite");
    mouseMove(0.5f, 0.5f);
    mouseClick(0.5f, 0.5f);
    {
        ScriptedDialogs dialogs;
        dialogs.answerMessage(QMessageBox::Cancel);
        // Destroying the panel under Ask raises the question once. Cancel does not stop the close,
        // and nothing is written.
        panel.reset();
        EXPECT_EQ(dialogs.shown().size(), 1u);
    }
    EXPECT_FALSE(QFile::exists(rootPath("set/a.anns.json")));

    open();
    choose("radioButton_AlwaysOverwriteAnnotations");
    mouseMove(0.5f, 0.5f);
    mouseClick(0.5f, 0.5f);
    // W is pressed without a release. Destruction under Always still writes the box, and the
    // cursor is left shown.
    key(Qt::Key_W); // still held when the window closes
    panel.reset();
    EXPECT_EQ(readAnnotationFile(rootPath("set/a.anns.json")).annotations.size(), 1u);
    EXPECT_EQ(cursor.hidden, 0);
}

TEST_F(PanelEditingTest, SavingInSegmentationModeWritesTheImagesAnnotationsNotTheGuides)
{
    ASSERT_TRUE(
        writeAnnotationFile(rootPath("set/a.anns.json"), { box(0.25f, 0.5f, "cat"), box(0.75f, 0.5f, "dog") }, true)
            .ok);
    open();
    mouseMove(0.25f, 0.5f);
    // Space on the hovered "cat" box enters segmentation mode, and the names group is retitled.
    key(Qt::Key_Space);
    ASSERT_EQ(view().editMode, EditMode::Segmentation);
    EXPECT_EQ(child<QGroupBox>(*panel, "groupBox_ClassKeypointNames")->title(), "Segmentation Guides");
    // In this mode a click adds a guide, not an annotation.
    mouseClick(0.3f, 0.3f); // an object point guide
    key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(view().editMode, EditMode::Segmentation);
    const AnnotationFileRead saved = readAnnotationFile(rootPath("set/a.anns.json"));
    // Only the two original boxes are written, in their original order.
    ASSERT_EQ(saved.annotations.size(), 2u);
    EXPECT_EQ(saved.annotations[0].classes.front().name, "cat");
    EXPECT_EQ(saved.annotations[1].classes.front().name, "dog");

    // What was saved is the stored copy now: leaving under "Ask" finds the
    // image's annotations (never the guides) unchanged since and asks nothing.
    choose("radioButton_AskOverwrite");
    ScriptedDialogs dialogs;
    key(Qt::Key_PageDown);
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_EQ(panel->currentImagePath(), rootPath("set/b.png"));
    // The image change leaves segmentation mode, and the group title returns to "Classes".
    EXPECT_EQ(view().editMode, EditMode::Default);
    EXPECT_EQ(child<QGroupBox>(*panel, "groupBox_ClassKeypointNames")->title(), "Classes");
}

TEST_F(PanelEditingTest, NameListKeysAndQuestionsGoThroughThePanel)
{
    ASSERT_TRUE(writeAnnotationFile(rootPath("set/a.anns.json"), { box(0.5f, 0.5f, "cat") }, true).ok);
    open();
    auto* list = child<QListView>(*panel, "listView_Names");
    // Loading the file added "cat" to the class model unchecked.
    ASSERT_EQ(panel->classModel()->rowCount(), 1); // added at load time, unchecked
    EXPECT_EQ(panel->classModel()->item(0)->checkState(), Qt::Unchecked);

    ScriptedDialogs dialogs;
    dialogs.answerText("ant");
    // With focus on the name list, Ctrl+N takes the scripted text "ant", which
    // classList().className(1) then returns. After Tab, the same index gives "cat".
    EXPECT_TRUE(key(Qt::Key_N, Qt::ControlModifier, list));
    EXPECT_EQ(panel->classList().className(1), "ant");
    EXPECT_TRUE(key(Qt::Key_Tab, Qt::NoModifier, list));
    EXPECT_EQ(panel->classList().className(1), "cat");
    EXPECT_TRUE(key(Qt::Key_X, Qt::NoModifier, list)); // consumed, nothing happens

    mouseMove(0.5f, 0.5f);
    // Hovering the box checks "cat", now at model row 1.
    EXPECT_EQ(panel->classModel()->item(1)->checkState(), Qt::Checked);
    ClassEntry withKeypoints { "cat", 1.0f, {} };
    withKeypoints.keypoints.insert({ "nose", 1.0f, 0.5f, 0.5f });
    // The annotation's class is swapped for one carrying a "nose" keypoint, so removing it must
    // first warn.
    Annotation annotation = view().annotations.front();
    annotation.classes.clear();
    annotation.classes.insert(withKeypoints);
    view().annotations.clear();
    view().annotations.insert(annotation);
    dialogs.answerMessage(QMessageBox::Cancel);
    // Alt+1 asks before removing the class. It is the second dialog, after the text prompt, and
    // Cancel keeps the class.
    key(Qt::Key_1, Qt::AltModifier);
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.shown()[1].title, "Remove Annotation Class");
    EXPECT_EQ(dialogs.shown()[1].text, "Note that current keypoints for \"cat\" will be deleted.");
    EXPECT_EQ(dialogs.shown()[1].buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(view().annotations.front().classes.size(), 1u);
    EXPECT_TRUE(dialogs.allAnswersUsed());
}

TEST_F(PanelEditingTest, KeypointModeTakesTheNamesFromTheLoadedDetector)
{
    ASSERT_TRUE(writeAnnotationFile(rootPath("set/a.anns.json"), { box(0.5f, 0.5f, "person") }, true).ok);
    open();
    {
        ScriptedDialogs noDialog;
        // Loaded inside a ScriptedDialogs that has no answers queued.
        panel->loadDetector(QString(LUMITAG_SOURCE_DIR)
            + "/data/Lumitag/DNN-Models/PersonKeypointDetection/CocoPersonKeypointDetection.meta.json");
    }
    ASSERT_FALSE(panel->detector().meta.Classes.empty());
    mouseMove(0.5f, 0.5f);
    // The hovered annotation already has "person", so key 1 enters keypoint mode. The list then
    // switches to the keypoint model, with 17 names from the detector.
    key(Qt::Key_1); // the annotation has the class already: keypoint mode
    ASSERT_EQ(view().editMode, EditMode::Keypoint);
    EXPECT_EQ(child<QGroupBox>(*panel, "groupBox_ClassKeypointNames")->title(), "Keypoints (person)");
    EXPECT_TRUE(child<QWidget>(*panel, "frame_Classes")->isHidden());
    EXPECT_EQ(child<QListView>(*panel, "listView_Names")->model(), panel->keypointModel());
    ASSERT_EQ(panel->keypointModel()->rowCount(), 17);
    EXPECT_EQ(panel->classList().keypointName(1), "nose");

    // The two clicks set "nose" and then "left_eye".
    mouseMove(0.45f, 0.4f);
    mouseClick(0.45f, 0.4f);
    mouseMove(0.4f, 0.35f);
    mouseClick(0.4f, 0.35f);
    const ClassEntry& person = view().annotations.front().classes.front();
    ASSERT_EQ(person.keypoints.size(), 2u);
    EXPECT_NE(person.keypoints.find(std::string("nose")), person.keypoints.end());
    EXPECT_NE(person.keypoints.find(std::string("left_eye")), person.keypoints.end());

    // Escape returns to default mode, restores the "Classes" title and shows the class frame
    // again.
    key(Qt::Key_Escape);
    EXPECT_EQ(view().editMode, EditMode::Default);
    EXPECT_EQ(child<QGroupBox>(*panel, "groupBox_ClassKeypointNames")->title(), "Classes");
    EXPECT_FALSE(child<QWidget>(*panel, "frame_Classes")->isHidden());
}
