// Images whose names agree up to the first dot share one annotation file: the
// status bar names the others, a box explains it once per folder, and
// "Always" asks before writing a shared file whose annotations may be another
// image's.
#include "PanelInputFixture.h"

#include "annotation/AnnotationFile.h"
#include "editor/StatusSummary.h"
#include "widget_support/ScriptedDialogs.h"

#include <QGroupBox>

namespace {

class PanelSharedFileTest : public PanelInputTest {
protected:
    void SetUp() override
    {
        PanelInputTest::SetUp();
        for (const char* name : { "other.png", "shot.001.png", "shot.002.png", "shot.003.png" })
            writeImage(rootPath(QString("set/") + name));
    }

    void addBox(float x, float y)
    {
        child<QGroupBox>(*panel, "groupBox_Proc_QuickSegmentation")->setChecked(false);
        mouseMove(x, y);
        mouseClick(x, y);
    }
};

} // namespace

TEST_F(PanelSharedFileTest, StatusNamesTheOthersAndABoxExplainsOncePerFolder)
{
    ScriptedDialogs dialogs;
    dialogs.answerMessage(QMessageBox::Ok);
    open(rootPath("set/shot.001.png"));
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].icon, QMessageBox::Information);
    EXPECT_TRUE(dialogs.shown()[0].text.startsWith(
        "shot.001.png shares its annotation file shot.anns.json with shot.002.png, shot.003.png."))
        << dialogs.shown()[0].text.toStdString();
    EXPECT_EQ(panel->status().sharedText(), "Annotation file shared with shot.002.png, shot.003.png");

    key(Qt::Key_PageDown);
    EXPECT_EQ(panel->status().sharedText(), "Annotation file shared with shot.001.png, shot.003.png");
    key(Qt::Key_PageUp);
    key(Qt::Key_PageUp);
    EXPECT_EQ(panel->currentImagePath(), rootPath("set/other.png"));
    EXPECT_EQ(panel->status().sharedText(), "");
    EXPECT_EQ(dialogs.shown().size(), 1u); // explained once in this folder
}

TEST_F(PanelSharedFileTest, AlwaysAsksBeforeWritingAnotherImagesAnnotations)
{
    // Written before this run, from whichever of the images.
    Annotation earlier;
    earlier.rect = { 0.5f, 0.5f, 0.2f, 0.2f };
    ASSERT_TRUE(writeAnnotationFile(rootPath("set/shot.anns.json"), { earlier }, true).ok);
    ScriptedDialogs dialogs;
    dialogs.answerMessage(QMessageBox::Ok);
    open(rootPath("set/shot.002.png"));
    choose("radioButton_AlwaysOverwriteAnnotations");
    ASSERT_EQ(view().annotations.size(), 1u);
    addBox(0.2f, 0.2f);

    dialogs.answerMessage(QMessageBox::No);
    key(Qt::Key_PageDown);
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.shown()[1].icon, QMessageBox::Question);
    EXPECT_TRUE(dialogs.shown()[1].text.startsWith(
        "The annotation file shot.anns.json is shared with shot.001.png, shot.003.png"))
        << dialogs.shown()[1].text.toStdString();
    EXPECT_EQ(readAnnotationFile(rootPath("set/shot.anns.json")).annotations.size(), 1u); // untouched
    EXPECT_EQ(panel->currentImagePath(), rootPath("set/shot.003.png"));

    // Saved from this image, the file is this image's: "Always" writes it.
    key(Qt::Key_PageUp);
    addBox(0.2f, 0.2f);
    key(Qt::Key_S, Qt::ControlModifier);
    addBox(0.8f, 0.8f);
    key(Qt::Key_PageDown);
    EXPECT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(readAnnotationFile(rootPath("set/shot.anns.json")).annotations.size(), 3u);
    EXPECT_TRUE(dialogs.allAnswersUsed());
    choose("radioButton_NeverOverwriteAnnotations");
}
