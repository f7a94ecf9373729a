#include "app/LumitagWidget.h"

#include "annotation/DataRoot.h"
#include "annotation/ImageHeader.h"
#include "annotation/ProgramName.h"
#include "annotation/SettingsKeys.h"
#include "annotation/SettingsStore.h"
#include "app/DesktopOpener.h"
#include "app/ImageListPanel.h"
#include "app/MainWindowUi.h"
#include "app/ModalDialogs.h"
#include "app/NamesToMetaDialog.h"
#include "app/PanelEditorHost.h"
#include "app/StartupOptions.h"
#include "app/VideoExtraction.h"
#include "app/WidgetState.h"
#include "editor/AnnotationEditor.h"
#include "editor/ImageList.h"
#include "editor/KeyTable.h"
#include "ui_LumitagWidget.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFileSystemWatcher>
#include <QRegularExpression>
#include <QStandardItemModel>

namespace {

// The image suffixes that a double click in a tree opens; compared exactly.
// "bmp" is left out on purpose, and so are upper-case suffixes: the trees
// have always opened only these, while the folder stream (PgUp/PgDown) lists
// every image pattern in any case. Users rely on both, so they stay apart.
const QStringList kImageSuffixes = { "png", "jpg", "jpeg", "tif", "tiff" };

// A start-up path: the stored value when there is one, otherwise the default
// under the data root. Nothing is written back.
QString startupPath(const QString& key, const QString& dataRelativeDefault)
{
    const QString stored = SettingsStore::value(key).toString();
    return stored.isEmpty() ? resolveDataPath(dataRelativeDefault) : stored;
}

bool isFile(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// Hands a local file or folder to the desktop. The URL is built from the local
// path so that absolute Unix paths, drive letters and characters such as "#"
// all reach the opener intact.
void openWithDesktop(const QString& path)
{
    if (!path.isEmpty())
        desktopOpener().openUrl(QUrl::fromLocalFile(path));
}

} // namespace

LumitagWidget::LumitagWidget(QWidget* parent)
    : QWidget(parent)
    , ui_(std::make_unique<Ui::LumitagWidget>())
{
    opening_.stream().setPixelBudget(pixelBudget(storedMaxImageMegapixels()));
    opening_.loader().setPixelBudget(opening_.stream().pixelBudget());
    opening_.onDecoded = [this](const ImageOpening::Request& request, Vantor::ImageLoad load) {
        openDecodedImage(request, std::move(load));
    };
    dataDirModel_ = new QFileSystemModel(this);
    workingDirModel_ = new QFileSystemModel(this);

    session_.currentImagePath = startupPath(SettingsKeys::DefaultImageFilePath, DefaultPaths::Image);
    defaultDetectorMetaPath_ = startupPath(SettingsKeys::DefaultDetectorMetaFilePath, DefaultPaths::DetectorMeta);
    defaultSamEncoderPath_ = startupPath(SettingsKeys::DefaultSamEncoderFilePath, DefaultPaths::SamEncoder);
    defaultSamDecoderPath_ = startupPath(SettingsKeys::DefaultSamDecoderFilePath, DefaultPaths::SamDecoder);

    editorState_.mouseSpeedFactor = static_cast<float>(
        SettingsStore::value(SettingsKeys::AnnotationMouseSpeedFactor, kDefaultMouseSpeedFactor, QString()).toDouble());

    ui_->setupUi(this);
    // The Hotkeys help shows the one table of keys.
    ui_->label_Tooltip_Hotkeys->setToolTip(keyTableHtml());
    setUpModelWork();
    keyReleases_.onRelease = [this](int key) { deliverKeyRelease(key); };
    setUpPrefetch();
    // The name list and the editing rules work on the view's state, so they
    // are made as soon as the view exists.
    classList_ = std::make_unique<ClassList>(ui_->imageWidget->editMode);
    classList_->attach(ui_->listView_Names, ui_->groupBox_ClassKeypointNames, ui_->frame_Classes);
    editorHost_ = std::make_unique<PanelEditorHost>(*this);
    editor_ = std::make_unique<AnnotationEditor>(*ui_->imageWidget, editorState_, *classList_, *editorHost_);
    editor_->setTrackIds(&trackIds_);
    videoExtraction_ = new VideoExtraction(this);
    videoExtraction_->setPixelBudget(pixelBudget(storedMaxImageMegapixels()));
    connect(videoExtraction_, &VideoExtraction::firstFrameReady, this, &LumitagWidget::openPath);

    ui_->groupBox_Proc_CircleDetection->hide();
    ui_->groupBox_ClassKeypointNames->setMinimumWidth(static_cast<int>(displayScale() * 180));
    ui_->groupBox_Help->hide();
    ui_->label_ImageNumber->hide();
    ui_->spinBox_ImageNumber->hide();
    ui_->groupBox_DatasetDarknetFramework->hide();
    ui_->pushButton_YoloToVantorAnnotations->hide();

    dataDirModel_->setRootPath(dataRoot());
    ui_->treeView_DataDir->setModel(dataDirModel_);
    ui_->treeView_DataDir->setRootIndex(dataDirModel_->index(dataRoot()));

    // The model files are asked for before the window is shown when they are
    // missing; the models then load in the background while the window and
    // the image come up.
    loadDetector(defaultDetectorMetaPath_);
    loadSegmentationModels(defaultSamEncoderPath_, defaultSamDecoderPath_);

    ui_->groupBox_Augmentation->hide();
    ui_->groupBox_DatasetPreparationAndTraining->hide();

    // Before the configuration is restored: it may set the working folder.
    setUpImageList();

    if (SettingsStore::value(SettingsKeys::RestoreConfigOnStartup, true, QString()).toBool())
        applyConfiguration(QString());

    for (QWidget* label : findChildren<QWidget*>(QRegularExpression("label_Tooltip")))
        label->hide();

    ui_->listView_Names->setModel(&classList_->classModel);
    ui_->listView_Names->setSelectionBehavior(QAbstractItemView::SelectRows);

    connectControls();

    cleanClassList();
    const QModelIndex last = classList_->classModel.index(classList_->classModel.rowCount() - 1, 0);
    ui_->listView_Names->setCurrentIndex(last);
    ui_->listView_Names->scrollTo(last);

    if (isFile(session_.currentImagePath)) {
        changeImage(session_.currentImagePath);
        setWorkingDirectory(session_.currentImagePath);
    }

    qApp->installEventFilter(this);
}

LumitagWidget::~LumitagWidget()
{
    // No application event may reach a panel that is being torn down.
    qApp->removeEventFilter(this);
    saveWidgetState(*this, QString(), QString());
    if (isFile(session_.currentImagePath))
        SettingsStore::setValue(SettingsKeys::DefaultImageFilePath, session_.currentImagePath);
    // Closed through the main window, the images' edits are settled already;
    // otherwise Cancel cannot stop the teardown and only decides about saving.
    if (!work_.settled())
        applySavePolicy();
    models_.jobs().onChanged = nullptr;
    if (jobStatusLabel_ && !jobStatusLabel_->parent())
        delete jobStatusLabel_;
}

void LumitagWidget::connectControls()
{
    Ui::LumitagWidget& ui = *ui_;
    connect(ui.pushButton_SetWorkingDir, &QPushButton::clicked, this, [this] { setWorkingDirectory(QString()); });
    connect(ui.pushButton_Classes_NewEntry, &QPushButton::clicked, this, &LumitagWidget::newClassEntry);
    connect(ui.pushButton_Classes_CleanUpList, &QPushButton::clicked, this, &LumitagWidget::cleanClassList);
    connect(ui.treeView_DataDir, &QTreeView::doubleClicked, this, &LumitagWidget::activateDataDirItem);
    connect(ui.treeView_DataDir, &QTreeView::clicked, this,
        [this] { openTreeEntryWhenAltHeld(ui_->treeView_DataDir, dataDirModel_); });
    connect(ui.treeView_WorkingDir, &QTreeView::doubleClicked, this, &LumitagWidget::activateWorkingDirItem);
    connect(ui.treeView_WorkingDir, &QTreeView::clicked, this,
        [this] { openTreeEntryWhenAltHeld(ui_->treeView_WorkingDir, workingDirModel_); });
    connect(ui.pushButton_LoadDetectionModel, &QPushButton::clicked, this, [this] { loadDetector(QString()); });
    connect(ui.pushButton_LoadSegmentationModels, &QPushButton::clicked, this,
        [this] { loadSegmentationModels(QString(), QString()); });
    connect(ui.pushButton_AutoAnnotateCurrent, &QPushButton::clicked, this, &LumitagWidget::autoAnnotateRequested);
    connect(ui.pushButton_RevertCurrentAnnotations, &QPushButton::clicked, this, &LumitagWidget::revertAnnotations);
    connect(ui.pushButton_ClearCurrentAnnotations, &QPushButton::clicked, this, &LumitagWidget::clearAnnotations);
    connect(ui.pushButton_SaveCurrentAnnotations, &QPushButton::clicked, this, &LumitagWidget::saveAnnotations);
    connect(ui.pushButton_OpenDataDir, &QPushButton::clicked, this, [] { openWithDesktop(dataRoot()); });
    connect(ui.pushButton_OpenWorkingDir, &QPushButton::clicked, this, [this] { openWithDesktop(workingDirectory_); });
    connect(ui.pushButton_SaveConfig, &QPushButton::clicked, this, &LumitagWidget::saveConfiguration);
    // The hidden image-number box opens the image at index -value, as any
    // image opens.
    connect(ui.spinBox_ImageNumber, qOverload<int>(&QSpinBox::valueChanged), this,
        [this](int value) { opening_.openIndex(-value); });
    connect(ui.pushButton_NamesToMetaFile, &QPushButton::clicked, this, &LumitagWidget::namesToMetaFile);
    connect(ui.doubleSpinBox_Proc_MinRadiusScan, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
        [this](double value) { ui_->doubleSpinBox_Proc_MaxRadiusScan->setMinimum(value + 1); });
    connect(ui.doubleSpinBox_Proc_MaxRadiusScan, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
        [this](double value) { ui_->doubleSpinBox_Proc_MinRadiusScan->setMaximum(value - 1); });
}

void LumitagWidget::openTreeEntryWhenAltHeld(const QTreeView* tree, const QFileSystemModel* model)
{
    if (QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier)
        openWithDesktop(model->filePath(tree->currentIndex()));
}

void LumitagWidget::setWorkingDirectory(const QString& path)
{
    QString chosen = path;
    if (chosen.isEmpty()) {
        chosen = modalDialogs().existingDirectory(nullptr, tr("Set Working Directory"), workingDirectory_);
        if (chosen.isEmpty())
            return;
    }
    const QFileInfo info(chosen);
    if (info.isDir())
        workingDirectory_ = chosen;
    else if (info.isFile())
        workingDirectory_ = info.absolutePath();
    workingDirModel_->setRootPath(workingDirectory_);
    ui_->treeView_WorkingDir->setModel(workingDirModel_);
    ui_->treeView_WorkingDir->setRootIndex(workingDirModel_->index(workingDirectory_));
    imageList_->setFolder(workingDirectory_, imageListPanel_->subfoldersWanted());
}

void LumitagWidget::openPath(const QString& path)
{
    if (VideoExtraction::isVideoPath(path) && isFile(path)) {
        videoExtraction_->offer(path);
        return;
    }
    setWorkingDirectory(path);
    const QString image = imageToOpen(path);
    if (!image.isEmpty())
        changeImage(image);
}

void LumitagWidget::activateDataDirItem()
{
    const QString path = dataDirModel_->filePath(ui_->treeView_DataDir->currentIndex());
    if (!isFile(path))
        return;
    const QString suffix = QFileInfo(path).suffix();
    if (suffix == "ini") {
        applyConfiguration(path);
    } else if (kImageSuffixes.contains(suffix)) {
        changeImage(path);
        setWorkingDirectory(path);
    } else if (VideoExtraction::isVideoPath(path)) {
        videoExtraction_->offer(path);
    }
}

void LumitagWidget::activateWorkingDirItem()
{
    const QString path = workingDirModel_->filePath(ui_->treeView_WorkingDir->currentIndex());
    if (isFile(path) && kImageSuffixes.contains(QFileInfo(path).suffix()))
        changeImage(path);
    else if (isFile(path) && VideoExtraction::isVideoPath(path))
        videoExtraction_->offer(path);
}

void LumitagWidget::saveConfiguration()
{
    const QString path = configurationFilePath(QDateTime::currentDateTime(), session_.currentImagePath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    saveWidgetState(*this, QString(), path);
    if (isFile(session_.currentImagePath))
        SettingsStore::setValue(
            SettingsKeys::DefaultImageFilePath, QFileInfo(session_.currentImagePath).absoluteFilePath(), path);
}

void LumitagWidget::applyConfiguration(const QString& filePath)
{
    if (filePath.isEmpty()) {
        restoreWidgetState(*this, QString(), filePath);
    } else {
        // Any .ini under the data root can be double-clicked: only a saved
        // configuration is applied, and applying it never changes the file.
        if (!holdsWidgetState(*this, filePath)) {
            reportFailure(programName,
                QString("%1 is not a saved configuration: it holds no [%2] group. Nothing was changed.")
                    .arg(QDir::toNativeSeparators(filePath), objectName()));
            return;
        }
        applyWidgetState(*this, QString(), filePath);
    }
    const QString image = resolveDataPath(SettingsStore::value(SettingsKeys::ImageRelFilePath, filePath).toString());
    if (isFile(image)) {
        setWorkingDirectory(image);
        changeImage(image);
    }
}

void LumitagWidget::namesToMetaFile()
{
    runNamesToMeta(this);
}
