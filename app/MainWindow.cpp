/*
 * Builds the main window around the annotation panel, which it places as the single page of a tab
 * widget, then sets the panel's column widths, adds the logo and menus, and connects the status
 * bar view to the panel's statusChanged signal. Most menu actions pass straight to panel methods
 * or to dialogs run through modalDialogs(). The View menu's check marks stay in step with the
 * panel through confidenceDisplayChanged and through the checked-state guards in setDarkTheme and
 * setSidePanelsShown. restoreLayout reads the window geometry, splitter states and side-panel
 * visibility from the settings, and the destructor writes them back along with the current tab.
 * After each show, keepOnScreen runs a few times to pull a framed window back inside the screen's
 * available area.
 */
#include "app/MainWindow.h"

#include "annotation/ProgramName.h"
#include "annotation/SettingsKeys.h"
#include "annotation/SettingsStore.h"
#include "app/DarkTheme.h"
#include "app/DesktopOpener.h"
#include "app/ExportDatasetDialog.h"
#include "app/HelpBox.h"
#include "app/ImportDatasetDialog.h"
#include "app/LogoLabel.h"
#include "app/LumitagWidget.h"
#include "app/MainWindowUi.h"
#include "app/ModalDialogs.h"
#include "app/StatusBarView.h"
#include "editor/ClassList.h"
#include "editor/ImageAnnotationWidget.h"
#include "view/ViewAdjustment.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <exception>
#include <iostream>

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent, Qt::WindowFlags())
{
    ui_ = new MainWindowUi;
    // The scale reaches the sizes object before setupUi reads its widths from it, and a copy is
    // kept for the boxes sized later (the help box and the brightness slider).
    ui_->setScale(::displayScale());
    displayScale_ = ::displayScale();
    // Must come before createMenus and setupStatusBar, which reach ui_->lumitagWidget, and setupUi
    // is what creates it.
    setupUi();
    setObjectName("MainWindow");
    setWindowTitle("Vantor Lumitag");
    setWindowIcon(QIcon(":images/Vantor-Icon.ico"));
    createMenus();
    setupStatusBar();
    // Last: the menus and the status bar are part of the window's size.
    fitToScreen();
    // A remembered geometry that Qt accepts replaces the fitted size; with none, or a rejected
    // one, the window keeps the size fitToScreen gave it.
    restoreLayout();
}

void MainWindow::setupStatusBar()
{
    statusView_ = new StatusBarView(statusBar());
    LumitagWidget* panel = ui_->lumitagWidget;
    // The lambda reads panel->status() again on every signal, so the view always shows the panel's
    // latest state rather than a copy taken at connect time.
    connect(panel, &LumitagWidget::statusChanged, statusView_, [this, panel] { statusView_->show(panel->status()); });
    // The panel opened its image before the status bar existed.
    statusView_->show(panel->status());
}

MainWindow::~MainWindow()
{
    {
        // One write of the settings file for all of it.
        const SettingsStore::WriteGroup group;
        saveLayout();
        // The page's object name is saved, and setupUi looks it up by that name at the next start;
        // the null checks cover a tab widget that has no page.
        if (ui_->tabWidget && ui_->tabWidget->currentWidget())
            SettingsStore::setValue(SettingsKeys::TabBeforeExit, ui_->tabWidget->currentWidget()->objectName());
    }
    delete ui_;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // A refusal from the panel (for example, unsaved work the user keeps) ignores the event, so
    // the window stays open.
    if (ui_->lumitagWidget && !ui_->lumitagWidget->confirmClose()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::setupUi()
{
    // The constructor sets the name "MainWindow" right after this call, so that is the name the
    // window ends up with.
    if (objectName().isEmpty())
        setObjectName("Vantor Lumitag");
    setWindowTitle("Vantor Lumitag");

    ui_->centralWidget = new QWidget(this);
    ui_->centralWidget->setObjectName("centralWidget");
    ui_->verticalLayout = new QVBoxLayout(ui_->centralWidget);
    ui_->verticalLayout->setObjectName("verticalLayout");
    ui_->tabWidget = new QTabWidget(ui_->centralWidget);
    ui_->tabWidget->setObjectName("tabWidget");

    // The panel is the only page, and its tab carries programName.
    ui_->lumitagWidget = new LumitagWidget(ui_->tabWidget);
    const int tab = ui_->tabWidget->addTab(ui_->lumitagWidget, QString());
    ui_->tabWidget->setTabText(tab, programName);
    // What the models are doing, beside the other parts of the status bar.
    statusBar()->addPermanentWidget(ui_->lumitagWidget->jobStatusLabel());
    if (ui_->lumitagWidget->layout())
        ui_->lumitagWidget->layout()->setContentsMargins(0, 0, 0, 0);

    QWidget* panel = ui_->lumitagWidget;
    // Must run before the fixed width below and before addLogo, because it updates
    // ui_->leftColumnWidth, which both of them read.
    fitLeftColumn();
    if (auto* left = panel->findChild<QWidget*>("Frame_Left"))
        left->setFixedWidth(ui_->leftColumnWidth);
    if (auto* middle = panel->findChild<QWidget*>("Frame_Middle"))
        middle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    if (auto* right = panel->findChild<QWidget*>("Frame_Right"))
        right->setFixedWidth(ui_->rightColumnWidth);
    // Both trees get the same three column widths; a tree the panel lacks is skipped.
    for (const char* treeName : { "treeView_DataDir", "treeView_WorkingDir" }) {
        if (auto* tree = panel->findChild<QTreeView*>(treeName)) {
            tree->setColumnWidth(0, ui_->treeColumn0Width);
            tree->setColumnWidth(1, ui_->treeColumn1Width);
            tree->setColumnWidth(2, ui_->treeColumn2Width);
        }
    }

    addLogo(":images/Vantor-Logo.png", ui_->leftColumnWidth);

    ui_->verticalLayout->setSpacing(0);
    ui_->verticalLayout->setContentsMargins(0, 0, 0, 0);
    ui_->verticalLayout->addWidget(ui_->tabWidget);
    ui_->tabWidget->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(ui_->centralWidget);
    ui_->centralWidget->setContentsMargins(0, 0, 0, 0);
    ui_->centralWidget->layout()->setContentsMargins(0, 0, 0, 0);

    // findChild searches every descendant by object name. An empty or unknown name falls back to
    // the first tab.
    const QString lastTab = SettingsStore::value(SettingsKeys::TabBeforeExit).toString();
    QWidget* found = lastTab.isEmpty() ? nullptr : ui_->tabWidget->findChild<QWidget*>(lastTab);
    if (found) {
        // A descendant that is not a tab page leaves the current tab as it is.
        ui_->tabWidget->setCurrentWidget(found);
    } else {
        ui_->tabWidget->setCurrentIndex(0);
    }
}

void MainWindow::fitToScreen()
{
    // A small screen gets a window that fits it, with every button in reach;
    // the frame is known only once a window manager has decorated the window.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize available = screen ? screen->availableGeometry().size() : QSize();
    // The difference is the size the decoration adds; before the window manager has framed the
    // window it can be empty.
    const QSize frame = frameGeometry().size() - geometry().size();
    resize(initialWindowSize({ ui_->windowWidth, ui_->windowHeight }, available, frame));
}

void MainWindow::fitLeftColumn()
{
    // The column scrolls vertically only: it is as wide as its widest row
    // needs, plus the vertical scroll bar and the frames around it.
    auto* scrollArea = ui_->lumitagWidget->findChild<QScrollArea*>("scrollArea");
    if (!scrollArea || !scrollArea->widget())
        return;
    // With the horizontal bar off, the column must be wide enough on its own, which the sum below
    // works out.
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // For example, content hinting 300, a 1-pixel frame and a 15-pixel scroll bar give 300 + 2 +
    // 15 = 317, before Frame_Left's own margins and its layout's margins are added.
    int needed = scrollArea->widget()->sizeHint().width() + 2 * scrollArea->frameWidth()
        + scrollArea->verticalScrollBar()->sizeHint().width();
    if (auto* left = ui_->lumitagWidget->findChild<QFrame*>("Frame_Left")) {
        const QMargins margins = left->contentsMargins();
        needed += margins.left() + margins.right();
        if (left->layout()) {
            const QMargins inner = left->layout()->contentsMargins();
            needed += inner.left() + inner.right();
        }
    }
    ui_->leftColumnWidth = leftColumnWidthFor(ui_->leftColumnWidth, needed);
}

void MainWindow::addLogo(const QString& picturePath, int leftColumnWidth)
{
    // Any std::exception thrown while building the logo is only logged, so the window still opens,
    // without a logo.
    try {
        const QPixmap picture(picturePath);
        const auto [width, height] = logoLabelSize(leftColumnWidth, picture.width(), picture.height());
        auto* label = new Vantor::LogoLabel;
        label->setScaledContents(true);
        label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        label->setFixedSize(width, height);
        label->setAlignment(Qt::AlignCenter);
        label->setPixmap(picture);
        label->setMouseTracking(true);

        auto* layout = ui_->lumitagWidget->findChild<QLayout*>("Layout_VantorLogo");
        // The label has no parent at this point, so it is deleted here; otherwise nothing would
        // own it.
        if (!layout) {
            qDebug() << "AddLogo"
                     << " Could not find Layout_VantorLogo for " << ui_->lumitagWidget->objectName();
            delete label;
            return;
        }
        layout->setContentsMargins(10, 10, 10, 4);
        // Adding the label to the layout gives it the layout's widget as parent, which then owns
        // it.
        layout->addWidget(label);
        layout->setAlignment(Qt::AlignCenter);
    } catch (const std::exception& e) {
        std::cerr << "AddLogo"
                  << " -- Exception: " << e.what() << std::endl;
    }
}

void MainWindow::createMenus()
{
    const QString app = QCoreApplication::applicationName();
    QMenu* file = menuBar()->addMenu(tr("&File"));
    // The application name appears in both the menu text and the tip, matching the name of the
    // settings file.
    auto* openSettings = new QAction(tr("Open &Settings (%1.ini)").arg(app), this);
    openSettings->setStatusTip(tr("Open %1.ini file with default application").arg(app));
    connect(openSettings, &QAction::triggered, this, &MainWindow::openSettingsFile);
    file->addAction(openSettings);
    auto* exportDataset = new QAction(tr("&Export Dataset…"), this);
    exportDataset->setObjectName("action_ExportDataset");
    exportDataset->setStatusTip(tr("Write the annotated images as a YOLO or COCO training dataset"));
    // The working directory and the detector path are read when the action fires, so a folder
    // opened later is the one that gets exported.
    connect(exportDataset, &QAction::triggered, this, [this] {
        runExportDataset(this, ui_->lumitagWidget->workingDirectory(), ui_->lumitagWidget->defaultDetectorMetaPath());
    });
    file->addAction(exportDataset);
    auto* importDataset = new QAction(tr("&Import Dataset…"), this);
    importDataset->setObjectName("action_ImportDataset");
    importDataset->setStatusTip(tr("Write annotation files for the images of a YOLO or COCO dataset"));
    connect(importDataset, &QAction::triggered, this, [this] { runImportDataset(this); });
    file->addAction(importDataset);
    file->addSeparator();
    auto* exitAction = new QAction(tr("E&xit"), this);
    exitAction->setStatusTip(tr("Exit the application"));
    connect(exitAction, &QAction::triggered, this, &QWidget::close);
    file->addAction(exitAction);
    addAction(exitAction);

    createViewMenu();
    createVideoMenu();

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    struct HelpEntry {
        const char* text;
        const char* tip;
        const char* label;
        bool helpKey;
    };
    // label is the object name of a QLabel in the panel whose tooltip holds the help text (see
    // showHelp); only the first entry takes the platform's help-contents key.
    const HelpEntry entries[] = {
        { "Basic &Controls", "Show an introduction about how to control the application", "label_Tooltip_BasicControls",
            true },
        { "Keypoint Annotation", "Show help for keypoint annotation mode", "label_Tooltip_KeypointAnnotation", false },
        { "&Quick Segmentation", "Show help about quick segmentation controls", "label_Tooltip_QuickSegmentation",
            false },
        { "Hot&keys", "Show hotkeys", "label_Tooltip_Hotkeys", false },
    };
    for (const HelpEntry& entry : entries) {
        auto* action = new QAction(tr(entry.text), this);
        action->setStatusTip(tr(entry.tip));
        if (entry.helpKey)
            action->setShortcut(QKeySequence::HelpContents);
        // Copied into a QString so the lambda holds its own value.
        const QString label = entry.label;
        connect(action, &QAction::triggered, this, [this, label] { showHelp(label); });
        help->addAction(action);
        addAction(action);
    }
    help->addSeparator();
    auto* about = new QAction(tr("&About Lumitag"), this);
    about->setStatusTip(tr("Show the application's about box and license info"));
    connect(about, &QAction::triggered, this, &MainWindow::showAbout);
    help->addAction(about);
    addAction(about);
}

void MainWindow::openSettingsFile()
{
    // A local-file URL: "file:///" in front of an absolute Unix path would
    // give four slashes, and a "#" in the path would start a fragment.
    const QString path = SettingsStore::defaultFilePath();
    LumitagWidget& panel = *ui_->lumitagWidget;
    // When the desktop takes the file, the path goes to the status bar; when it refuses, a warning
    // box gives the path and reportFailure also notes it in the status bar.
    if (desktopOpener().openUrl(QUrl::fromLocalFile(path))) {
        // A desktop may accept the file and still find no program for it:
        // the status bar says where the file is in any case.
        panel.status().noteMessage("Settings file: " + QDir::toNativeSeparators(path));
        // Emitting from here triggers the refresh connected in setupStatusBar, which shows the
        // note at once.
        emit panel.statusChanged();
        return;
    }
    panel.reportFailure(programName,
        QString("No program of the desktop opens the settings file. It is %1; open it with a text editor.")
            .arg(QDir::toNativeSeparators(path)));
}

void MainWindow::showHelp(const QString& labelName)
{
    const auto* label = ui_->lumitagWidget->findChild<QLabel*>(labelName);
    // A readable width (500 at 96 dpi); a text taller than the screen, such
    // as the key table, scrolls inside the box so that its OK stays in reach.
    const QScreen* screen = windowHandle() ? windowHandle()->screen() : QGuiApplication::primaryScreen();
    // A label that is missing gives an empty box. The width truncates toward zero: at scale 1.5 it
    // is 750 pixels, and at 1.25 it is 625.
    HelpBox box(label ? label->toolTip() : QString(), static_cast<int>(500 * displayScale_),
        screen ? screen->availableGeometry() : QRect(), this);
    modalDialogs().exec(&box);
}

void MainWindow::showAbout()
{
    // The dialog lives on the stack and owns every label and layout created with it, so they all
    // go when this method returns.
    QDialog dialog(this);
    dialog.setWindowTitle(tr("About Vantor"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* logo = new QLabel(&dialog);
    const QPixmap picture(":images/Vantor-Logo.png");
    logo->setPixmap(picture.scaledToWidth(300, Qt::SmoothTransformation));
    logo->setAlignment(Qt::AlignCenter);
    layout->addWidget(logo);
    auto* title = new QLabel(QString("<h2>%1&trade; Version %2</h2>")
                                 .arg(QCoreApplication::applicationName(), QStringLiteral(LUMITAG_VERSION)),
        &dialog);
    title->setTextFormat(Qt::RichText);
    title->setObjectName("label_AboutTitle");
    layout->addWidget(title);
    layout->addWidget(new QLabel(tr("Automated Image Annotation Tool"), &dialog));
    // The organization domain serves as both the link's target and its visible text.
    auto* maker = new QLabel(
        QString("Vantor &mdash; <a href=\"%1\">%1</a>").arg(QCoreApplication::organizationDomain()), &dialog);
    maker->setOpenExternalLinks(true);
    layout->addWidget(maker);

    auto* group = new QGroupBox(tr("3rd Party Libraries"), &dialog);
    auto* groupLayout = new QGridLayout(group);
    const std::pair<const char*, const char*> libraries[] = {
        { "Qt Framework", "https://doc.qt.io/qt-5/lgpl.html" },
        { "OpenCV", "https://github.com/opencv/opencv/blob/4.x/LICENSE" },
        { "ONNXRuntime", "https://github.com/microsoft/onnxruntime/blob/main/LICENSE" },
        { "nlohmann/json", "https://github.com/nlohmann/json/blob/develop/LICENSE.MIT" },
    };
    int row = 0;
    // One grid row per library: its name in column 0, its license link in column 1.
    for (const auto& [name, licence] : libraries) {
        groupLayout->addWidget(new QLabel(name, group), row, 0);
        auto* link = new QLabel(QString("<a href=\"%1\">view license online</a>").arg(licence), group);
        link->setOpenExternalLinks(true);
        groupLayout->addWidget(link, row, 1);
        ++row;
    }
    layout->addWidget(group);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    modalDialogs().exec(&dialog);
}

void MainWindow::createVideoMenu()
{
    QMenu* video = menuBar()->addMenu(tr("V&ideo"));
    LumitagWidget* panel = ui_->lumitagWidget;
    // Each option is a checkable action kept in the settings.
    const struct {
        const char* text;
        const char* objectName;
        const char* tip;
        const char* key;
        // A pointer to a panel member that takes the new checked state, so one loop serves both
        // options.
        void (LumitagWidget::*apply)(bool);
    } options[] = {
        { "&Track ids", "action_TrackIds",
            "Give every new annotation the next free instance id of the folder (I gives one, Shift+I clears it)",
            SettingsKeys::TrackIds, &LumitagWidget::setTrackIdsEnabled },
        { "&Keep previous annotations", "action_KeepPreviousAnnotations",
            "A frame without annotation file reached by PgDown starts with the previous frame's annotations",
            SettingsKeys::KeepPreviousAnnotations, &LumitagWidget::setKeepPreviousAnnotations },
    };
    for (const auto& option : options) {
        auto* action = new QAction(tr(option.text), this);
        action->setObjectName(option.objectName);
        action->setStatusTip(tr(option.tip));
        action->setCheckable(true);
        // Unset options start off. The value goes to the panel right away, so the panel matches
        // the check mark before any toggle.
        const bool on = SettingsStore::value(option.key, false, QString()).toBool();
        action->setChecked(on);
        (panel->*option.apply)(on);
        const QString key = option.key;
        const auto apply = option.apply;
        // The action is connected only after setChecked, so the initial state is never written
        // back to the settings; each later toggle applies first, then stores.
        connect(action, &QAction::toggled, this, [panel, key, apply](bool checked) {
            (panel->*apply)(checked);
            SettingsStore::setValue(key, checked);
        });
        video->addAction(action);
    }
}

void MainWindow::createViewMenu()
{
    QMenu* view = menuBar()->addMenu(tr("&View"));
    darkThemeAction_ = new QAction(tr("&Dark Theme"), this);
    darkThemeAction_->setObjectName("action_DarkTheme");
    darkThemeAction_->setStatusTip(tr("Switch between the dark and the light theme"));
    darkThemeAction_->setCheckable(true);
    // With no stored value the check starts on. It is set before the connect, so this line does
    // not call setDarkTheme and does not switch the theme.
    darkThemeAction_->setChecked(SettingsStore::value(SettingsKeys::DarkTheme, true, QString()).toBool());
    connect(darkThemeAction_, &QAction::toggled, this, &MainWindow::setDarkTheme);
    view->addAction(darkThemeAction_);

    sidePanelsAction_ = new QAction(tr("Side &Panels"), this);
    sidePanelsAction_->setObjectName("action_SidePanels");
    sidePanelsAction_->setStatusTip(tr("Show or hide the columns left and right of the image"));
    sidePanelsAction_->setCheckable(true);
    // Starts checked; restoreLayout may later hide the panels through setSidePanelsShown, which
    // also clears this check.
    sidePanelsAction_->setChecked(true);
    sidePanelsAction_->setShortcut(QKeySequence(Qt::Key_F9));
    connect(sidePanelsAction_, &QAction::toggled, this, &MainWindow::setSidePanelsShown);
    view->addAction(sidePanelsAction_);
    addAction(sidePanelsAction_);

    auto* adjust = new QAction(tr("&Brightness and Contrast…"), this);
    adjust->setObjectName("action_BrightnessContrast");
    adjust->setStatusTip(tr("Brighten or darken the view, or change its contrast (the image file is not changed)"));
    connect(adjust, &QAction::triggered, this, &MainWindow::adjustBrightnessAndContrast);
    view->addAction(adjust);

    view->addSeparator();
    LumitagWidget* panel = ui_->lumitagWidget;
    auto* labels = new QAction(tr("Confidence on &Labels"), this);
    labels->setObjectName("action_ConfidenceLabels");
    labels->setStatusTip(tr("Write the model's confidence on each annotation's label (key L over the image)"));
    labels->setCheckable(true);
    labels->setChecked(panel->confidenceLabelsShown());
    // The two connections stay in step without a loop: setConfidenceLabelsShown returns early when
    // nothing changes, and setChecked emits toggled only on a real change. The L key's toggles
    // reach the check mark through confidenceDisplayChanged.
    connect(labels, &QAction::toggled, panel, &LumitagWidget::setConfidenceLabelsShown);
    connect(panel, &LumitagWidget::confidenceDisplayChanged, labels,
        [labels, panel] { labels->setChecked(panel->confidenceLabelsShown()); });
    view->addAction(labels);

    auto* floor = new QAction(tr("Confidence &Floor…"), this);
    floor->setObjectName("action_ConfidenceFloor");
    floor->setStatusTip(tr("Hide model-made annotations below a confidence in the view (they are not deleted)"));
    connect(floor, &QAction::triggered, this, &MainWindow::askConfidenceFloor);
    view->addAction(floor);
}

void MainWindow::askConfidenceFloor()
{
    LumitagWidget& panel = *ui_->lumitagWidget;
    QDialog dialog(this);
    dialog.setObjectName("dialog_ConfidenceFloor");
    dialog.setWindowTitle(tr("Confidence Floor"));
    auto* form = new QFormLayout(&dialog);
    auto* value = new QDoubleSpinBox(&dialog);
    value->setObjectName("doubleSpinBox_ConfidenceFloor");
    // The range matches the floor's meaning, where 0 hides nothing. The panel checks the value
    // again and returns early when the floor is unchanged.
    value->setRange(0.0, 1.0);
    value->setDecimals(2);
    value->setSingleStep(0.05);
    value->setValue(panel.confidenceFloor());
    form->addRow(tr("Hide model-made annotations below"), value);
    form->addRow(new QLabel(tr("0 shows every annotation. Annotations a person made or set a class of are never "
                               "hidden. Ctrl+Shift+Del removes the hidden ones from the image."),
        &dialog));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Cancel, or closing the box, leaves the floor as it was.
    if (modalDialogs().exec(&dialog) == QDialog::Accepted)
        panel.setConfidenceFloor(value->value());
}

void MainWindow::setDarkTheme(bool dark)
{
    switchTheme(dark);
    // The class list's row colours follow the theme, so they are redrawn after the switch.
    ui_->lumitagWidget->classList().recolourRows();
    SettingsStore::setValue(SettingsKeys::DarkTheme, dark);
    // When called with the action out of step, setChecked re-enters this method once through
    // toggled; that second pass finds the check in step and stops.
    if (darkThemeAction_ && darkThemeAction_->isChecked() != dark)
        darkThemeAction_->setChecked(dark);
}

void MainWindow::setSidePanelsShown(bool shown)
{
    // Hides or shows both side frames together; a frame the panel lacks is skipped.
    for (const char* name : { "Frame_Left", "Frame_Right" }) {
        if (auto* frame = ui_->lumitagWidget->findChild<QWidget*>(name))
            frame->setVisible(shown);
    }
    if (sidePanelsAction_ && sidePanelsAction_->isChecked() != shown)
        sidePanelsAction_->setChecked(shown);
}

bool MainWindow::sidePanelsShown() const
{
    const auto* left = ui_->lumitagWidget->findChild<QWidget*>("Frame_Left");
    // isHidden reflects only an explicit hide, so the answer stays right while the window itself
    // is hidden, as it is during the destructor's save. A missing frame counts as shown.
    return !left || !left->isHidden();
}

void MainWindow::adjustBrightnessAndContrast()
{
    ImageAnnotationWidget& view = *ui_->lumitagWidget->imageWidget();
    // Only the starting values are taken from here. There is no Cancel button, so every slider
    // move applies live and stays after the box closes.
    const ViewAdjustment before = view.viewAdjustment();
    QDialog dialog(this);
    dialog.setObjectName("dialog_BrightnessContrast");
    dialog.setWindowTitle(tr("Brightness and Contrast"));
    auto* form = new QFormLayout(&dialog);
    auto* brightness = new QSlider(Qt::Horizontal, &dialog);
    brightness->setObjectName("slider_Brightness");
    brightness->setRange(-100, 100);
    brightness->setValue(before.brightness);
    auto* contrast = new QSlider(Qt::Horizontal, &dialog);
    contrast->setObjectName("slider_Contrast");
    // 100 percent is the neutral contrast that Reset restores, along with brightness 0.
    contrast->setRange(10, 400);
    contrast->setValue(before.contrastPercent);
    brightness->setMinimumWidth(static_cast<int>(300 * displayScale_));
    form->addRow(tr("Brightness"), brightness);
    form->addRow(tr("Contrast"), contrast);
    form->addRow(
        new QLabel(tr("Only the view changes; the image file and the annotations stay as they are."), &dialog));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Reset, &dialog);
    form->addRow(buttons);
    // view is captured by reference; this is sound because the dialog is modal and ends within
    // this method.
    const auto apply = [&view, brightness, contrast] {
        view.setViewAdjustment({ brightness->value(), contrast->value() });
    };
    connect(brightness, &QSlider::valueChanged, &dialog, apply);
    connect(contrast, &QSlider::valueChanged, &dialog, apply);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    // Each value that actually changes emits valueChanged and so applies again; a slider already
    // at its reset value emits nothing.
    connect(buttons->button(QDialogButtonBox::Reset), &QPushButton::clicked, &dialog, [brightness, contrast] {
        brightness->setValue(0);
        contrast->setValue(100);
    });
    modalDialogs().exec(&dialog);
}

void MainWindow::restoreLayout()
{
    // restoredMaximised_ is set only when Qt accepts the geometry, so a missing or rejected one
    // leaves the window unmaximised for showRestored.
    const QByteArray geometry = SettingsStore::value(SettingsKeys::WindowGeometry).toByteArray();
    // Qt's own check keeps a window remembered on a screen that is gone
    // within the screens there are.
    if (!geometry.isEmpty() && restoreGeometry(geometry))
        restoredMaximised_ = isMaximized();
    // Each splitter's key is the group prefix plus its object name, so splitters that share a name
    // also share one stored state.
    for (auto* splitter : findChildren<QSplitter*>()) {
        const QByteArray state
            = SettingsStore::value(SettingsKeys::SplitterStateGroup + splitter->objectName()).toByteArray();
        if (!state.isEmpty())
            splitter->restoreState(state);
    }
    // The value must exist and read as a non-empty string; otherwise the side panels stay as
    // setupUi and createViewMenu left them, which is shown.
    const QVariant panels = SettingsStore::value(SettingsKeys::SidePanelsShown);
    if (panels.isValid() && !panels.toString().isEmpty())
        setSidePanelsShown(panels.toBool());
}

void MainWindow::saveLayout() const
{
    // Called from the destructor inside its write group, together with the last tab.
    SettingsStore::setValue(SettingsKeys::WindowGeometry, saveGeometry());
    for (const auto* splitter : findChildren<QSplitter*>())
        SettingsStore::setValue(SettingsKeys::SplitterStateGroup + splitter->objectName(), splitter->saveState());
    SettingsStore::setValue(SettingsKeys::SidePanelsShown, sidePanelsShown());
}

void MainWindow::showRestored()
{
    if (restoredMaximised_)
        showMaximized();
    else
        showNormal();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The window manager frames the window a moment after it is shown, and
    // may place it so that the frame sticks out (a 768-pixel window on a
    // 768-pixel screen, put below a title bar). A few looks, then the user's
    // own moves are left alone.
    for (const int delay : { 0, 200, 600, 1500 })
        QTimer::singleShot(delay, this, &MainWindow::keepOnScreen);
}

void MainWindow::keepOnScreen()
{
    if (!isVisible() || isMaximized() || isFullScreen())
        return;
    const QScreen* screen = windowHandle() ? windowHandle()->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect frame = frameGeometry();
    // The decoration's thickness on each side; for example, a 30-pixel title bar gives 30 on top
    // and 0 below. Both rects use QRect's inclusive right() and bottom(), so the differences are
    // exact.
    const QMargins margins(geometry().left() - frame.left(), geometry().top() - frame.top(),
        frame.right() - geometry().right(), frame.bottom() - geometry().bottom());
    // The result is compared with geometry(), the client area, and set only when it differs, so a
    // window already in place is not touched.
    const QRect wanted = keptOnScreen(frame, margins, screen->availableGeometry());
    if (wanted != geometry())
        setGeometry(wanted);
}
