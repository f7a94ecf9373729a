// The panel's start-up, persistence of control values, configurations, the two
// directory trees, the desktop openers and the wiring of its frame.
#include "PanelFixture.h"

#include "annotation/SettingsStore.h"
#include "editor/ImageAnnotationWidget.h"
#include "widget_support/RecordingDesktop.h"
#include "widget_support/ScriptedDialogs.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QDoubleSpinBox>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>
#include <QWindow>

namespace {

// The 42 controls whose values the panel keeps, with the form's defaults as
// the settings file writes them.
const std::pair<const char*, const char*> kControlDefaults[] = {
    { "groupBox_Help", "false" },
    { "groupBox_CurrentImage", "false" },
    { "groupBox_2", "false" },
    { "groupBox_AutoSaveOverwrite", "false" },
    { "groupBox_AutoAnnotation", "false" },
    { "groupBox_Proc_ObjectDetection", "true" },
    { "groupBox_Proc_CircleDetection", "true" },
    { "groupBox_Proc_QuickSegmentation", "true" },
    { "groupBox_Augmentation", "false" },
    { "groupBox_Annotation", "false" },
    { "groupBox", "false" },
    { "groupBox_Augmentation_2", "false" },
    { "groupBox_DatasetPreparationAndTraining", "false" },
    { "groupBox_DatasetDarknetFramework", "false" },
    { "groupBox_DatasetYoloV6PyTorch", "false" },
    { "groupBox_ClassKeypointNames", "false" },
    { "groupBox_DataDir", "false" },
    { "groupBox_WorkingDir", "false" },
    { "radioButton_AskOverwrite", "false" },
    { "radioButton_AlwaysOverwriteAnnotations", "false" },
    { "radioButton_NeverOverwriteAnnotations", "true" },
    { "radioButton_AutoAnnotateOnEmpty", "true" },
    { "radioButton_AutoAnnotateAlways", "false" },
    { "radioButton_AutoAnnotateNever", "false" },
    { "radioButton_CategoryTraining", "true" },
    { "radioButton_CategoryValidation", "false" },
    { "radioButton_CategoryTest", "false" },
    { "checkBox_Proc_BrightCircles", "true" },
    { "checkBox_Proc_DarkCircles", "true" },
    { "checkBox_Proc_ApplySegmentationOnAutoAnnotation", "true" },
    { "checkBox_Proc_SaveWithContours", "true" },
    { "checkBox_Proc_AutoSaveImageEmbedding", "false" },
    { "checkBox_Grayscale", "false" },
    { "checkBox_FlipHorizontal", "false" },
    { "checkBox_FlipVertical", "false" },
    { "spinBox_Proc_ObjectDetectionThresh", "50" },
    { "spinBox_Proc_IoUThresh", "50" },
    { "spinBox_Proc_KeypointPairDetectionThresh", "25" },
    { "spinBox_ImageNumber", "0" },
    { "doubleSpinBox_Proc_MinRadiusScan", "20" },
    { "doubleSpinBox_Proc_MaxRadiusScan", "60" },
    { "doubleSpinBox_Proc_ConfThresh", "0.55" },
};

// Lists only the direct keys of one group of an INI file, sorted so the comparison with
// controlKeys ignores order. A missing file or group gives an empty list.
QStringList sortedKeys(const QString& file, const QString& group)
{
    QSettings settings(file, QSettings::IniFormat);
    settings.beginGroup(group);
    QStringList keys = settings.childKeys();
    keys.sort();
    return keys;
}

// The 42 control names, sorted the same way as sortedKeys, so the two lists compare equal only
// when the sets match exactly.
QStringList controlKeys()
{
    QStringList keys;
    for (const auto& control : kControlDefaults)
        keys << control.first;
    keys.sort();
    return keys;
}

// Full paths of every file at any depth below folder, sorted. Folders themselves are not listed,
// so dated subfolders only show through their files.
QStringList filesUnder(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// Makes path the tree's current entry, as a click on it does.
void selectInTree(QTreeView* tree, QFileSystemModel* model, const QString& path)
{
    // The index comes from the tree's own file-system model, because an index from another model
    // would not belong to this view.
    tree->setCurrentIndex(model->index(path));
}

} // namespace

// The panel is built and destroyed at once. Afterwards the settings file holds exactly the 42
// control keys with the form's defaults, plus top-level keys for the model files that were loaded.
TEST_F(PanelTest, FirstRunWritesControlDefaultsAndOnlyTheLoadedModelPaths)
{
    makePanel().reset();

    const QString file = SettingsStore::defaultFilePath();
    // Exact equality means no key beyond the 42 is written into the panel's group.
    EXPECT_EQ(sortedKeys(file, "LumitagWidget"), controlKeys());
    QSettings settings(file, QSettings::IniFormat);
    for (const auto& control : kControlDefaults) {
        SCOPED_TRACE(control.first);
        // Values are compared as the INI text: booleans as "true" or "false", numbers as written,
        // such as "0.55".
        EXPECT_EQ(settings.value(QString("LumitagWidget/") + control.first).toString(), control.second);
    }
    // Top-level keys, outside the panel's group.
    EXPECT_EQ(settings.value("AnnotationMouseSpeedFactor").toString(), "0.2");
    EXPECT_EQ(settings.value("RestoreConfigOnStartup").toString(), "true");
    // Reading the start-up paths writes nothing; loading the default models
    // remembers the files it loaded.
    for (const char* key : { "DefaultImageFilePath", "ImageRelFilePath" })
        EXPECT_FALSE(settings.contains(key)) << key;
    // Model paths are stored as absolute paths under the data root.
    EXPECT_EQ(settings.value("DefaultDetectorMetaFilePath").toString(),
        rootPath("Lumitag/DNN-Models/PersonKeypointDetection/CocoPersonKeypointDetection.meta.json"));
    EXPECT_EQ(settings.value("DefaultSamEncoderFilePath").toString(),
        rootPath("Lumitag/DNN-Models/QuickSegmentation/encoder.onnx"));
    EXPECT_EQ(settings.value("DefaultSamDecoderFilePath").toString(),
        rootPath("Lumitag/DNN-Models/QuickSegmentation/decoder.onnx"));
}

// With nothing stored, the paths come from fixed places under the data root. Stored model paths
// win even when their files are missing.
TEST_F(PanelTest, StartupPathsComeFromSettingsOrTheDataRoot)
{
    {
        auto panel = makePanel();
        EXPECT_EQ(panel->currentImagePath(), rootPath("Lumitag/DemoImages/PersonKeypointDetection/demo01.jpg"));
        EXPECT_EQ(panel->defaultDetectorMetaPath(),
            rootPath("Lumitag/DNN-Models/PersonKeypointDetection/CocoPersonKeypointDetection.meta.json"));
        EXPECT_EQ(panel->defaultSamEncoderPath(), rootPath("Lumitag/DNN-Models/QuickSegmentation/encoder.onnx"));
        EXPECT_EQ(panel->defaultSamDecoderPath(), rootPath("Lumitag/DNN-Models/QuickSegmentation/decoder.onnx"));
        // 0.2 is the default mouse speed factor.
        EXPECT_FLOAT_EQ(panel->mouseSpeedFactor(), 0.2f);
    }
    // Stored values for the next panel to read. The speed factor is stored as text and read back
    // as a float.
    SettingsStore::setValue("DefaultDetectorMetaFilePath", "/models/own.meta.json");
    SettingsStore::setValue("DefaultSamEncoderFilePath", "/models/enc.onnx");
    SettingsStore::setValue("DefaultSamDecoderFilePath", "/models/dec.onnx");
    SettingsStore::setValue("AnnotationMouseSpeedFactor", "0.5");
    // The stored model files do not exist: both selection dialogs come up.
    ScriptedDialogs dialogs;
    // Each answer returns 0 from exec(), which is QDialog::Rejected, so neither dialog picks a
    // file.
    dialogs.answerExec([](QDialog*) { return 0; });
    dialogs.answerExec([](QDialog*) { return 0; });
    auto panel = makePanel();
    // Both scripted answers were taken, so the panel asked twice.
    EXPECT_TRUE(dialogs.allAnswersUsed());
    // Rejecting the dialogs keeps the stored paths, even though their files do not exist.
    EXPECT_EQ(panel->defaultDetectorMetaPath(), "/models/own.meta.json");
    EXPECT_EQ(panel->defaultSamEncoderPath(), "/models/enc.onnx");
    EXPECT_EQ(panel->defaultSamDecoderPath(), "/models/dec.onnx");
    EXPECT_FLOAT_EQ(panel->mouseSpeedFactor(), 0.5f);
}

// A radio button, a spin box and a checkable group keep their values from one panel to the next
// through the settings file.
TEST_F(PanelTest, ChosenRadioButtonSurvivesARestart)
{
    {
        auto panel = makePanel();
        child<QRadioButton>(*panel, "radioButton_AskOverwrite")->setChecked(true);
        child<QSpinBox>(*panel, "spinBox_Proc_IoUThresh")->setValue(35);
        // Unchecking the group also makes its child controls disabled, which the last check below
        // relies on after the restart.
        child<QGroupBox>(*panel, "groupBox_Proc_QuickSegmentation")->setChecked(false);
    }
    auto panel = makePanel();
    EXPECT_TRUE(child<QRadioButton>(*panel, "radioButton_AskOverwrite")->isChecked());
    // The button that was checked before is cleared, because the buttons in the group exclude each
    // other.
    EXPECT_FALSE(child<QRadioButton>(*panel, "radioButton_NeverOverwriteAnnotations")->isChecked());
    EXPECT_EQ(child<QSpinBox>(*panel, "spinBox_Proc_IoUThresh")->value(), 35);
    EXPECT_FALSE(child<QGroupBox>(*panel, "groupBox_Proc_QuickSegmentation")->isChecked());
    // The group's controls follow its check state, although its signal was blocked.
    EXPECT_FALSE(child<QCheckBox>(*panel, "checkBox_Proc_SaveWithContours")->isEnabled());
}

// With restoring switched off, the form's defaults show despite stored values. The panel's values
// are still written back when it closes.
TEST_F(PanelTest, WithoutRestoreOnStartupDefaultsShowButValuesAreSaved)
{
    // Stored before the panel is built, so the constructor sees them.
    SettingsStore::setValue("RestoreConfigOnStartup", false);
    SettingsStore::setValue("LumitagWidget/radioButton_AskOverwrite", true);
    SettingsStore::setValue("LumitagWidget/radioButton_NeverOverwriteAnnotations", false);
    {
        auto panel = makePanel();
        // The stored choice of "Ask" is not applied: the form's default "Never" shows instead.
        EXPECT_FALSE(child<QRadioButton>(*panel, "radioButton_AskOverwrite")->isChecked());
        EXPECT_TRUE(child<QRadioButton>(*panel, "radioButton_NeverOverwriteAnnotations")->isChecked());
        child<QSpinBox>(*panel, "spinBox_Proc_ObjectDetectionThresh")->setValue(70);
    }
    // Written when the panel closed, with the value set on screen.
    EXPECT_EQ(SettingsStore::value("LumitagWidget/spinBox_Proc_ObjectDetectionThresh").toString(), "70");
    // The stored "true" was overwritten by the state that was shown.
    EXPECT_EQ(SettingsStore::value("LumitagWidget/radioButton_AskOverwrite").toString(), "false");
    // Saving without restoring still writes exactly the 42 keys.
    EXPECT_EQ(sortedKeys(SettingsStore::defaultFilePath(), "LumitagWidget"), controlKeys());
}

// A stored image that exists is opened at start-up, its folder becomes the working directory, and
// the image's path is written back when the panel closes.
TEST_F(PanelTest, StoredImageOpensWithItsFolderAndIsRememberedAtExit)
{
    const QString image = rootPath("images/b.png");
    // A second image in the folder, so the folder holds more than the one image opened.
    writeImage(rootPath("images/a.png"));
    writeImage(image);
    SettingsStore::setValue("DefaultImageFilePath", image);
    {
        auto panel = makePanel();
        EXPECT_EQ(panel->currentImagePath(), image);
        EXPECT_EQ(panel->imageStream().currentPath(), image);
        // The decoded image must have 32 columns.
        EXPECT_EQ(child<ImageAnnotationWidget>(*panel, "imageWidget")->sourceImage().cols, 32);
        // The working directory is the image's folder, not the image itself.
        EXPECT_EQ(panel->workingDirectory(), rootPath("images"));
        auto* tree = child<QTreeView>(*panel, "treeView_WorkingDir");
        EXPECT_EQ(tree->model(), static_cast<QAbstractItemModel*>(panel->workingDirModel()));
        // The working tree's root is that folder.
        EXPECT_EQ(panel->workingDirModel()->filePath(tree->rootIndex()), rootPath("images"));
        // Cleared while the panel is still open, to show that the value checked below is written
        // when the panel closes.
        SettingsStore::setValue("DefaultImageFilePath", QString());
    }
    // The panel wrote its current image back on the way out.
    EXPECT_EQ(SettingsStore::value("DefaultImageFilePath").toString(), image);
}

// A stored path to a file that no longer exists opens nothing, sets no working directory and is
// not written back.
TEST_F(PanelTest, StoredImageThatWasDeletedIsNeitherOpenedNorRemembered)
{
    SettingsStore::setValue("DefaultImageFilePath", rootPath("images/gone.png"));
    {
        auto panel = makePanel();
        EXPECT_TRUE(panel->imageStream().currentPath().isEmpty());
        EXPECT_TRUE(panel->workingDirectory().isEmpty());
        // Without a working directory the tree has no model at all.
        EXPECT_EQ(child<QTreeView>(*panel, "treeView_WorkingDir")->model(), nullptr);
        SettingsStore::setValue("DefaultImageFilePath", QString());
    }
    // The key stays empty after the panel closes.
    EXPECT_EQ(SettingsStore::value("DefaultImageFilePath").toString(), QString());
}

// The data tree shows every entry of the data root, with no name filter, through its own
// file-system model.
TEST_F(PanelTest, DataTreeShowsTheDataRoot)
{
    auto panel = makePanel();
    auto* tree = child<QTreeView>(*panel, "treeView_DataDir");
    EXPECT_EQ(tree->model(), static_cast<QAbstractItemModel*>(panel->dataDirModel()));
    EXPECT_EQ(panel->dataDirModel()->rootPath(), root_.path());
    EXPECT_EQ(panel->dataDirModel()->filePath(tree->rootIndex()), root_.path());
    // Dotted entries "." and ".." are left out. All directories are listed.
    EXPECT_EQ(panel->dataDirModel()->filter(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::AllDirs);
    EXPECT_TRUE(panel->dataDirModel()->nameFilters().isEmpty());
    // QFileSystemModel's four columns: name, size, type and date modified.
    EXPECT_EQ(panel->dataDirModel()->columnCount(), 4);
}

// Save Config writes one INI file named from the moment of the click and the current image,
// holding all 42 controls and the absolute image path.
TEST_F(PanelTest, SaveConfigWritesTheControlsAndTheImage)
{
    const QString image = rootPath("images/demo01.v2.png");
    writeImage(image);
    SettingsStore::setValue("DefaultImageFilePath", image);
    auto panel = makePanel();
    child<QSpinBox>(*panel, "spinBox_Proc_ObjectDetectionThresh")->setValue(64);
    child<QRadioButton>(*panel, "radioButton_AlwaysOverwriteAnnotations")->setChecked(true);

    // The click is bracketed by two timestamps that the file's name must fall between.
    const QDateTime before = QDateTime::currentDateTime();
    child<QPushButton>(*panel, "pushButton_SaveConfig")->click();
    const QDateTime after = QDateTime::currentDateTime();

    // Only the one new file exists below Configs.
    const QStringList files = filesUnder(rootPath("Lumitag/Configs"));
    ASSERT_EQ(files.size(), 1);
    const QString config = files.front();
    // <date>/<time>_<base>.ini, named from the moment of the click.
    const QString name = QFileInfo(config).fileName();
    // The name ends in the image's base name up to its first dot: "demo01.v2.png" gives
    // "_demo01.ini".
    EXPECT_TRUE(name.endsWith("_demo01.ini")) << name.toStdString();
    const QString date = QFileInfo(config).dir().dirName();
    // The folder is named by the ISO date. Either side of the click is accepted in case it spans
    // midnight.
    EXPECT_TRUE(date == before.date().toString(Qt::ISODate) || date == after.date().toString(Qt::ISODate));
    // Rebuilds the time from the name's part before the first '_'. "13-45-07-123" becomes
    // "13:45:07.123", and the regex only rewrites the last three dash groups.
    const QDateTime stamped = QDateTime::fromString(date + "T"
            + name.section('_', 0, 0).replace(QRegularExpression("-(\\d\\d)-(\\d\\d)-(\\d\\d\\d)$"), ":\\1:\\2.\\3"),
        Qt::ISODateWithMs);
    ASSERT_TRUE(stamped.isValid()) << name.toStdString();
    // Both limits include their end: stamped <= after and stamped >= before.
    EXPECT_GE(stamped.msecsTo(after), 0);
    EXPECT_LE(stamped.msecsTo(before), 0);

    // The saved file holds exactly the 42 control keys.
    EXPECT_EQ(sortedKeys(config, "LumitagWidget"), controlKeys());
    QSettings saved(config, QSettings::IniFormat);
    EXPECT_EQ(saved.value("LumitagWidget/spinBox_Proc_ObjectDetectionThresh").toString(), "64");
    EXPECT_EQ(saved.value("LumitagWidget/radioButton_AlwaysOverwriteAnnotations").toString(), "true");
    // The image is saved as an absolute path, with no relative key next to it.
    EXPECT_EQ(saved.value("DefaultImageFilePath").toString(), image);
    EXPECT_FALSE(saved.contains("ImageRelFilePath"));
}

// Applying a saved configuration restores control values but leaves the current image and working
// directory as they are, even though the file names another image.
TEST_F(PanelTest, AppliedConfigurationRestoresValuesButOpensNoImage)
{
    const QString first = rootPath("images/first.png");
    const QString second = rootPath("other/second.png");
    writeImage(first);
    writeImage(second);
    SettingsStore::setValue("DefaultImageFilePath", first);
    auto panel = makePanel();
    child<QSpinBox>(*panel, "spinBox_Proc_IoUThresh")->setValue(12);
    panel->saveConfiguration();
    const QString config = filesUnder(rootPath("Lumitag/Configs")).value(0);
    ASSERT_FALSE(config.isEmpty());

    panel->changeImage(second);
    // Waits for the background decode of the second image before the configuration is applied.
    ASSERT_TRUE(panel->waitForImage(30000));
    // Given a file, setWorkingDirectory uses its folder, here "other".
    panel->setWorkingDirectory(second);
    child<QSpinBox>(*panel, "spinBox_Proc_IoUThresh")->setValue(90);
    panel->applyConfiguration(config);
    // Waits again so that any image load started by applying the file would have finished before
    // the image path is checked.
    ASSERT_TRUE(panel->waitForImage(30000));
    EXPECT_EQ(child<QSpinBox>(*panel, "spinBox_Proc_IoUThresh")->value(), 12);
    EXPECT_EQ(panel->currentImagePath(), second);
    // The working directory also stays "other".
    EXPECT_EQ(panel->workingDirectory(), rootPath("other"));
}

// A hand-written file with ImageRelFilePath opens that image, resolved under the data root in
// spite of the doubled slash, and sets its folder as the working directory.
TEST_F(PanelTest, ConfigurationWithImageRelFilePathOpensThatImageAndFolder)
{
    const QString image = rootPath("Lumitag/DemoImages/set/img2.jpg");
    writeImage(image);
    writeImage(rootPath("Lumitag/DemoImages/set/img10.jpg"));
    const QString config = rootPath("Lumitag/Configs/own.ini");
    // The leading "; written by hand" comment line must survive too, since the file's bytes are
    // compared at the end.
    const QByteArray text = "; written by hand\n"
                            "ImageRelFilePath=Lumitag//DemoImages/set/img2.jpg\n"
                            "[LumitagWidget]\nspinBox_Proc_IoUThresh=abc\ncheckBox_Proc_AutoSaveImageEmbedding=yes\n";
    writeText(config, text);
    auto panel = makePanel();
    child<QSpinBox>(*panel, "spinBox_Proc_ObjectDetectionThresh")->setValue(33);
    panel->applyConfiguration(config);
    // Opening the named image is asynchronous, so wait before reading the path.
    ASSERT_TRUE(panel->waitForImage(30000));
    EXPECT_EQ(panel->currentImagePath(), image);
    EXPECT_EQ(panel->workingDirectory(), rootPath("Lumitag/DemoImages/set"));
    // Wrong kinds convert by the framework's rules; a control the file does
    // not name keeps its value, and the file is never rewritten.
    EXPECT_EQ(child<QSpinBox>(*panel, "spinBox_Proc_IoUThresh")->value(), 0);
    // "yes" reads as true, because a string converts to false only when it is empty, "0" or
    // "false". "abc" above is no number and gave 0.
    EXPECT_TRUE(child<QCheckBox>(*panel, "checkBox_Proc_AutoSaveImageEmbedding")->isChecked());
    // ObjectDetectionThresh is not in the file and keeps the 33 set by hand.
    EXPECT_EQ(child<QSpinBox>(*panel, "spinBox_Proc_ObjectDetectionThresh")->value(), 33);
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), text);
}

// Only an .ini that holds the panel's group is a configuration: any other is
// left alone, untouched, and the user is told why nothing happened.
TEST_F(PanelTest, AnIniWithoutTheConfigurationGroupIsNotApplied)
{
    // The file has a [LumitagWidgetOld] group: only an exact group name counts, not a name that
    // merely starts the same way.
    const QString notes = rootPath("notes.ini");
    const QByteArray text = "; my notes\n[Camera]\nexposure=12\n\n[LumitagWidgetOld]\nspinBox_Proc_IoUThresh=3\n";
    writeText(notes, text);
    auto panel = makePanel();
    const int before = child<QSpinBox>(*panel, "spinBox_Proc_IoUThresh")->value();
    ScriptedDialogs dialogs;
    // The one message box is answered with Ok.
    dialogs.answerMessage(QMessageBox::Ok);
    panel->applyConfiguration(notes);
    // Exactly one message is shown.
    ASSERT_EQ(dialogs.shown().size(), 1u);
    // The path in the message uses the platform's separators.
    EXPECT_EQ(dialogs.shown()[0].text,
        QDir::toNativeSeparators(notes)
            + " is not a saved configuration: it holds no [LumitagWidget] group. "
              "Nothing was changed.");
    // No control changed.
    EXPECT_EQ(child<QSpinBox>(*panel, "spinBox_Proc_IoUThresh")->value(), before);
    QFile file(notes);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), text);
}

// A double-click in the data tree opens an image only for a lower-case png, jpg, jpeg, tif or tiff
// file. It applies an INI that holds the panel's group, and it does nothing for folders.
TEST_F(PanelTest, DataTreeDoubleClickByEntry)
{
    const QString config = rootPath("configs/own.ini");
    writeText(config, "[LumitagWidget]\nspinBox_Proc_KeypointPairDetectionThresh=77\n");
    struct Case {
        const char* entry;
        bool isImage;
        bool opens;
    };
    // F.JPG, g.bmp and h.Png are real images but do not open. A folder named folder.png does not
    // open either.
    const Case cases[] = {
        { "set/a.png", true, true },
        { "set/b.jpg", true, true },
        { "set/c.jpeg", true, true },
        { "set/d.tif", true, true },
        { "set/e.tiff", true, true },
        { "set/F.JPG", true, false },
        { "set/g.bmp", true, false },
        { "set/h.Png", true, false },
        { "folder.png", false, false },
        { "configs", false, false },
    };
    for (const Case& c : cases) {
        if (c.isImage)
            writeImage(rootPath(c.entry));
    }
    // A folder whose name ends in an image extension.
    QDir(root_.path()).mkpath("folder.png");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // Needed because each panel writes its image back when it closes, which would open that
        // image in the next panel.
        SettingsStore::setValue("DefaultImageFilePath", QString()); // the previous panel's image
        auto panel = makePanel();
        auto* tree = child<QTreeView>(*panel, "treeView_DataDir");
        selectInTree(tree, panel->dataDirModel(), rootPath(c.entry));
        // Makes sure the selection landed on the entry before the signal is sent.
        ASSERT_EQ(panel->dataDirModel()->filePath(tree->currentIndex()), rootPath(c.entry));
        // Sent by hand, with the index of the current entry.
        emit tree->doubleClicked(tree->currentIndex());
        // Waits even when nothing should open, so a wrongly started load would show in the checks
        // below.
        ASSERT_TRUE(panel->waitForImage(30000));
        EXPECT_EQ(panel->imageStream().currentPath(), c.opens ? rootPath(c.entry) : QString());
        EXPECT_EQ(panel->workingDirectory(), c.opens ? rootPath("set") : QString());
        // Double-clicking an image never applies the INI, so the value stays at its default of 25.
        EXPECT_EQ(child<QSpinBox>(*panel, "spinBox_Proc_KeypointPairDetectionThresh")->value(), 25);
    }
    SettingsStore::setValue("DefaultImageFilePath", QString());
    auto panel = makePanel();
    auto* tree = child<QTreeView>(*panel, "treeView_DataDir");
    // The INI double-clicked in the data tree is applied, so the value becomes 77, and no image
    // opens.
    selectInTree(tree, panel->dataDirModel(), config);
    emit tree->doubleClicked(tree->currentIndex());
    EXPECT_EQ(child<QSpinBox>(*panel, "spinBox_Proc_KeypointPairDetectionThresh")->value(), 77);
    EXPECT_TRUE(panel->imageStream().currentPath().isEmpty());
}

// In the working tree only lower-case image files open, and an INI there is not applied.
TEST_F(PanelTest, WorkingTreeDoubleClickOpensLowerCaseImagesOnly)
{
    writeText(rootPath("set/own.ini"), "[LumitagWidget]\nspinBox_Proc_KeypointPairDetectionThresh=77\n");
    struct Case {
        const char* entry;
        bool opens;
    };
    const Case cases[] = { { "set/a.jpg", true }, { "set/b.tiff", true }, { "set/C.JPG", false },
        { "set/d.bmp", false }, { "set/own.ini", false } };
    for (const Case& c : cases) {
        // Every entry except the INI is written as an image.
        if (QString(c.entry).endsWith(".ini") == false)
            writeImage(rootPath(c.entry));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        SettingsStore::setValue("DefaultImageFilePath", QString()); // the previous panel's image
        auto panel = makePanel();
        // The tree shows the "set" folder only once the working directory points at it.
        panel->setWorkingDirectory(rootPath("set"));
        auto* tree = child<QTreeView>(*panel, "treeView_WorkingDir");
        selectInTree(tree, panel->workingDirModel(), rootPath(c.entry));
        emit tree->doubleClicked(tree->currentIndex());
        ASSERT_TRUE(panel->waitForImage(30000));
        EXPECT_EQ(panel->imageStream().currentPath(), c.opens ? rootPath(c.entry) : QString());
        // The INI in the working tree is never applied, so the value stays 25.
        EXPECT_EQ(child<QSpinBox>(*panel, "spinBox_Proc_KeypointPairDetectionThresh")->value(), 25);
    }
}

// A file path sets its folder, and a path that does not exist is ignored. The button asks through
// a folder dialog, which starts at the current working directory, and a cancelled dialog changes
// nothing.
TEST_F(PanelTest, SetWorkingDirectoryByPathOrDialog)
{
    writeImage(rootPath("set/a.png"));
    QDir(root_.path()).mkpath("other");
    auto panel = makePanel();
    auto* tree = child<QTreeView>(*panel, "treeView_WorkingDir");
    auto rootShown = [&] { return panel->workingDirModel()->filePath(tree->rootIndex()); };

    // Given a file, its folder becomes the working directory.
    panel->setWorkingDirectory(rootPath("set/a.png"));
    EXPECT_EQ(panel->workingDirectory(), rootPath("set"));
    EXPECT_EQ(rootShown(), rootPath("set"));

    panel->setWorkingDirectory(rootPath("other"));
    EXPECT_EQ(panel->workingDirectory(), rootPath("other"));
    EXPECT_EQ(rootShown(), rootPath("other"));

    // The missing path leaves both the directory and the tree's root as they were.
    panel->setWorkingDirectory(rootPath("missing/x.png"));
    EXPECT_EQ(panel->workingDirectory(), rootPath("other"));
    EXPECT_EQ(rootShown(), rootPath("other"));

    ScriptedDialogs dialogs;
    // An empty answer stands for a cancelled dialog.
    dialogs.answerDirectory(QString()); // cancelled
    dialogs.answerDirectory(rootPath("set"));
    child<QPushButton>(*panel, "pushButton_SetWorkingDir")->click();
    // The cancel kept "other".
    EXPECT_EQ(panel->workingDirectory(), rootPath("other"));
    child<QPushButton>(*panel, "pushButton_SetWorkingDir")->click();
    EXPECT_EQ(panel->workingDirectory(), rootPath("set"));
    EXPECT_EQ(rootShown(), rootPath("set"));
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.shown()[0].kind, "existingDirectory");
    EXPECT_EQ(dialogs.shown()[0].title, "Set Working Directory");
    // The dialog opened at "other", the working directory at the time of the first click.
    EXPECT_EQ(dialogs.shown()[0].text, rootPath("other"));
}

// The open buttons hand folders to the desktop service as URLs. With no working directory, its
// button opens nothing.
TEST_F(PanelTest, OpenButtonsHandFoldersToTheDesktop)
{
    // The folder name holds a space and '#', and toLocalFile must give back exactly this path.
    writeImage(rootPath("my #1/a.png"));
    auto panel = makePanel();
    RecordingDesktop desktop;
    child<QPushButton>(*panel, "pushButton_OpenWorkingDir")->click(); // no working directory yet
    EXPECT_TRUE(desktop.opened.isEmpty());
    panel->setWorkingDirectory(rootPath("my #1"));
    child<QPushButton>(*panel, "pushButton_OpenDataDir")->click();
    child<QPushButton>(*panel, "pushButton_OpenWorkingDir")->click();
    // Two calls: the data root and then the working directory.
    ASSERT_EQ(desktop.opened.size(), 2);
    EXPECT_EQ(desktop.opened[0].toLocalFile(), root_.path());
    EXPECT_EQ(desktop.opened[1].toLocalFile(), rootPath("my #1"));
}

// Clicking an entry in either tree opens it on the desktop only while Alt is held.
TEST_F(PanelTest, TreeClickOpensTheEntryOnlyWhileAltIsHeld)
{
    writeImage(rootPath("set/a.png"));
    auto panel = makePanel();
    panel->setWorkingDirectory(rootPath("set"));
    panel->show();
    // Waits until the window is shown before key events are sent to its window handle.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    RecordingDesktop desktop;
    struct Case {
        const char* tree;
        QFileSystemModel* model;
    };
    const Case cases[]
        = { { "treeView_DataDir", panel->dataDirModel() }, { "treeView_WorkingDir", panel->workingDirModel() } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tree);
        desktop.opened.clear();
        auto* tree = child<QTreeView>(*panel, c.tree);
        selectInTree(tree, c.model, rootPath("set/a.png"));
        emit tree->clicked(tree->currentIndex());
        // A plain click opens nothing.
        EXPECT_TRUE(desktop.opened.isEmpty());
        // Alt is pressed before the click and released after it, so it is held while the click is
        // handled.
        QTest::keyPress(panel->windowHandle(), Qt::Key_Alt, Qt::AltModifier);
        emit tree->clicked(tree->currentIndex());
        QTest::keyRelease(panel->windowHandle(), Qt::Key_Alt, Qt::NoModifier);
        ASSERT_EQ(desktop.opened.size(), 1);
        EXPECT_EQ(desktop.opened[0].toLocalFile(), rootPath("set/a.png"));
    }
}

// Each radius box limits the other to one pixel apart, but restoring values from a file with
// signals blocked leaves the limits alone.
TEST_F(PanelTest, RadiusBoxesKeepEachOtherApart)
{
    const QString config = rootPath("radius.ini");
    writeText(config, "[LumitagWidget]\ndoubleSpinBox_Proc_MinRadiusScan=300\n");
    auto panel = makePanel();
    auto* minimum = child<QDoubleSpinBox>(*panel, "doubleSpinBox_Proc_MinRadiusScan");
    auto* maximum = child<QDoubleSpinBox>(*panel, "doubleSpinBox_Proc_MaxRadiusScan");
    // Restoring with signals blocked does not couple them.
    panel->applyConfiguration(config);
    // 300 is accepted, while the maximum box keeps its form minimum of 2.
    EXPECT_DOUBLE_EQ(minimum->value(), 300);
    EXPECT_DOUBLE_EQ(maximum->minimum(), 2);

    minimum->setValue(100);
    // Minimum 100 moves the maximum box's minimum to 100 + 1 = 101.
    EXPECT_DOUBLE_EQ(maximum->minimum(), 101);
    maximum->setValue(500);
    // Maximum 500 moves the minimum box's maximum to 500 - 1 = 499.
    EXPECT_DOUBLE_EQ(minimum->maximum(), 499);
    maximum->setValue(90); // below the new minimum: clamped to 101
    EXPECT_DOUBLE_EQ(maximum->value(), 101);
    // The clamped maximum of 101 pulls the minimum box's maximum down to 101 - 1 = 100.
    EXPECT_DOUBLE_EQ(minimum->maximum(), 100);
}

// The image number box indexes the current folder. With img1 at 0, -1 opens img2 and -2 opens
// img10, the images counted down in natural order (img2 before img10).
TEST_F(PanelTest, ImageNumberBoxStepsThroughTheFolder)
{
    for (const char* name : { "img1.png", "img2.png", "img10.png" })
        writeImage(rootPath(QString("set/") + name));
    SettingsStore::setValue("DefaultImageFilePath", rootPath("set/img1.png"));
    auto panel = makePanel();
    auto* number = child<QSpinBox>(*panel, "spinBox_ImageNumber");
    // The range is -2..0 for three images, so it spans one step per image besides the current one.
    EXPECT_EQ(number->minimum(), -2);
    EXPECT_EQ(number->maximum(), 0);
    EXPECT_EQ(number->value(), 0);
    // The box opens images the one way images open: decoded in the background.
    number->setValue(-2);
    ASSERT_TRUE(panel->waitForImage(30000));
    EXPECT_EQ(panel->currentImagePath(), rootPath("set/img10.png"));
    number->setValue(-1);
    ASSERT_TRUE(panel->waitForImage(30000));
    EXPECT_EQ(panel->currentImagePath(), rootPath("set/img2.png"));
}

// New Entry adds a class once, keeps the list sorted, ignores a cancelled dialog, and Clean List
// empties it.
TEST_F(PanelTest, NewEntryAndCleanListKeepTheClassList)
{
    auto panel = makePanel();
    ScriptedDialogs dialogs;
    dialogs.answerText("person");
    dialogs.answerText("car");
    dialogs.answerText("person");
    // false as the second argument stands for a cancelled dialog, so "ignored" is never added.
    dialogs.answerText("ignored", false);
    for (int i = 0; i < 4; ++i)
        child<QPushButton>(*panel, "pushButton_Classes_NewEntry")->click();
    QStandardItemModel* classes = panel->classModel();
    // Four clicks leave two rows: "person" a second time is not added again, and the cancel adds
    // nothing.
    ASSERT_EQ(classes->rowCount(), 2);
    // Rows are in alphabetical order, not the order in which they were entered.
    EXPECT_EQ(classes->item(0)->text(), "car");
    EXPECT_EQ(classes->item(1)->text(), "person");
    EXPECT_EQ(dialogs.shown()[0].title, "New Class Entry");
    EXPECT_EQ(dialogs.shown()[0].text, "Class Name:");
    child<QPushButton>(*panel, "pushButton_Classes_CleanUpList")->click();
    // Clean List removed every row.
    EXPECT_EQ(classes->rowCount(), 0);
}
