// Model loading on the editor panel: the default models at start-up, the two
// selection dialogs, the settings they write, and the warning boxes of failed
// loads.
#include "PanelFixture.h"

#include "annotation/AnnotationFile.h"
#include "annotation/SettingsStore.h"
#include "app/QuickSelectionDialog.h"
#include "editor/ImageAnnotationWidget.h"
#include "inference/DetectorFixtures.h"
#include "widget_support/ScriptedDialogs.h"

#include <QLineEdit>
#include <QPushButton>

namespace {

const QString kDemoMeta = "Lumitag/DNN-Models/PersonKeypointDetection/CocoPersonKeypointDetection.meta.json";
const QString kDemoEncoder = "Lumitag/DNN-Models/QuickSegmentation/encoder.onnx";
const QString kDemoDecoder = "Lumitag/DNN-Models/QuickSegmentation/decoder.onnx";

QString fixture(const std::string& name)
{
    return QString::fromStdString(fixtureModel(name));
}

// What a quick selection dialog showed: its title and, per row, the button
// text, the filter and the prefilled path.
struct ShownDialog {
    QString title;
    std::vector<std::tuple<QString, QString, QString>> rows;
};

// Records the dialog, types paths into its rows and presses OK; with no
// paths, presses Cancel.
std::function<int(QDialog*)> answerSelection(ShownDialog& shown, const QStringList& paths)
{
    return [&shown, paths](QDialog* dialog) {
        auto& selection = *static_cast<Vantor::QuickSelectionDialog*>(dialog);
        shown.title = selection.windowTitle();
        for (const Vantor::SelectionEntry& entry : selection.entries()) {
            EXPECT_EQ(entry.kind, Vantor::SelectionEntry::OpenFile);
            EXPECT_TRUE(entry.required);
            EXPECT_FALSE(entry.persist);
            EXPECT_GE(entry.lineEdit->minimumWidth(), 600);
            shown.rows.emplace_back(entry.browseButton->text(), entry.filter, entry.lineEdit->text());
        }
        if (paths.isEmpty()) {
            selection.cancelButton()->click();
            return selection.result();
        }
        for (int row = 0; row < paths.size(); ++row)
            selection.entries()[row].lineEdit->setText(paths[row]);
        EXPECT_TRUE(selection.okButton()->isEnabled());
        selection.okButton()->click();
        return selection.result();
    };
}

std::vector<std::string> keypointNamesOf(const LumitagWidget& panel, const std::string& className)
{
    const ImageAnnotationWidget* view = panel.findChild<ImageAnnotationWidget*>("imageWidget");
    const ClassDefinition* definition = findClassDefinition(view->classDefinitions, className);
    return definition ? definition->Keypoints.Names : std::vector<std::string> {};
}

} // namespace

TEST_F(PanelTest, DemoModelsLoadAtStartWithoutADialog)
{
    ScriptedDialogs dialogs; // any dialog fails the test
    auto panel = makePanel();
    EXPECT_TRUE(panel->detector().isReady());
    EXPECT_TRUE(panel->samEncoder().isReady());
    EXPECT_TRUE(panel->samDecoder().isReady());
    EXPECT_EQ(panel->samEncoder().inputSize, 1024);
    EXPECT_EQ(panel->samDecoder().inputSize, 1024);
    ASSERT_EQ(panel->detector().meta.Classes.size(), 1u);
    EXPECT_EQ(keypointNamesOf(*panel, "person").size(), 17u);
    EXPECT_TRUE(dialogs.shown().empty());
}

// Missing files ask with the two dialogs, prefilled with the start-up paths.
// Cancelling leaves the holders unloaded and the settings untouched; the load
// buttons then ask again and an accepted choice loads and is remembered.
TEST_F(PanelTest, MissingModelsAskAndCancelLeavesThemUnloaded)
{
    QDir(rootPath("Lumitag/DNN-Models")).removeRecursively();
    ScriptedDialogs dialogs;
    ShownDialog detectorDialog, samDialog;
    dialogs.answerExec(answerSelection(detectorDialog, {}));
    dialogs.answerExec(answerSelection(samDialog, {}));
    auto panel = makePanel();
    ASSERT_TRUE(dialogs.allAnswersUsed());

    EXPECT_EQ(detectorDialog.title, "Load Object Detection Model");
    ASSERT_EQ(detectorDialog.rows.size(), 1u);
    EXPECT_EQ(detectorDialog.rows[0],
        std::make_tuple(QString("Detections Meta File"), QString("*.meta.json *.onnx"), rootPath(kDemoMeta)));
    EXPECT_EQ(samDialog.title, "Load SAM Encoder/Decoder Models");
    ASSERT_EQ(samDialog.rows.size(), 2u);
    EXPECT_EQ(samDialog.rows[0],
        std::make_tuple(QString("SAM Image Encoder Model"), QString("*encoder*.onnx"), rootPath(kDemoEncoder)));
    EXPECT_EQ(samDialog.rows[1],
        std::make_tuple(QString("SAM Decoder Model"), QString("*decoder*.onnx"), rootPath(kDemoDecoder)));
    EXPECT_FALSE(panel->detector().isReady());
    EXPECT_FALSE(panel->samEncoder().isReady());
    EXPECT_FALSE(panel->samDecoder().isReady());
    for (const char* key : { "DefaultDetectorMetaFilePath", "DefaultSamEncoderFilePath", "DefaultSamDecoderFilePath" })
        EXPECT_EQ(SettingsStore::value(key).toString(), QString()) << key;

    MetaFolder metas;
    const QString meta = QString::fromStdString(
        metas.write("standard_pose.onnx", { metaClass("person", kPoseNames, { { "nose", "left_eye" } }) }));
    ShownDialog again;
    dialogs.answerExec(answerSelection(again, { meta }));
    panel->findChild<QPushButton*>("pushButton_LoadDetectionModel")->click();
    panel->waitForModels();
    EXPECT_EQ(std::get<2>(again.rows.at(0)), rootPath(kDemoMeta));
    EXPECT_TRUE(panel->detector().isReady());
    EXPECT_EQ(SettingsStore::value("DefaultDetectorMetaFilePath").toString(), meta);
    EXPECT_EQ(keypointNamesOf(*panel, "person"), kPoseNames);

    ShownDialog samAgain;
    dialogs.answerExec(answerSelection(samAgain, { fixture("sam_encoder.onnx"), fixture("sam_decoder.onnx") }));
    panel->findChild<QPushButton*>("pushButton_LoadSegmentationModels")->click();
    panel->waitForModels();
    EXPECT_TRUE(panel->samEncoder().isReady());
    EXPECT_TRUE(panel->samDecoder().isReady());
    EXPECT_EQ(SettingsStore::value("DefaultSamEncoderFilePath").toString(), fixture("sam_encoder.onnx"));
    EXPECT_EQ(SettingsStore::value("DefaultSamDecoderFilePath").toString(), fixture("sam_decoder.onnx"));
    EXPECT_TRUE(dialogs.allAnswersUsed());
}

// The load button always asks, starting from the path the panel started with
// although the setting holds the last choice; Cancel keeps the loaded
// detector and the setting.
TEST_F(PanelTest, LoadButtonAsksFromTheStartPathAndCancelKeepsTheDetector)
{
    ScriptedDialogs dialogs;
    auto panel = makePanel();
    MetaFolder metas;
    const QString meta = QString::fromStdString(metas.write("standard_pose.onnx",
        { metaClass("person", { "nose", "tail", "left_eye" }, { { "left_eye", "nose" }, { "nose", "tail" } }) }));

    ShownDialog first;
    dialogs.answerExec(answerSelection(first, { meta }));
    panel->findChild<QPushButton*>("pushButton_LoadDetectionModel")->click();
    panel->waitForModels();
    ASSERT_TRUE(panel->detector().isReady());
    EXPECT_EQ(panel->detector().meta.Classes.at(0).Keypoints.Names.size(), 3u);
    EXPECT_EQ(SettingsStore::value("DefaultDetectorMetaFilePath").toString(), meta);
    // The view's definitions only grow: "person" keeps the demo's names and
    // connections and gains "tail" and its connection; the reversed
    // connection of the demo is not added twice.
    const ImageAnnotationWidget* view = panel->findChild<ImageAnnotationWidget*>("imageWidget");
    const ClassDefinition* person = findClassDefinition(view->classDefinitions, "person");
    ASSERT_NE(person, nullptr);
    ASSERT_EQ(person->Keypoints.Names.size(), 18u);
    EXPECT_EQ(person->Keypoints.Names.back(), "tail");
    ASSERT_EQ(person->Keypoints.Connections.size(), 20u);
    EXPECT_EQ(person->Keypoints.Connections.back(), std::make_pair(std::string("nose"), std::string("tail")));

    ShownDialog second;
    dialogs.answerExec(answerSelection(second, {}));
    panel->findChild<QPushButton*>("pushButton_LoadDetectionModel")->click();
    panel->waitForModels();
    EXPECT_EQ(std::get<2>(second.rows.at(0)), rootPath(kDemoMeta));
    EXPECT_TRUE(panel->detector().isReady());
    EXPECT_EQ(panel->detector().meta.Classes.at(0).Keypoints.Names.size(), 3u);
    EXPECT_EQ(SettingsStore::value("DefaultDetectorMetaFilePath").toString(), meta);
    EXPECT_TRUE(dialogs.allAnswersUsed());
}

// A broken meta file or model is reported in a warning box titled "Lumitag"
// that says what was being done; the program goes on. A failed detector load
// leaves the fresh, not-ready detector and the new path in the setting; a
// failed segment-anything load keeps both previous models and the settings.
TEST_F(PanelTest, FailedLoadsAreReportedAndLeaveADefinedState)
{
    MetaFolder metas;
    const QString broken = QString::fromStdString(metas.writeText("broken.meta.json", "{ \"ModelRelPath\": "));
    SettingsStore::setValue("DefaultDetectorMetaFilePath", broken);
    ScriptedDialogs dialogs;
    dialogs.answerMessage(QMessageBox::Ok);
    auto panel = makePanel();
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].icon, QMessageBox::Warning);
    EXPECT_EQ(dialogs.shown()[0].title, "Lumitag");
    EXPECT_TRUE(dialogs.shown()[0].text.startsWith("Could not load the detector from " + broken + ":\n"))
        << dialogs.shown()[0].text.toStdString();
    EXPECT_FALSE(panel->detector().isReady());
    EXPECT_EQ(SettingsStore::value("DefaultDetectorMetaFilePath").toString(), broken);
    EXPECT_TRUE(panel->samEncoder().isReady());

    // A detector model given as the decoder: the pair is refused as a whole,
    // so the good new encoder does not replace the demo one either.
    const QString notADecoder = QString::fromStdString(metas.path()) + "/pose_decoder.onnx";
    ASSERT_TRUE(copyFixtureModel("standard_pose.onnx", notADecoder));
    dialogs.answerMessage(QMessageBox::Ok);
    panel->loadSegmentationModels(fixture("sam_encoder.onnx"), notADecoder);
    panel->waitForModels();
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.shown()[1].title, "Lumitag");
    EXPECT_TRUE(dialogs.shown()[1].text.startsWith("Could not load the segmentation models from "))
        << dialogs.shown()[1].text.toStdString();
    EXPECT_TRUE(panel->samEncoder().isReady());
    EXPECT_TRUE(panel->samDecoder().isReady());
    EXPECT_EQ(SettingsStore::value("DefaultSamEncoderFilePath").toString(), rootPath(kDemoEncoder));
    EXPECT_EQ(SettingsStore::value("DefaultSamDecoderFilePath").toString(), rootPath(kDemoDecoder));
    EXPECT_TRUE(dialogs.allAnswersUsed());
}

// "Load Detection Model" takes a bare model file: the classes come from its
// metadata and are written to a meta file beside it; the status bar says how
// it is read. A later load that fails keeps that detector and its path.
TEST_F(PanelTest, BareModelLoadsAndAFailedLoadKeepsIt)
{
    ScriptedDialogs dialogs;
    auto panel = makePanel();
    QTemporaryDir models;
    const QString bare = models.path() + "/pose.onnx";
    ASSERT_TRUE(copyFixtureModel("export_pose_demo.onnx", bare));

    ShownDialog shown;
    dialogs.answerExec(answerSelection(shown, { bare }));
    panel->findChild<QPushButton*>("pushButton_LoadDetectionModel")->click();
    panel->waitForModels();
    ASSERT_TRUE(panel->detector().isReady());
    EXPECT_EQ(panel->detector().decoding(), DetectorDecoding::Transposed);
    ASSERT_EQ(panel->detector().meta.Classes.size(), 1u);
    EXPECT_EQ(panel->detector().meta.Classes[0].Keypoints.Names.size(), 17u);
    EXPECT_TRUE(QFileInfo(models.path() + "/pose.meta.json").isFile());
    EXPECT_EQ(SettingsStore::value("DefaultDetectorMetaFilePath").toString(), bare);
    EXPECT_TRUE(panel->detectorStatus().contains("candidates along the last axis without objectness"))
        << panel->detectorStatus().toStdString();
    EXPECT_TRUE(panel->detectorStatus().contains("pose.meta.json")) << panel->detectorStatus().toStdString();

    // Opening a demo image auto-annotates it (the "New" policy): its three
    // figures come back as persons with keypoints.
    const QString image = models.path() + "/demo01.jpg";
    ASSERT_TRUE(QFile::copy(LUMITAG_SOURCE_DIR "/data/Lumitag/DemoImages/PersonKeypointDetection/demo01.jpg", image));
    panel->changeImage(image);
    panel->waitForModels();
    const AnnotationList& found = panel->imageWidget()->annotations;
    ASSERT_EQ(found.size(), 3u);
    for (const Annotation& person : found) {
        ASSERT_EQ(person.classes.size(), 1u);
        EXPECT_EQ(person.classes.front().name, "person");
        EXPECT_GE(person.classes.front().keypoints.size(), 10u);
    }

    MetaFolder metas;
    const QString broken = QString::fromStdString(metas.writeText("broken.meta.json", "{ \"ModelRelPath\": "));
    dialogs.answerMessage(QMessageBox::Ok);
    const std::size_t before = dialogs.shown().size();
    panel->loadDetector(broken);
    panel->waitForModels();
    ASSERT_EQ(dialogs.shown().size(), before + 1);
    EXPECT_TRUE(dialogs.shown().back().text.startsWith("Could not load the detector from " + broken));
    EXPECT_TRUE(panel->detector().isReady());
    EXPECT_EQ(panel->detector().decoding(), DetectorDecoding::Transposed);
    EXPECT_EQ(SettingsStore::value("DefaultDetectorMetaFilePath").toString(), bare);
    EXPECT_TRUE(dialogs.allAnswersUsed());
}

// "Auto Annotate" without a usable detector says so; the policy run when an
// image opens stays quiet.
TEST_F(PanelTest, AutoAnnotateWithoutADetectorSaysSo)
{
    MetaFolder metas;
    const QString broken = QString::fromStdString(metas.writeText("broken.meta.json", "{ \"ModelRelPath\": "));
    SettingsStore::setValue("DefaultDetectorMetaFilePath", broken);
    writeImage(rootPath("set/a.png"));
    SettingsStore::setValue("DefaultImageFilePath", rootPath("set/a.png"));
    ScriptedDialogs dialogs;
    dialogs.answerMessage(QMessageBox::Ok);
    auto panel = makePanel();
    ASSERT_EQ(dialogs.shown().size(), 1u); // the failed load only
    ASSERT_FALSE(panel->detector().isReady());

    dialogs.answerMessage(QMessageBox::Ok);
    panel->findChild<QPushButton*>("pushButton_AutoAnnotateCurrent")->click();
    panel->waitForModels();
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.shown()[1].text,
        "Auto-annotation failed: no detector is loaded. Load one with \"Load "
        "Detection Model\".");
    EXPECT_TRUE(dialogs.allAnswersUsed());
}

// An image opened with its annotation file while the detector still loads
// in the background: once the detector's classes are known, the view shows
// the keypoints in their colours with the skeleton, as a fresh drawing does,
// without waiting for a resize.
TEST_F(PanelTest, KeypointsOfALoadedFileAreRedrawnWhenTheDetectorsClassesArrive)
{
    const QString image = rootPath("work/pose.png");
    writeImage(image);
    Annotation person;
    person.rect = { 0.5f, 0.5f, 0.6f, 0.8f };
    ClassEntry entry { "person", 1.0f, {} };
    entry.keypoints.insert(Keypoint { "left_shoulder", 1.0f, 0.3f, 0.3f });
    entry.keypoints.insert(Keypoint { "left_elbow", 1.0f, 0.35f, 0.7f });
    person.classes.insert(entry);
    ASSERT_TRUE(writeAnnotationFile(rootPath("work/pose.anns.json"), { person }, true).ok);
    SettingsStore::setValue("DefaultImageFilePath", image);
    SettingsStore::setValue("LumitagWidget/radioButton_AutoAnnotateNever", true);
    SettingsStore::setValue("LumitagWidget/radioButton_AutoAnnotateOnEmpty", false);

    auto panel = makePanel();
    ASSERT_TRUE(panel->detector().isReady());
    auto* view = panel->findChild<ImageAnnotationWidget*>("imageWidget");
    ASSERT_NE(view, nullptr);
    ASSERT_FALSE(view->displayImage().empty());
    // Whichever came first at start-up, the order of the fault is made
    // sure: the file's image drawn before the detector's classes are known,
    // then the detector loaded.
    view->classDefinitions.clear();
    view->render();
    ASSERT_TRUE(keypointNamesOf(*panel, "person").empty());
    panel->loadDetector(rootPath(kDemoMeta));
    ASSERT_TRUE(panel->waitForModels(60000));
    ASSERT_EQ(keypointNamesOf(*panel, "person").size(), 17u);
    const cv::Mat shown = view->displayImage().clone();
    view->render();
    const cv::Mat fresh = view->displayImage();
    ASSERT_EQ(shown.size(), fresh.size());
    EXPECT_EQ(cv::countNonZero(shown.reshape(1) != fresh.reshape(1)), 0) << "the view shows a stale drawing";
}
