#include "app/MainWindow.h"
#include "annotation/DataRoot.h"
#include "annotation/SettingsStore.h"
#include "app/DarkTheme.h"
#include "app/HelpBox.h"
#include "app/LumitagWidget.h"
#include "app/MainWindowUi.h"
#include "app/Startup.h"
#include "editor/ClassList.h"
#include "editor/ImageAnnotationWidget.h"
#include "widget_support/RecordingDesktop.h"
#include "widget_support/ScriptedDialogs.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStyle>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

TEST(MainWindowSizes, ScaleWithTiesToEven)
{
    struct Case {
        double scale;
        int window[2];
        int columns[2];
        int tree[3];
    };
    const Case cases[] = {
        { 1.0, { 1600, 800 }, { 260, 500 }, { 230, 60, 75 } },
        { 1.5, { 2400, 1200 }, { 390, 750 }, { 345, 90, 112 } }, // 112.5 goes to the even neighbour
        { 1.25, { 2000, 1000 }, { 325, 625 }, { 288, 75, 94 } }, // 287.5 -> 288, 93.75 -> 94
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        MainWindowUi ui;
        ui.setScale(c.scale);
        EXPECT_EQ(ui.windowWidth, c.window[0]);
        EXPECT_EQ(ui.windowHeight, c.window[1]);
        EXPECT_EQ(ui.leftColumnWidth, c.columns[0]);
        EXPECT_EQ(ui.rightColumnWidth, c.columns[1]);
        EXPECT_EQ(ui.treeColumn0Width, c.tree[0]);
        EXPECT_EQ(ui.treeColumn1Width, c.tree[1]);
        EXPECT_EQ(ui.treeColumn2Width, c.tree[2]);
    }
}

TEST(MainWindowSizes, WindowNeverLargerThanTheAvailableAreaColumnNeverNarrowerThanItsContent)
{
    struct Case {
        QSize designed, available, frame, expected;
    };
    const Case cases[] = {
        { { 1600, 800 }, { 1366, 768 }, { 0, 0 }, { 1366, 768 } },
        { { 1600, 800 }, { 1366, 740 }, { 2, 30 }, { 1364, 710 } }, // a window manager's frame
        { { 1600, 800 }, { 1920, 1050 }, { 2, 30 }, { 1600, 800 } },
        { { 2400, 1200 }, { 1920, 1080 }, { 0, 0 }, { 1920, 1080 } }, // a scale of 1.5
        { { 1600, 800 }, { 0, 0 }, { 0, 0 }, { 1600, 800 } }, // no screen known
        { { 1600, 800 }, { 1366, 768 }, { -1, -1 }, { 1366, 768 } }, // a frame not known yet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.available.width() << "x" << c.available.height());
        EXPECT_EQ(initialWindowSize(c.designed, c.available, c.frame), c.expected);
    }
    EXPECT_EQ(leftColumnWidthFor(260, 306), 306);
    EXPECT_EQ(leftColumnWidthFor(390, 306), 390);
}

TEST(MainWindowSizes, LogoLabelKeepsProportion)
{
    EXPECT_EQ(logoLabelSize(260, 600, 200), std::make_pair(210, 70));
    EXPECT_EQ(logoLabelSize(390, 600, 200), std::make_pair(340, 113)); // 113.33
    EXPECT_EQ(logoLabelSize(260, 0, 0), std::make_pair(210, 0)); // a missing picture
}

namespace {

// The panel loads its default models and image from the data root: the
// shipped one has them all, so no dialog comes up.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override { setDataRoot(QString(LUMITAG_SOURCE_DIR) + "/data"); }
    void TearDown() override { setDataRoot(QString()); }
};

} // namespace

TEST_F(MainWindowTest, BuildsAtDisplayScaleWithPanelLogoAndMenus)
{
    MainWindow window;
    const MainWindowUi& ui = window.ui();
    EXPECT_EQ(window.objectName(), "MainWindow");
    EXPECT_EQ(window.windowTitle(), "Vantor Lumitag");
    EXPECT_FALSE(window.windowIcon().isNull());
    EXPECT_DOUBLE_EQ(window.displayScale(), ui.scale);
    // The designed size, within what the screen offers (the offscreen screen is small).
    const QSize designed(ui.windowWidth, ui.windowHeight);
    EXPECT_EQ(window.size(), initialWindowSize(designed, window.screen()->availableGeometry().size(), {}));
    // The column is at least as wide as designed, and as its content needs.
    auto* contents = ui.lumitagWidget->findChild<QWidget*>("scrollAreaWidgetContents");
    ASSERT_NE(contents, nullptr);
    EXPECT_GE(ui.leftColumnWidth, scaledSize(260, ui.scale));
    EXPECT_GT(ui.leftColumnWidth, contents->sizeHint().width());
    ASSERT_NE(ui.lumitagWidget, nullptr);
    EXPECT_EQ(ui.tabWidget->count(), 1);
    EXPECT_EQ(ui.tabWidget->tabText(0), "Lumitag");
    EXPECT_EQ(ui.lumitagWidget->findChild<QWidget*>("Frame_Left")->width(), ui.leftColumnWidth);
    EXPECT_EQ(ui.lumitagWidget->findChild<QWidget*>("Frame_Right")->width(), ui.rightColumnWidth);
    auto* tree = ui.lumitagWidget->findChild<QTreeView*>("treeView_DataDir");
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->columnWidth(2), ui.treeColumn2Width);
    auto* logoLayout = ui.lumitagWidget->findChild<QLayout*>("Layout_VantorLogo");
    ASSERT_NE(logoLayout, nullptr);
    ASSERT_GE(logoLayout->count(), 1);
    auto* logo = qobject_cast<QLabel*>(logoLayout->itemAt(logoLayout->count() - 1)->widget());
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->size(), QSize(ui.leftColumnWidth - 50, logoLabelSize(ui.leftColumnWidth, 600, 200).second));

    QStringList menus;
    for (QAction* action : window.menuBar()->actions())
        menus << action->text();
    EXPECT_EQ(menus, (QStringList { "&File", "&View", "V&ideo", "&Help" }));
}

// The Video menu's options reach the panel and are kept in the settings for
// the next start.
TEST_F(MainWindowTest, VideoOptionsReachThePanelAndAreKept)
{
    {
        MainWindow window;
        auto* trackIds = window.findChild<QAction*>("action_TrackIds");
        auto* keepPrevious = window.findChild<QAction*>("action_KeepPreviousAnnotations");
        ASSERT_NE(trackIds, nullptr);
        ASSERT_NE(keepPrevious, nullptr);
        EXPECT_TRUE(trackIds->isCheckable());
        EXPECT_FALSE(trackIds->isChecked());
        EXPECT_FALSE(window.ui().lumitagWidget->trackIdsEnabled());
        trackIds->setChecked(true);
        EXPECT_TRUE(window.ui().lumitagWidget->trackIdsEnabled());
        EXPECT_FALSE(window.ui().lumitagWidget->keepPreviousAnnotations());
        keepPrevious->setChecked(true);
        EXPECT_TRUE(window.ui().lumitagWidget->keepPreviousAnnotations());
        keepPrevious->setChecked(false);
        EXPECT_FALSE(window.ui().lumitagWidget->keepPreviousAnnotations());
    }
    MainWindow again;
    EXPECT_TRUE(again.findChild<QAction*>("action_TrackIds")->isChecked());
    EXPECT_TRUE(again.ui().lumitagWidget->trackIdsEnabled());
    EXPECT_FALSE(again.findChild<QAction*>("action_KeepPreviousAnnotations")->isChecked());
}

TEST_F(MainWindowTest, HelpKeyShowsBasicControlsTextFromPanelLabel)
{
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ScriptedDialogs dialogs;
    QString shownText;
    int textWidth = -1;
    dialogs.answerExec([&](QDialog* dialog) {
        auto* box = qobject_cast<HelpBox*>(dialog);
        if (box) {
            shownText = box->text();
            textWidth = box->textLabel()->width();
        }
        return int(QDialog::Accepted);
    });
    window.activateWindow();
    QTest::keyClick(&window, Qt::Key_F1);
    const auto* label = window.ui().lumitagWidget->findChild<QLabel*>("label_Tooltip_BasicControls");
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(label->toolTip().isEmpty());
    EXPECT_EQ(shownText, label->toolTip());
    // The box is at least the readable width of 500 at 96 dpi.
    EXPECT_GE(textWidth, int(500 * window.displayScale()));
    EXPECT_TRUE(dialogs.allAnswersUsed());
}

// The key table is taller than a laptop screen: its box fits the screen with
// the OK button on it, and the table scrolls inside the box.
TEST_F(MainWindowTest, HotkeysBoxFitsTheScreenAndScrolls)
{
    MainWindow window;
    const auto* hotkeys = window.ui().lumitagWidget->findChild<QLabel*>("label_Tooltip_Hotkeys");
    ASSERT_NE(hotkeys, nullptr);
    struct Case {
        QRect available;
        bool scrolls;
    };
    const Case cases[] = {
        { QRect(0, 0, 1366, 740), true }, { QRect(0, 0, 1366, 400), true },
        { QRect(), false }, // no screen known: the whole text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.available.height());
        HelpBox box(hotkeys->toolTip(), 500, c.available);
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        if (!c.available.isEmpty()) {
            EXPECT_LE(box.frameGeometry().height(), c.available.height());
        }
        EXPECT_EQ(box.scrollArea()->verticalScrollBar()->isVisible(), c.scrolls);
        EXPECT_GT(box.textLabel()->height(), c.scrolls ? box.scrollArea()->viewport()->height() : 0);
        auto* ok = box.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        ASSERT_NE(ok, nullptr);
        EXPECT_TRUE(ok->isVisible());
        EXPECT_LE(ok->mapTo(&box, QPoint(0, ok->height())).y(), box.height());
        box.close();
    }
}

TEST(HelpBoxSize, TheTextAreaFitsTheRoomAndScrollsWhenTaller)
{
    struct Case {
        QSize text, available, chrome;
        QSize expected;
    };
    const Case cases[] = {
        { { 500, 300 }, { 1366, 740 }, { 40, 100 }, { 500, 300 } }, // fits: as it is
        { { 500, 1250 }, { 1366, 740 }, { 40, 100 }, { 516, 640 } }, // taller: scrolls, room for the bar
        { { 500, 1250 }, { 1920, 1040 }, { 40, 100 }, { 516, 940 } },
        { { 900, 1250 }, { 600, 400 }, { 40, 100 }, { 560, 300 } }, // narrow screen: no wider than it
        { { 500, 1250 }, {}, { 40, 100 }, { 500, 1250 } }, // no screen known
        { { 500, 1250 }, { 100, 50 }, { 40, 100 }, { 60, 1 } }, // absurdly small: still a size
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.available.height());
        EXPECT_EQ(helpTextAreaSize(c.text, c.available, c.chrome, 16), c.expected);
    }
}

TEST_F(MainWindowTest, AboutBoxAndSettingsOpener)
{
    MainWindow window;
    ScriptedDialogs dialogs;
    QString title;
    QString rich;
    dialogs.answerExec([&](QDialog* dialog) {
        title = dialog->windowTitle();
        if (auto* label = dialog->findChild<QLabel*>("label_AboutTitle"))
            rich = label->text();
        return int(QDialog::Accepted);
    });
    window.showAbout();
    EXPECT_EQ(title, "About Vantor");
    EXPECT_TRUE(rich.contains("Lumitag&trade; Version 1.0.0")) << rich.toStdString();

    RecordingDesktop desktop;
    window.openSettingsFile();
    ASSERT_EQ(desktop.opened.size(), 1);
    EXPECT_TRUE(desktop.opened.first().isLocalFile());
    EXPECT_EQ(desktop.opened.first().toLocalFile(), SettingsStore::defaultFilePath());
    const QString where = QDir::toNativeSeparators(SettingsStore::defaultFilePath());
    EXPECT_EQ(window.ui().lumitagWidget->status().noteText(), "Settings file: " + where);

    // A desktop with no program for the file: the user is told where it is.
    desktop.accept = false;
    dialogs.answerMessage(QMessageBox::Ok);
    window.openSettingsFile();
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.shown()[1].text,
        "No program of the desktop opens the settings file. It is " + where + "; open it with a text editor.");
    EXPECT_TRUE(window.ui().lumitagWidget->status().noteIsFailure());
}

TEST_F(MainWindowTest, TabBeforeExitWrittenAtExitAndHonoured)
{
    {
        MainWindow window;
    }
    EXPECT_EQ(SettingsStore::value("TabBeforeExit").toString(), "LumitagWidget");

    // A name that is no descendant selects the first tab.
    SettingsStore::setValue("TabBeforeExit", "NoSuchPage");
    MainWindow window;
    EXPECT_EQ(window.ui().tabWidget->currentIndex(), 0);
}

TEST(Startup, ThemeSettingWrittenBackAndHonoured)
{
    QStyle* const before = QApplication::style();
    const QString styleBefore = before->objectName();
    const QPalette paletteBefore = QApplication::palette();

    SettingsStore::setValue("DarkTheme", "false");
    EXPECT_FALSE(applyThemeFromSettings());
    EXPECT_EQ(QApplication::style()->objectName(), styleBefore);
    EXPECT_EQ(SettingsStore::value("DarkTheme").toString(), "false");

    SettingsStore::setValue("DarkTheme", ""); // empty counts as absent
    EXPECT_TRUE(applyThemeFromSettings());
    EXPECT_EQ(SettingsStore::value("DarkTheme").toString(), "true");
    EXPECT_EQ(QApplication::style()->objectName(), "fusion");
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(45, 45, 45));
    EXPECT_EQ(QApplication::palette().color(QPalette::Disabled, QPalette::Text), QColor(127, 127, 127));
    EXPECT_EQ(QApplication::palette().color(QPalette::Active, QPalette::HighlightedText), QColor(Qt::black));
    applyDarkStyleSheet();
    EXPECT_EQ(qApp->styleSheet(), darkStyleSheet());

    qApp->setStyleSheet(QString());
    QApplication::setPalette(paletteBefore);
}

// Start-up reads the settings file once and rewrites it at most a few times,
// however many keys it reads and writes back; an event that changes settings
// has them on disk when it has been handled, written once.
TEST_F(MainWindowTest, StartUpAndOneActionRewriteTheSettingsFileOnce)
{
    const SettingsStore::FileOperations before = SettingsStore::fileOperations();
    {
        // As the program starts: theme, data root, window and panel in one step.
        const SettingsStore::WriteGroup startUp;
        (void)applyThemeFromSettings();
        SettingsStore::setValue("DataRoot", dataRoot());
        MainWindow window;
        window.showNormal();
    }
    const SettingsStore::FileOperations after = SettingsStore::fileOperations();
    EXPECT_LE(after.rewrites - before.rewrites, 3) << "start-up and shut-down of the window";
    EXPECT_LE(after.reads - before.reads, 1);

    // A user action: an event whose handler writes three keys.
    class WritesSettings final : public QObject {
    public:
        bool event(QEvent* event) override
        {
            if (event->type() != QEvent::User)
                return QObject::event(event);
            for (const char* key : { "A", "B", "C" })
                SettingsStore::setValue(key, key);
            QFile file(SettingsStore::defaultFilePath());
            fileDuringAction = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            return true;
        }
        QByteArray fileDuringAction;
    } target;
    QEvent action(QEvent::User);
    QCoreApplication::sendEvent(&target, &action);
    EXPECT_FALSE(target.fileDuringAction.contains("C=C")) << "written while the action was still running";
    QFile file(SettingsStore::defaultFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // What a process started after a kill right now would read.
    const QByteArray onDisk = file.readAll();
    EXPECT_TRUE(onDisk.contains("A=A") && onDisk.contains("B=B") && onDisk.contains("C=C")) << onDisk.toStdString();
    EXPECT_EQ(SettingsStore::fileOperations().rewrites - after.rewrites, 1);
}

TEST(MainWindowSizes, AFrameThatSticksOutIsMovedAndShrunkIntoTheAvailableArea)
{
    struct Case {
        QRect frame;
        QMargins margins;
        QRect available;
        QRect expected; // the client area
    };
    const QMargins title(1, 20, 1, 1);
    const Case cases[] = {
        // Fits: the client area as it is.
        { { 0, 0, 1200, 700 }, title, { 0, 0, 1366, 768 }, { 1, 20, 1198, 679 } },
        // A 1366 x 768 window put 20 px down by the window manager: moved up
        // and shrunk so that the status bar is on the screen.
        { { 0, 20, 1368, 789 }, title, { 0, 0, 1366, 768 }, { 1, 20, 1364, 747 } },
        // A panel at the top takes 30 px of the screen.
        { { 100, 10, 1000, 600 }, title, { 0, 30, 1366, 738 }, { 101, 50, 998, 579 } },
        // Off to the right and below: back inside.
        { { 900, 500, 800, 600 }, title, { 0, 0, 1366, 768 }, { 567, 188, 798, 579 } },
        // No window manager, no frame.
        { { 0, 0, 1366, 768 }, {}, { 0, 0, 1366, 768 }, { 0, 0, 1366, 768 } },
        // No screen known: left alone.
        { { 0, 20, 1368, 789 }, title, {}, { 1, 40, 1366, 768 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frame.x() << "," << c.frame.y());
        EXPECT_EQ(keptOnScreen(c.frame, c.margins, c.available), c.expected);
    }
}

// Size, place, maximised state, splitters and the side panels come back at
// the next start.
TEST_F(MainWindowTest, WindowLayoutIsRememberedBetweenRuns)
{
    QRect normal;
    {
        MainWindow window;
        window.showRestored();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.setGeometry(40, 50, 700, 500);
        QTRY_COMPARE(window.geometry(), QRect(40, 50, 700, 500));
        normal = window.geometry();
        window.activateWindow();
        QTest::keyClick(&window, Qt::Key_F9);
        EXPECT_FALSE(window.sidePanelsShown());
        EXPECT_TRUE(window.ui().lumitagWidget->findChild<QWidget*>("Frame_Left")->isHidden());
        EXPECT_TRUE(window.ui().lumitagWidget->findChild<QWidget*>("Frame_Right")->isHidden());
    }
    EXPECT_FALSE(SettingsStore::value("WindowGeometry").toByteArray().isEmpty());
    {
        MainWindow window;
        window.showRestored();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_EQ(window.geometry().size(), normal.size());
        EXPECT_FALSE(window.sidePanelsShown());
        window.activateWindow();
        QTest::keyClick(&window, Qt::Key_F9);
        EXPECT_TRUE(window.sidePanelsShown());
        window.showMaximized();
        QTRY_VERIFY(window.isMaximized());
    }
    MainWindow window;
    window.showRestored();
    QTRY_VERIFY(window.isMaximized());
    EXPECT_TRUE(window.sidePanelsShown());
}

// The View menu switches the theme while the program runs, the class rows
// included, and the next start follows it; brightness and contrast change
// the view only.
TEST_F(MainWindowTest, ViewMenuSwitchesThemeAndAdjustsTheViewOnly)
{
    const QPalette paletteBefore = QApplication::palette();
    MainWindow window;
    LumitagWidget& panel = *window.ui().lumitagWidget;
    panel.classModel()->clear();
    panel.classList().addListRow(*panel.classModel(), "person", classRowColour("person"), false, true, false);
    const auto rowBackground = [&] { return panel.classModel()->item(0)->background().color(); };
    auto* dark = window.findChild<QAction*>("action_DarkTheme");
    ASSERT_NE(dark, nullptr);

    window.setDarkTheme(true);
    EXPECT_TRUE(dark->isChecked());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(45, 45, 45));
    EXPECT_EQ(rowBackground(), QColor(95, 95, 95));

    dark->setChecked(false);
    EXPECT_EQ(SettingsStore::value("DarkTheme").toString(), "false");
    EXPECT_GT(QApplication::palette().color(QPalette::Window).lightness(), 128);
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
    // The rows are light now, and their names readable on them.
    EXPECT_GT(rowBackground().lightness(), 200);
    const QColor text = panel.classModel()->item(0)->foreground().color();
    EXPECT_GE(contrastRatio(text, rowBackground()), 4.5);
    // A row added afterwards is light too.
    panel.classList().addListRow(*panel.classModel(), "car", classRowColour("car"), false, true, false);
    EXPECT_GT(panel.classModel()->item(1)->background().color().lightness(), 200);

    dark->setChecked(true);
    EXPECT_EQ(SettingsStore::value("DarkTheme").toString(), "true");
    EXPECT_EQ(rowBackground(), QColor(95, 95, 95));

    // Brightness and contrast: the view shows them, the drawn picture and
    // the image stay.
    ScriptedDialogs dialogs;
    dialogs.answerExec([](QDialog* dialog) {
        dialog->findChild<QSlider*>("slider_Brightness")->setValue(30);
        dialog->findChild<QSlider*>("slider_Contrast")->setValue(150);
        return int(QDialog::Accepted);
    });
    window.adjustBrightnessAndContrast();
    const ViewAdjustment adjusted = panel.imageWidget()->viewAdjustment();
    EXPECT_EQ(adjusted.brightness, 30);
    EXPECT_EQ(adjusted.contrastPercent, 150);
    EXPECT_TRUE(dialogs.allAnswersUsed());

    qApp->setStyleSheet(QString());
    QApplication::setPalette(paletteBefore);
}
