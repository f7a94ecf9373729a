// The status bar's account of the panel: the image, its position, its
// annotations and whether they are saved, the note after every write and the
// failure after every box, each until the next action.
#include "PanelInputFixture.h"

#include "app/MainWindow.h"
#include "app/MainWindowUi.h"
#include "app/StatusBarView.h"
#include "editor/StatusSummary.h"
#include "widget_support/ScriptedDialogs.h"

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>

#include <opencv2/imgcodecs.hpp>

#include <cmath>

namespace {

class PanelStatusTest : public PanelInputTest {
protected:
    void SetUp() override
    {
        PanelInputTest::SetUp();
        for (const char* name : { "a.png", "b.png", "c.png" })
            writeImage(rootPath(QString("set/") + name));
    }
    QString statusText() const { return panel->status().text(); }
};

} // namespace

TEST_F(PanelStatusTest, EditsSavesAndTheNextActionShowInTheStatus)
{
    open();
    EXPECT_EQ(statusText(), "a.png | 1 of 3 | No annotations");
    child<QGroupBox>(*panel, "groupBox_Proc_QuickSegmentation")->setChecked(false);
    mouseMove(0.5f, 0.5f);
    mouseClick(0.5f, 0.5f);
    EXPECT_EQ(statusText(), "a.png | 1 of 3 | 1 annotation | Unsaved");

    key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(statusText(), "Saved a.anns.json | a.png | 1 of 3 | 1 annotation");
    mouseMove(0.3f, 0.3f); // a move is no action
    EXPECT_EQ(panel->status().noteText(), "Saved a.anns.json");
    mouseClick(0.2f, 0.2f);
    EXPECT_EQ(statusText(), "a.png | 1 of 3 | 2 annotations | Unsaved");

    // Leaving under "Always" writes, and says so on the next image.
    choose("radioButton_AlwaysOverwriteAnnotations");
    key(Qt::Key_PageDown);
    EXPECT_EQ(statusText(), "Saved a.anns.json | b.png | 2 of 3 | No annotations");
    key(Qt::Key_PageUp);
    EXPECT_EQ(statusText(), "a.png | 1 of 3 | 2 annotations");
    child<QPushButton>(*panel, "pushButton_ClearCurrentAnnotations")->click();
    EXPECT_EQ(statusText(), "a.png | 1 of 3 | No annotations | Unsaved");
    child<QPushButton>(*panel, "pushButton_RevertCurrentAnnotations")->click();
    EXPECT_EQ(statusText(), "a.png | 1 of 3 | 2 annotations");
    choose("radioButton_NeverOverwriteAnnotations");
}

TEST_F(PanelStatusTest, FailureShownInABoxStaysUntilTheNextAction)
{
    open();
    choose("radioButton_AlwaysOverwriteAnnotations");
    ASSERT_TRUE(QDir().mkpath(rootPath("set/a.anns.json"))); // a folder in the file's place
    mouseMove(0.5f, 0.5f);
    mouseClick(0.5f, 0.5f);
    ScriptedDialogs dialogs;
    dialogs.answerMessage(QMessageBox::Ok);
    key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_TRUE(panel->status().noteIsFailure());
    EXPECT_EQ(panel->status().noteText(), dialogs.shown()[0].text.simplified());
    EXPECT_TRUE(panel->status().noteText().startsWith("Could not save annotations file: "));
    keyUp(Qt::Key_S); // a release is no new action
    EXPECT_TRUE(panel->status().noteIsFailure());
    key(Qt::Key_Shift);
    EXPECT_EQ(panel->status().noteText(), "");
    EXPECT_EQ(panel->status().unsavedText(), "Unsaved");
    QDir(rootPath("set/a.anns.json")).removeRecursively();
    choose("radioButton_NeverOverwriteAnnotations");
}

TEST_F(PanelStatusTest, TheExitQuestionsWriteIsAnnounced)
{
    open();
    choose("radioButton_AskOverwrite");
    mouseMove(0.5f, 0.5f);
    mouseClick(0.5f, 0.5f);
    QStringList announced;
    // unique_ptr::reset forgets the panel before deleting it: keep our own pointer.
    const LumitagWidget* closing = panel.get();
    QObject::connect(panel.get(), &LumitagWidget::statusChanged,
        [closing, &announced] { announced << closing->status().noteText(); });
    ScriptedDialogs dialogs;
    dialogs.answerMessage(QMessageBox::Yes);
    panel.reset();
    EXPECT_TRUE(announced.contains("Saved a.anns.json")) << announced.join(";").toStdString();
    EXPECT_TRUE(QFile::exists(rootPath("set/a.anns.json")));
}

TEST_F(PanelStatusTest, MainWindowShowsTheSummaryInPermanentLabels)
{
    SettingsStore::setValue("DefaultImageFilePath", rootPath("set/b.png"));
    MainWindow window;
    ASSERT_TRUE(window.ui().lumitagWidget->waitForImage(30000));
    const auto label = [&window](const char* name) {
        auto* found = window.statusBar()->findChild<QLabel*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found ? found->text() : QString("<missing>");
    };
    EXPECT_EQ(label("statusLabel_Image"), "b.png");
    EXPECT_EQ(label("statusLabel_Position"), "2 of 3");
    EXPECT_EQ(label("statusLabel_Annotations"), "No annotations");
    EXPECT_EQ(label("statusLabel_Note"), "");
    LumitagWidget& panel = *window.ui().lumitagWidget;
    // A save waits for the image's auto-annotation: it ends first here.
    ASSERT_TRUE(panel.waitForModels(60000));
    ScriptedDialogs dialogs;
    panel.saveAnnotations();
    // Written on a thread of its own; the status bar says so meanwhile.
    EXPECT_EQ(label("statusLabel_Note"), "Saving b.anns.json…");
    panel.finishSaving();
    EXPECT_EQ(label("statusLabel_Note"), "Saved b.anns.json");
    // A temporary message (a menu tip, the detector's layout) hides none of it.
    window.statusBar()->showMessage("a menu tip");
    EXPECT_FALSE(window.statusBar()->findChild<QLabel*>("statusLabel_Note")->isHidden());
    EXPECT_FALSE(window.statusBar()->findChild<QLabel*>("statusLabel_Unsaved")->isVisibleTo(&window));
    // A long failure does not make the window wider than it was.
    const int minimumWidth = window.minimumSizeHint().width();
    panel.status().noteFailure(QString(4000, 'x'));
    emit panel.statusChanged();
    EXPECT_EQ(label("statusLabel_Note"), QString(4000, 'x'));
    EXPECT_LE(window.minimumSizeHint().width(), minimumWidth);
}

TEST_F(PanelStatusTest, TheZoomShowsInPercentAndCtrlZeroShowsOneToOne)
{
    // An image larger than the view: fitted, it is shown smaller than 1:1.
    const QString large = rootPath("set/large.png");
    ASSERT_TRUE(
        cv::imwrite(QFile::encodeName(large).toStdString(), cv::Mat(1800, 2400, CV_8UC3, cv::Scalar(90, 60, 30))));
    open(large);
    // The status follows the view when it renders (here: a mouse move).
    mouseMove(0.25f, 0.5f);
    const int fitPercent = view().zoomPercent();
    ASSERT_LT(fitPercent, 100);
    EXPECT_NEAR(fitPercent, 100.0 * view().displayedCols() / view().sourceImage().cols, 1.0);
    EXPECT_EQ(panel->status().zoomText(), QString("Zoom %1%").arg(fitPercent));
    // One screen pixel of the fitted image's cut side at fit is this many at 1:1.
    const double cut = 2400.0 / view().displayedCols() + 1.0;

    key(Qt::Key_0, Qt::ControlModifier);
    // Exact along the side that fills the view at fit; the other side was
    // cut to whole pixels there and is off by at most that cut times the zoom.
    EXPECT_TRUE(view().displayedCols() == 2400 || view().displayedRows() == 1800);
    EXPECT_NEAR(view().displayedCols(), 2400, cut);
    EXPECT_NEAR(view().displayedRows(), 1800, cut);
    EXPECT_EQ(panel->status().zoomText(), "Zoom 100%");
    key(Qt::Key_F);
    EXPECT_EQ(panel->status().zoomText(), QString("Zoom %1%").arg(fitPercent));
}

TEST_F(PanelStatusTest, TheStatusNamesTheOutlineModeAndQAsksAboutAHandMadeOutline)
{
    open();
    child<QGroupBox>(*panel, "groupBox_Proc_QuickSegmentation")->setChecked(false);
    // A polygon drawn by hand: P, three clicks, Enter.
    mouseMove(0.5f, 0.5f);
    key(Qt::Key_P);
    EXPECT_EQ(panel->status().modeText(), "Polygon drawing");
    mouseClick(0.2f, 0.2f);
    mouseClick(0.4f, 0.2f);
    mouseClick(0.3f, 0.4f);
    key(Qt::Key_Return);
    EXPECT_EQ(statusText(), "a.png | 1 of 3 | 1 annotation | Unsaved");
    key(Qt::Key_Escape);
    EXPECT_EQ(panel->status().modeText(), "");
    mouseMove(0.3f, 0.3f);
    key(Qt::Key_B);
    EXPECT_EQ(panel->status().modeText(), "Brush 8 px");
    key(Qt::Key_Escape);
    // Q on it asks through the dialog seam, even with "Quick Segmentation"
    // checked and no models loaded; No keeps the outline.
    child<QGroupBox>(*panel, "groupBox_Proc_QuickSegmentation")->setChecked(true);
    ScriptedDialogs dialogs;
    dialogs.answerMessage(QMessageBox::No);
    key(Qt::Key_Q);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].title, "Replace Outline");
    ASSERT_EQ(view().annotations.size(), 1u);
    EXPECT_EQ(view().annotations.front().contours.size(), 1u);
    EXPECT_EQ(view().annotations.front().contours.front().size(), 3u);
}
