// An image of the folder that cannot be decoded: shown as such in the view
// and the status bar, PgDown and PgUp step past it, nothing can be edited or
// saved on it, and Auto Annotate says why it does nothing.
#include "PanelInputFixture.h"

#include "annotation/AnnotationFile.h"
#include "editor/ImageAnnotationWidget.h"
#include "editor/StatusSummary.h"
#include "widget_support/ScriptedDialogs.h"

#include <QFile>
#include <QGroupBox>
#include <QPushButton>

namespace {

class PanelUnreadableTest : public PanelInputTest {
protected:
    void SetUp() override
    {
        PanelInputTest::SetUp();
        writeImage(rootPath("set/a.png"));
        writeText(rootPath("set/b.png"), "not an image at all");
        writeImage(rootPath("set/c.png"));
    }
};

} // namespace

TEST_F(PanelUnreadableTest, PageKeysStepPastItAndTheViewAndStatusSaySo)
{
    open();
    ScriptedDialogs dialogs; // no box for a file that does not decode
    child<QGroupBox>(*panel, "groupBox_Proc_QuickSegmentation")->setChecked(false);
    mouseMove(0.5f, 0.5f);
    mouseClick(0.5f, 0.5f);
    choose("radioButton_AlwaysOverwriteAnnotations");

    key(Qt::Key_PageDown);
    EXPECT_EQ(panel->status().text(), "Saved a.anns.json | Could not read b.png | 2 of 3");
    EXPECT_EQ(view().message(), "Could not read b.png");
    EXPECT_EQ(view().displayedCols(), 0);
    EXPECT_TRUE(view().annotations.empty());
    // Nothing to edit and nothing to save on it.
    mouseMove(0.5f, 0.5f);
    mouseClick(0.5f, 0.5f);
    EXPECT_TRUE(view().annotations.empty());
    key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(QFile::exists(rootPath("set/b.anns.json")));

    key(Qt::Key_PageDown);
    EXPECT_EQ(panel->currentImagePath(), rootPath("set/c.png"));
    EXPECT_EQ(panel->status().text(), "c.png | 3 of 3 | No annotations");
    EXPECT_GT(view().displayedCols(), 0);
    EXPECT_EQ(view().message(), "");

    key(Qt::Key_PageUp);
    EXPECT_EQ(panel->status().imageText(), "Could not read b.png");
    key(Qt::Key_PageUp);
    EXPECT_EQ(panel->currentImagePath(), rootPath("set/a.png"));
    EXPECT_EQ(panel->status().text(), "a.png | 1 of 3 | 1 annotation");
    EXPECT_EQ(view().annotations.size(), 1u);
    EXPECT_TRUE(dialogs.shown().empty());
    choose("radioButton_NeverOverwriteAnnotations");
}

TEST_F(PanelUnreadableTest, AutoAnnotateSaysWhyItDoesNothing)
{
    open();
    key(Qt::Key_PageDown);
    ASSERT_EQ(panel->status().imageText(), "Could not read b.png");
    ScriptedDialogs dialogs;
    dialogs.answerMessage(QMessageBox::Ok);
    child<QPushButton>(*panel, "pushButton_AutoAnnotateCurrent")->click();
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].icon, QMessageBox::Warning);
    EXPECT_EQ(dialogs.shown()[0].text, "Auto-annotation failed: could not read " + rootPath("set/b.png"));
    EXPECT_TRUE(view().annotations.empty());
}

TEST_F(PanelUnreadableTest, OpeningItDirectlyShowsItToo)
{
    open();
    panel->changeImage(rootPath("set/b.png"));
    EXPECT_EQ(panel->status().text(), "Could not read b.png | 2 of 3");
    EXPECT_EQ(view().message(), "Could not read b.png");
    key(Qt::Key_PageDown);
    EXPECT_EQ(panel->currentImagePath(), rootPath("set/c.png"));
}
