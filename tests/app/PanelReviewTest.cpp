// Reviewing a folder in the panel: R marks the image reviewed (written first
// when it differs from its file, never marked when that is refused or fails)
// and opens the next image that is not reviewed; ] and [ move between those;
// the status bar and the image list follow; L and the confidence floor change
// only the view, Ctrl+Shift+Del removes what the floor hides in one undo step.
#include "PanelInputFixture.h"

#include "annotation/AnnotationFile.h"
#include "annotation/FileWrite.h"
#include "annotation/ReviewLog.h"
#include "annotation/SettingsKeys.h"
#include "app/ImageListPanel.h"
#include "editor/ImageList.h"
#include "editor/ImageListModel.h"

#include <QDateTime>
#include <QFile>
#include <QGroupBox>
#include <QTableView>

namespace {

class PanelReviewTest : public PanelInputTest {
protected:
    void SetUp() override
    {
        PanelInputTest::SetUp();
        for (const char* name : { "a.png", "b.png", "c.png" })
            writeImage(rootPath(QString("set/") + name));
        // a: a model-made car at 0.3 (left) and a person at 0.9 (right); b:
        // one model-made box; c: no annotation file. No auto-annotation.
        writeAnnotations("set/a.anns.json",
            R"([{"rect":{"x_c":0.25,"y_c":0.5,"width":0.2,"height":0.2},"classes":[{"name":"car","conf":0.3}]},)"
            R"({"rect":{"x_c":0.75,"y_c":0.5,"width":0.2,"height":0.2},"classes":[{"name":"person","conf":0.9}]}])");
        writeAnnotations("set/b.anns.json",
            R"([{"rect":{"x_c":0.5,"y_c":0.5,"width":0.2,"height":0.2},"classes":[{"name":"car","conf":0.8}]}])");
        SettingsStore::setValue("LumitagWidget/radioButton_AutoAnnotateOnEmpty", false);
        SettingsStore::setValue("LumitagWidget/radioButton_AutoAnnotateAlways", false);
        SettingsStore::setValue("LumitagWidget/radioButton_AutoAnnotateNever", true);
    }

    void writeAnnotations(const QString& relative, const QByteArray& text)
    {
        ASSERT_TRUE(writeFileAtomically(rootPath(relative), text, FileMode::Binary).ok);
        QFile file(rootPath(relative));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-60), QFileDevice::FileModificationTime));
    }

    // Opens a with the image list read.
    void openFolder()
    {
        open();
        ASSERT_TRUE(panel->folderImageList().waitForReading(30000));
        child<QGroupBox>(*panel, "groupBox_Proc_QuickSegmentation")->setChecked(false);
    }

    // A review key, then the image it opens.
    void reviewKey(int keyCode, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        key(keyCode, modifiers);
        ASSERT_TRUE(panel->waitForImage(30000));
    }

    QString current() const { return QFileInfo(panel->currentImagePath()).fileName(); }

    ReviewState recorded(const QString& annotationFile) const
    {
        ReviewLog log(rootPath("set"));
        EXPECT_TRUE(log.load().ok());
        return log.stateOf(annotationFile);
    }

    QString listState(const QString& image) const
    {
        const ImageList& list = panel->folderImageList();
        const int row = list.model()->tableRowOf(list.rows().indexOf(rootPath("set/" + image)));
        return list.model()->index(row, ImageListModel::StateColumn).data().toString();
    }
};

} // namespace

TEST_F(PanelReviewTest, RMarksSavesAndMovesOnUntilEveryImageIsReviewed)
{
    openFolder();
    EXPECT_EQ(panel->status().reviewText(), "Reviewed 0 of 3");
    ASSERT_EQ(current(), "a.png");

    // a as its file holds it: marked without a write, then b opens.
    const QByteArray aBefore = [&] {
        QFile file(rootPath("set/a.anns.json"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    reviewKey(Qt::Key_R);
    EXPECT_EQ(current(), "b.png");
    EXPECT_EQ(recorded("a.anns.json"), ReviewState::Reviewed);
    EXPECT_EQ(panel->status().reviewText(), "Reviewed 1 of 3");
    EXPECT_EQ(listState("a.png"), "reviewed");
    QFile aAfter(rootPath("set/a.anns.json"));
    ASSERT_TRUE(aAfter.open(QIODevice::ReadOnly));
    EXPECT_EQ(aAfter.readAll(), aBefore);

    // An edit on b shows in the list; R writes it before marking.
    mouseMove(0.2f, 0.2f);
    mouseClick(0.2f, 0.2f);
    EXPECT_EQ(listState("b.png"), "unsaved edits");
    reviewKey(Qt::Key_R);
    EXPECT_EQ(current(), "c.png");
    const AnnotationFileRead b = readAnnotationFile(rootPath("set/b.anns.json"));
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.annotations.size(), 2u);
    EXPECT_EQ(recorded("b.anns.json"), ReviewState::Reviewed);
    EXPECT_EQ(listState("b.png"), "reviewed");

    // c has no file: an empty one is written (nothing on it is the answer).
    key(Qt::Key_R);
    EXPECT_FALSE(panel->imageLoading());
    EXPECT_EQ(current(), "c.png");
    EXPECT_TRUE(QFileInfo(rootPath("set/c.anns.json")).isFile());
    EXPECT_EQ(recorded("c.anns.json"), ReviewState::Reviewed);
    EXPECT_EQ(panel->status().reviewText(), "Reviewed 3 of 3");
    EXPECT_EQ(panel->status().noteText(), "Every image of the list is reviewed");
    key(Qt::Key_BracketRight);
    EXPECT_FALSE(panel->imageLoading());
    EXPECT_EQ(panel->status().noteText(), "Every other image of the list is reviewed");
}

TEST_F(PanelReviewTest, BracketsMoveBetweenTheImagesNotReviewedOfTheShownList)
{
    openFolder();
    ASSERT_TRUE(panel->folderImageList().markReviewed(rootPath("set/b.png")).ok());
    reviewKey(Qt::Key_BracketRight);
    EXPECT_EQ(current(), "c.png"); // over the reviewed b
    reviewKey(Qt::Key_BracketLeft);
    EXPECT_EQ(current(), "a.png");
    reviewKey(Qt::Key_BracketLeft);
    EXPECT_EQ(current(), "c.png"); // around
    // Nothing is marked by moving.
    EXPECT_EQ(recorded("a.anns.json"), ReviewState::Annotated);

    // The keys act from the image list too, and Enter there opens its row.
    QTableView* table = panel->imageListPanel()->table();
    const QModelIndex first = panel->folderImageList().model()->index(0, 0);
    table->setCurrentIndex(first);
    key(Qt::Key_Return, Qt::NoModifier, table);
    ASSERT_TRUE(panel->waitForImage(30000));
    EXPECT_EQ(current(), "a.png");
    key(Qt::Key_BracketRight, Qt::NoModifier, table);
    ASSERT_TRUE(panel->waitForImage(30000));
    EXPECT_EQ(current(), "c.png");
}

TEST_F(PanelReviewTest, NothingIsMarkedWhenTheSaveIsRefusedOrFails)
{
    openFolder();
    mouseMove(0.2f, 0.2f);
    mouseClick(0.2f, 0.2f);
    // Another program changed a's file meanwhile: the question comes, and
    // Cancel keeps everything as it was.
    writeAnnotations("set/a.anns.json", R"([])");
    {
        ScriptedDialogs dialogs;
        dialogs.answerMessage(QMessageBox::Cancel);
        key(Qt::Key_R);
        EXPECT_EQ(dialogs.shown().size(), 1u);
    }
    EXPECT_FALSE(panel->imageLoading());
    EXPECT_EQ(current(), "a.png");
    EXPECT_EQ(recorded("a.anns.json"), ReviewState::Annotated);
    // Discard takes the file as it is now; the person has not seen it yet.
    {
        ScriptedDialogs dialogs;
        dialogs.answerMessage(QMessageBox::Discard);
        key(Qt::Key_R);
    }
    EXPECT_EQ(current(), "a.png");
    EXPECT_EQ(recorded("a.anns.json"), ReviewState::Annotated);
    EXPECT_EQ(view().annotations.size(), 0u);

    // A write that fails: on c (no file yet) a folder stands where the file goes.
    reviewKey(Qt::Key_BracketLeft);
    ASSERT_EQ(current(), "c.png");
    ASSERT_TRUE(QDir().mkpath(rootPath("set/c.anns.json")));
    {
        ScriptedDialogs dialogs;
        dialogs.answerMessage(QMessageBox::Ok);
        key(Qt::Key_R);
        ASSERT_EQ(dialogs.shown().size(), 1u);
        EXPECT_TRUE(dialogs.shown()[0].text.startsWith("Could not save annotations file"));
    }
    EXPECT_FALSE(panel->imageLoading());
    EXPECT_EQ(current(), "c.png");
    EXPECT_EQ(panel->status().reviewText(), "Reviewed 0 of 3");
    ASSERT_TRUE(QDir(rootPath("set/c.anns.json")).removeRecursively());
}

TEST_F(PanelReviewTest, LabelsAndTheFloorChangeOnlyTheView)
{
    openFolder();
    ASSERT_FALSE(panel->confidenceLabelsShown());
    key(Qt::Key_L);
    EXPECT_TRUE(panel->confidenceLabelsShown());
    EXPECT_TRUE(view().confidenceLabels);
    EXPECT_TRUE(SettingsStore::value(SettingsKeys::ConfidenceLabelsShown).toBool());
    key(Qt::Key_L);
    EXPECT_FALSE(panel->confidenceLabelsShown());

    // The floor hides the car at 0.3: the mouse over it selects the person.
    panel->setConfidenceFloor(0.5);
    EXPECT_DOUBLE_EQ(SettingsStore::value(SettingsKeys::ConfidenceFloor).toDouble(), 0.5);
    mouseMove(0.25f, 0.5f);
    EXPECT_FLOAT_EQ(view().selectedRect.x_c, 0.75f);
    EXPECT_EQ(view().annotations.size(), 2u);
    EXPECT_TRUE(panel->imagesWithUnsavedEdits().isEmpty());

    // Ctrl+Shift+Del removes it, one undo step brings it back.
    key(Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(view().annotations.size(), 1u);
    EXPECT_FLOAT_EQ(view().annotations[0].rect.x_c, 0.75f);
    EXPECT_EQ(panel->status().noteText(), "Removed 1 annotation below the confidence floor");
    EXPECT_EQ(listState("a.png"), "unsaved edits");
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view().annotations.size(), 2u);
    EXPECT_TRUE(panel->imagesWithUnsavedEdits().isEmpty());

    // Without a floor nothing is hidden or removed.
    panel->setConfidenceFloor(0.0);
    mouseMove(0.25f, 0.5f);
    EXPECT_FLOAT_EQ(view().selectedRect.x_c, 0.25f);
    key(Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(view().annotations.size(), 2u);
}

TEST_F(PanelReviewTest, TheLabelsAndTheFloorComeBackWithTheSettings)
{
    SettingsStore::setValue(SettingsKeys::ConfidenceLabelsShown, true);
    SettingsStore::setValue(SettingsKeys::ConfidenceFloor, 0.4);
    openFolder();
    EXPECT_TRUE(view().confidenceLabels);
    EXPECT_FLOAT_EQ(view().confidenceFloor, 0.4f);
}
