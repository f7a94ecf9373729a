// An image of the folder that cannot be decoded: shown as such in the view
// and the status bar, PgDown and PgUp step past it, nothing can be edited or
// saved on it, and Auto Annotate says why it does nothing.
#include "PanelInputFixture.h"

#include "annotation/AnnotationFile.h"
#include "annotation/ImageStream.h"
#include "editor/ImageAnnotationWidget.h"
#include "editor/StatusSummary.h"
#include "widget_support/ScriptedDialogs.h"

#include <QFile>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QPushButton>
#include <QTreeView>

#include <opencv2/imgcodecs.hpp>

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

// The working-directory list marks the file the view stands on, also when it
// could not be read.
TEST_F(PanelUnreadableTest, TheWorkingDirectoryListMarksTheUnreadableImage)
{
    open();
    auto* tree = child<QTreeView>(*panel, "treeView_WorkingDir");
    const auto marked = [&] { return panel->workingDirModel()->filePath(tree->currentIndex()); };
    EXPECT_EQ(marked(), rootPath("set/a.png"));
    key(Qt::Key_PageDown);
    ASSERT_EQ(panel->status().imageText(), "Could not read b.png");
    EXPECT_EQ(marked(), rootPath("set/b.png"));
    key(Qt::Key_PageDown);
    EXPECT_EQ(marked(), rootPath("set/c.png"));
}

// The list of the working directory and PgUp/PgDown follow one order: the
// file tree's rows, as the window's tree model sorts them, are the stream's
// names (digits by value, case aside, punctuation as the collation puts it).
TEST_F(PanelTest, WorkingDirectoryListAndPageKeysFollowOneOrder)
{
    Vantor::useNaturalFileOrder();
    const QStringList names = { "img10.png", "img2.png", "B1.png", "a1.png", "b2_gray8.jpg", "broken.jpg", "other.jpg",
        "_first.png", "Zebra.png", "zoo 3.png", "zoo 12.png", "x-1.png", "x_1.png", "x1.png" };
    for (const QString& name : names)
        writeImage(rootPath("order/" + name));
    QFileSystemModel model;
    model.setRootPath(rootPath("order"));
    const QModelIndex root = model.index(rootPath("order"));
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(root), names.size(), 20000);
    // The model sorts after it has listed the folder.
    model.sort(0, Qt::AscendingOrder);
    QStringList rows;
    for (int row = 0; row < model.rowCount(root); ++row)
        rows << model.index(row, 0, root).data().toString();
    EXPECT_EQ(rows, Vantor::listImageFiles(rootPath("order")));
    EXPECT_LT(rows.indexOf("img2.png"), rows.indexOf("img10.png"));
    EXPECT_LT(rows.indexOf("zoo 3.png"), rows.indexOf("zoo 12.png"));
}

// A JPEG cut off in its data is shown (the codec fills the rest grey), and
// the status bar says that the file is incomplete; a whole image does not.
TEST_F(PanelUnreadableTest, ACutOffJpegIsNamedIncompleteInTheStatusBar)
{
    cv::Mat picture(120, 160, CV_8UC3);
    cv::randu(picture, cv::Scalar::all(0), cv::Scalar::all(255));
    std::vector<uchar> bytes;
    ASSERT_TRUE(cv::imencode(".jpg", picture, bytes));
    writeText(rootPath("set/d.jpg"), QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size() / 2)));
    open(rootPath("set/d.jpg"));
    EXPECT_GT(view().displayedCols(), 0);
    EXPECT_EQ(panel->status().imageText(), "d.jpg (incomplete file: the picture is cut off)");
    key(Qt::Key_PageUp);
    EXPECT_EQ(panel->status().imageText(), "c.png");
}
