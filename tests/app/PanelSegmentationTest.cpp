// Auto-annotation and quick segmentation on the panel, driven as the user
// drives them, on the fixture models: the detector standard_twins.onnx (on a
// 64 x 64 image a cat at pixels (12, 12) 16 x 16 and a dog a tenth of a pixel
// beside it, both 0.9; a cat narrower than a pixel; a dog at (42, 11) 12 x 10)
// and the fixture segment-anything pair, whose decoder fills each prompt box
// and draws a disc of radius 40 frame pixels around each object point. The
// decoder's frame of a 64 x 64 image is 1024 x 1024.
#include "PanelInputFixture.h"

#include "annotation/AnnotationFile.h"
#include "annotation/Outlines.h"
#include "editor/SegmentationFold.h"
#include "inference/DetectorFixtures.h"
#include "inference/PostProcess.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGroupBox>
#include <QListView>
#include <QPushButton>

#include <opencv2/imgcodecs.hpp>

namespace {

constexpr float kFrame = 1024.0f;

Annotation handMade(float x, float y, const std::string& className)
{
    Annotation annotation;
    annotation.rect = { x, y, 0.25f, 0.25f };
    annotation.classes.insert(ClassEntry { className, 1.0f, {} });
    return annotation;
}

// Two hand-made annotations away from what the detector finds.
const AnnotationList kHandMade { handMade(0.25f, 0.75f, "cat"), handMade(0.75f, 0.75f, "dog") };

// The outline of a box prompt: the pixel box (x0, y0) 16 x 16 fills the frame
// pixels 16 * x0 + 1 to 16 * (x0 + 16) - 1.
BoundingBox boxOutline(const BoundingBox& box)
{
    return { box.x_c, box.y_c, 254.0f / kFrame, 254.0f / kFrame };
}

void expectNear(const BoundingBox& box, const BoundingBox& expected, float frameTolerance = 0.5f)
{
    const float tolerance = frameTolerance / kFrame;
    EXPECT_NEAR(box.x_c, expected.x_c, tolerance);
    EXPECT_NEAR(box.y_c, expected.y_c, tolerance);
    EXPECT_NEAR(box.width, expected.width, tolerance);
    EXPECT_NEAR(box.height, expected.height, tolerance);
}

QString fixture(const std::string& name)
{
    return QString::fromStdString(fixtureModel(name));
}

bool hasGuides(const AnnotationList& annotations)
{
    for (const Annotation& annotation : annotations) {
        for (const ClassEntry& entry : annotation.classes) {
            if (entry.name == "Object" || entry.name == "Background")
                return true;
        }
    }
    return false;
}

class PanelSegmentationTest : public PanelInputTest {
protected:
    void SetUp() override
    {
        PanelInputTest::SetUp();
        SettingsStore::setValue("DefaultDetectorMetaFilePath",
            QString::fromStdString(metas.write("standard_twins.onnx", { metaClass("cat"), metaClass("dog") })));
        SettingsStore::setValue("DefaultSamEncoderFilePath", fixture("sam_encoder.onnx"));
        SettingsStore::setValue("DefaultSamDecoderFilePath", fixture("sam_decoder.onnx"));
        for (const char* name : { "a.png", "b.png", "c.png" }) {
            const QString path = rootPath(QString("set/") + name);
            QDir().mkpath(QFileInfo(path).absolutePath());
            ASSERT_TRUE(cv::imwrite(path.toStdString(), cv::Mat(64, 64, CV_8UC3, cv::Scalar(30, 60, 90))));
        }
    }

    // Opens a.png with the hand-made annotations in its file.
    void openWithHandMade()
    {
        ASSERT_TRUE(writeAnnotationFile(rootPath("set/a.anns.json"), kHandMade, true).ok);
        open();
        ASSERT_EQ(view().annotations, kHandMade);
    }

    void press(const char* button)
    {
        child<QPushButton>(*panel, button)->click();
        settled(true);
    }
    int encoderRuns() const { return panel->modelRuns().encoder; }
    int decoderRuns() const { return panel->modelRuns().decoder; }

    const Annotation& carrier() const
    {
        for (const Annotation& annotation : view().annotations) {
            if (isSegmentationCarrier(annotation))
                return annotation;
        }
        throw std::runtime_error("no result carrier");
    }

    // The first live annotation of the class; fails the test when there is none.
    const Annotation& ofClass(const std::string& name) const
    {
        for (const Annotation& annotation : view().annotations) {
            if (annotation.classes.contains(name))
                return annotation;
        }
        throw std::runtime_error("no annotation of class " + name);
    }

    MetaFolder metas;
};

} // namespace

// "Auto Annotate" replaces the hand-made annotations with the detector's,
// each outlined from its box (the two twins collapse into one, the sub-pixel
// cat keeps its detector box); "Revert Annotations" brings the hand-made
// ones back. The second press reuses the embedding.
TEST_F(PanelSegmentationTest, AutoAnnotateReplacesHandMadeAnnotationsAndRevertRestoresThem)
{
    openWithHandMade();
    EXPECT_EQ(encoderRuns(), 0);

    press("pushButton_AutoAnnotateCurrent");
    ASSERT_EQ(view().annotations.size(), 3u);
    const Annotation& twin = view().annotations[0];
    expectNear(twin.rect, boxOutline({ 0.3125f, 0.3125f, 0.25f, 0.25f }));
    EXPECT_EQ(twin.classes.front().name, "cat");
    EXPECT_EQ(twin.contours.size(), 1u);
    const Annotation& thin = view().annotations[1];
    EXPECT_EQ(thin.rect.width, 0.5f / 64);
    EXPECT_TRUE(thin.contours.empty());
    EXPECT_EQ(view().annotations[2].classes.front().name, "dog");
    EXPECT_EQ(encoderRuns(), 1);
    EXPECT_EQ(decoderRuns(), 4);

    press("pushButton_RevertCurrentAnnotations");
    EXPECT_EQ(view().annotations, kHandMade);

    press("pushButton_AutoAnnotateCurrent");
    EXPECT_EQ(view().annotations.size(), 3u);
    EXPECT_EQ(encoderRuns(), 1);
    EXPECT_EQ(decoderRuns(), 8);
}

// With "Bounding Box Detection" off the button clears the annotations, and
// the encoder never runs although segmentation is on. Without the
// segment-anything models the detections are shown unsegmented and the user
// is told why.
TEST_F(PanelSegmentationTest, DetectionOffClearsWithoutEncodingAndMissingModelsAreReported)
{
    openWithHandMade();
    child<QGroupBox>(*panel, "groupBox_Proc_ObjectDetection")->setChecked(false);
    press("pushButton_AutoAnnotateCurrent");
    EXPECT_TRUE(view().annotations.empty());
    EXPECT_EQ(encoderRuns(), 0);
    EXPECT_EQ(decoderRuns(), 0);
    EXPECT_TRUE(panel->session().imageEmbedding.empty());
    child<QGroupBox>(*panel, "groupBox_Proc_ObjectDetection")->setChecked(true);
    panel.reset();

    SettingsStore::setValue("DefaultSamDecoderFilePath", rootPath("gone/decoder.onnx"));
    {
        ScriptedDialogs dialogs;
        dialogs.answerExec([](QDialog*) { return 0; }); // the segment-anything dialog
        open();
    }
    ScriptedDialogs dialogs;
    dialogs.answerMessage(QMessageBox::Ok);
    press("pushButton_AutoAnnotateCurrent");
    EXPECT_EQ(view().annotations.size(), 4u);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].title, "Lumitag");
    EXPECT_EQ(dialogs.shown()[0].text,
        "Segmentation failed: no segment-anything models are loaded. Load them with \"Load Segmentation Models\".");

    // Q and Space say the same and change nothing.
    const AnnotationList before = view().annotations;
    mouseMove(0.75f, 0.25f);
    dialogs.answerMessage(QMessageBox::Ok);
    key(Qt::Key_Q);
    EXPECT_EQ(view().annotations, before);
    dialogs.answerMessage(QMessageBox::Ok);
    key(Qt::Key_Space);
    EXPECT_EQ(view().editMode, EditMode::Default);
    EXPECT_EQ(view().annotations, before);
    EXPECT_EQ(dialogs.shown().size(), 3u);
    EXPECT_TRUE(dialogs.allAnswersUsed());
}

// Under "New" an image with annotations keeps them and one without is
// auto-annotated; under "Always" every image shows the detector's result on
// load, which counts as a change of the file's content.
TEST_F(PanelSegmentationTest, AutoAnnotationPolicyOnLoad)
{
    openWithHandMade();
    key(Qt::Key_PageDown);
    ASSERT_EQ(panel->currentImagePath(), rootPath("set/b.png"));
    EXPECT_EQ(view().annotations.size(), 3u);

    choose("radioButton_AutoAnnotateAlways");
    key(Qt::Key_PageUp);
    ASSERT_EQ(panel->currentImagePath(), rootPath("set/a.png"));
    EXPECT_EQ(view().annotations.size(), 3u);
    EXPECT_EQ(panel->session().storedAnnotations, kHandMade);

    choose("radioButton_AskOverwrite");
    ScriptedDialogs dialogs;
    dialogs.answerMessage(QMessageBox::No);
    key(Qt::Key_PageDown);
    EXPECT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(readAnnotationFile(rootPath("set/a.anns.json")).annotations, kHandMade);
    choose("radioButton_NeverOverwriteAnnotations");
}

// The auto-annotation runs in the background when an image opens; the
// classes it finds join the name list when its result lands, as the names of
// an opened file do.
TEST_F(PanelSegmentationTest, ClassesFoundOnOpeningJoinTheNameList)
{
    open(rootPath("set/b.png"));
    ASSERT_TRUE(panel->waitForModels(60000));
    ASSERT_EQ(view().annotations.size(), 3u);
    QStringList names;
    for (int row = 0; row < panel->classModel()->rowCount(); ++row)
        names << panel->classModel()->item(row)->text();
    EXPECT_EQ(names, QStringList({ "cat", "dog" }));
}

// Space on the dog, then Esc without a click: the dog takes the outline of its
// box alone; the cat comes back unchanged. While the mode lasts the name list
// shows the three guide rows.
TEST_F(PanelSegmentationTest, SpaceThenEscWithoutClicksGivesTheBoxPromptResult)
{
    openWithHandMade();
    mouseMove(0.75f, 0.75f);
    key(Qt::Key_Space);
    ASSERT_EQ(view().editMode, EditMode::Segmentation);
    EXPECT_EQ(view().annotations.size(), 2u); // the box guide and the carrier
    EXPECT_FALSE(carrier().contours.empty());
    auto* names = child<QListView>(*panel, "listView_Names");
    EXPECT_EQ(names->model(), static_cast<QAbstractItemModel*>(panel->guideModel()));
    ASSERT_EQ(panel->guideModel()->rowCount(), 3);
    EXPECT_EQ(panel->guideModel()->item(0)->text(), "Object");
    EXPECT_EQ(panel->guideModel()->item(1)->text(), "Background");
    EXPECT_EQ(panel->guideModel()->item(2)->text(), "Delete Selected");
    key(Qt::Key_Space); // nothing in the mode
    key(Qt::Key_Q);
    EXPECT_EQ(view().annotations.size(), 2u);

    key(Qt::Key_Escape);
    EXPECT_EQ(view().editMode, EditMode::Default);
    EXPECT_EQ(names->model(), static_cast<QAbstractItemModel*>(panel->classModel()));
    ASSERT_EQ(view().annotations.size(), 2u);
    EXPECT_EQ(view().annotations[0], kHandMade[0]);
    const Annotation& dog = ofClass("dog");
    expectNear(dog.rect, boxOutline(kHandMade[1].rect));
    EXPECT_EQ(dog.contours.size(), 1u);
    EXPECT_EQ(encoderRuns(), 1);
}

// An object point away from the box adds an outline; deleting the box guide
// with key 3 leaves the point as the whole prompt; a background point on the
// object point is not added.
TEST_F(PanelSegmentationTest, GuidesChangeThePromptAndDeletingTheBoxLeavesThePoint)
{
    openWithHandMade();
    mouseMove(0.75f, 0.75f);
    key(Qt::Key_Space);
    mouseMove(0.25f, 0.25f);
    mouseClick(0.25f, 0.25f);
    ASSERT_EQ(view().annotations.size(), 3u);
    EXPECT_EQ(carrier().contours.size(), 2u);

    mouseClick(0.25f, 0.25f, Qt::RightButton); // background on the object point
    key(Qt::Key_2);
    EXPECT_EQ(view().annotations.size(), 3u);

    mouseMove(0.75f, 0.75f); // selects the box guide, never the carrier
    EXPECT_EQ(view().selectedRect, kHandMade[1].rect);
    key(Qt::Key_3);
    ASSERT_EQ(view().annotations.size(), 2u);
    ASSERT_EQ(carrier().contours.size(), 1u);
    const BoundingBox disc = contoursBoundingBox(carrier().contours);
    // The click lands within a displayed pixel of a quarter of the width.
    EXPECT_NEAR(disc.x_c, 0.25f, 4.0f / kFrame);
    EXPECT_NEAR(disc.width, 78.0f / kFrame, 2.0f / kFrame);

    key(Qt::Key_Escape);
    expectNear(ofClass("dog").rect, disc, 0.0f);
    EXPECT_EQ(ofClass("cat"), kHandMade[0]);
}

// A click with "Quick Segmentation" checked creates an annotation fitted to
// the outline of the point (and of its disc's box), not the 0.1 x 0.1 box; a
// click while E holds the cat drops an outlined copy and the cat stays held.
TEST_F(PanelSegmentationTest, SegmentedClickAndDropGiveFittedBoxes)
{
    openWithHandMade();
    mouseMove(0.5f, 0.25f);
    mouseClick(0.5f, 0.25f);
    ASSERT_EQ(view().annotations.size(), 3u);
    // The disc reaches 39 frame pixels around the click; the inside of its
    // box in whole image pixels (16 frame pixels each) reaches a little
    // further up and left.
    const BoundingBox created = view().selectedRect;
    EXPECT_NEAR(created.x_c, 0.5f, 10.0f / kFrame);
    EXPECT_NEAR(created.y_c, 0.25f, 10.0f / kFrame);
    EXPECT_GT(created.width, 76.0f / kFrame);
    EXPECT_LT(created.width, 94.0f / kFrame);
    EXPECT_GT(created.height, 76.0f / kFrame);
    EXPECT_LT(created.height, 94.0f / kFrame);
    EXPECT_FALSE(findByBox(view().annotations, created)->contours.empty());
    EXPECT_EQ(decoderRuns(), 2);

    mouseMove(0.25f, 0.75f);
    key(Qt::Key_E);
    ASSERT_TRUE(view().editing);
    mouseClick(0.25f, 0.75f);
    EXPECT_EQ(view().heldAnnotation, kHandMade[0]);
    keyUp(Qt::Key_E);
    ASSERT_EQ(view().annotations.size(), 4u);
    const auto copy = findByBox(view().annotations, boxOutline(kHandMade[0].rect));
    ASSERT_NE(copy, view().annotations.end());
    EXPECT_EQ(copy->classes, kHandMade[0].classes);
    EXPECT_EQ(copy->contours.size(), 1u);
    EXPECT_NE(view().annotations.find(kHandMade[0]), view().annotations.end());
    EXPECT_EQ(encoderRuns(), 1);
}

// A decoder run that outlines nothing keeps the annotation's box and
// contours: Q on a box narrower than a pixel, and Space then Esc on it.
TEST_F(PanelSegmentationTest, EmptyOutlineKeepsThePreviousBoxAndContours)
{
    Annotation thin = handMade(0.5f, 0.5f, "cat");
    thin.rect.width = 0.005f;
    thin.contours = { { { 0.49f, 0.4f }, { 0.51f, 0.4f }, { 0.51f, 0.6f } } };
    ASSERT_TRUE(writeAnnotationFile(rootPath("set/a.anns.json"), { thin }, true).ok);
    open();
    ASSERT_EQ(view().annotations.size(), 1u);
    const Annotation stored = view().annotations.front();
    mouseMove(0.5f, 0.5f);
    key(Qt::Key_Q);
    EXPECT_EQ(view().annotations.front(), stored);
    key(Qt::Key_Space);
    ASSERT_EQ(view().editMode, EditMode::Segmentation);
    EXPECT_TRUE(carrier().contours.empty());
    key(Qt::Key_Escape);
    EXPECT_EQ(view().annotations.front(), stored);
    EXPECT_EQ(decoderRuns(), 2);
}

// Ctrl+S in Segmentation mode writes the image's annotations with the current
// result folded in, never the guides; leaving the mode gives the same.
TEST_F(PanelSegmentationTest, SaveInSegmentationModeWritesTheRealAnnotations)
{
    openWithHandMade();
    mouseMove(0.75f, 0.75f);
    key(Qt::Key_Space);
    mouseClick(0.75f, 0.25f);
    key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(view().editMode, EditMode::Segmentation);
    const AnnotationFileRead saved = readAnnotationFile(rootPath("set/a.anns.json"));
    ASSERT_TRUE(saved.ok);
    ASSERT_EQ(saved.annotations.size(), 2u);
    EXPECT_FALSE(hasGuides(saved.annotations));
    EXPECT_EQ(saved.annotations[0], kHandMade[0]);
    const Annotation& dog = saved.annotations[1];
    EXPECT_EQ(dog.classes, kHandMade[1].classes);
    // The box's outline reaches down to frame row 895, the disc of the point
    // at pixel row 16 (frame row 256) up to row 217.
    EXPECT_EQ(dog.contours.size(), 2u);
    EXPECT_NEAR(dog.rect.y_c - dog.rect.height / 2, 217.0f / kFrame, 3.0f / kFrame);
    EXPECT_NEAR(dog.rect.y_c + dog.rect.height / 2, 895.0f / kFrame, 1.0f / kFrame);

    key(Qt::Key_Escape);
    EXPECT_EQ(view().annotations.size(), 2u);
    EXPECT_NEAR(ofClass("dog").rect.y_c, dog.rect.y_c, 1e-3f); // the file rounds its values
}

// The encoder runs once per image, whatever asks for the embedding first:
// auto-annotation on load, Q, a segmented click, Space with guides, the
// button. The next image needs its own run.
TEST_F(PanelSegmentationTest, EncoderRunsOncePerImageAcrossAllRequests)
{
    open(rootPath("set/b.png")); // no annotation file: auto-annotated on load
    ASSERT_EQ(view().annotations.size(), 3u);
    EXPECT_EQ(encoderRuns(), 1);
    mouseMove(0.75f, 0.25f);
    key(Qt::Key_Q);
    mouseMove(0.5f, 0.8f);
    mouseClick(0.5f, 0.8f);
    key(Qt::Key_Space);
    mouseClick(0.4f, 0.9f);
    key(Qt::Key_Escape);
    press("pushButton_AutoAnnotateCurrent");
    EXPECT_EQ(encoderRuns(), 1);
    EXPECT_GE(decoderRuns(), 10);

    key(Qt::Key_PageDown);
    ASSERT_EQ(panel->currentImagePath(), rootPath("set/c.png"));
    EXPECT_EQ(encoderRuns(), 2);
}

// With "Auto Save Image Embedding" leaving an image writes its embedding; back
// on the image the cache file serves every request and the encoder does not
// run.
TEST_F(PanelSegmentationTest, ValidEmbeddingCacheFileSparesTheEncoder)
{
    openWithHandMade();
    choose("radioButton_AutoAnnotateNever");
    child<QCheckBox>(*panel, "checkBox_Proc_AutoSaveImageEmbedding")->setChecked(true);
    mouseMove(0.75f, 0.75f);
    key(Qt::Key_Q);
    ASSERT_EQ(encoderRuns(), 1);
    const ImageEmbedding computed = panel->session().imageEmbedding;
    key(Qt::Key_PageDown);
    EXPECT_EQ(QFileInfo(rootPath("set/a.embed.bin")).size(), static_cast<qint64>(computed.size() * sizeof(float)));

    key(Qt::Key_PageUp);
    ASSERT_EQ(panel->currentImagePath(), rootPath("set/a.png"));
    EXPECT_EQ(panel->session().imageEmbedding, computed);
    mouseMove(0.25f, 0.75f);
    key(Qt::Key_Q);
    key(Qt::Key_Space);
    mouseClick(0.1f, 0.1f);
    key(Qt::Key_Escape);
    EXPECT_EQ(encoderRuns(), 1);
    EXPECT_EQ(decoderRuns(), 4);
}

// Newly loaded segment-anything models do not reuse the embedding of the
// previous encoder, even one of the same length: the next request encodes the
// image again.
TEST_F(PanelSegmentationTest, LoadingSegmentationModelsDropsThePreviousEmbedding)
{
    openWithHandMade();
    mouseMove(0.75f, 0.75f);
    key(Qt::Key_Q);
    ASSERT_EQ(encoderRuns(), 1);
    panel->loadSegmentationModels(fixture("sam_encoder.onnx"), fixture("sam_decoder.onnx"));
    panel->waitForModels();
    EXPECT_TRUE(panel->session().imageEmbedding.empty());
    key(Qt::Key_Q);
    EXPECT_EQ(encoderRuns(), 2);
    EXPECT_EQ(panel->session().imageEmbedding.size(), panel->samEncoder().embeddingLength());
}

// --- Model work in the background -------------------------------------------
//
// The tests below let the input go on while a job runs (settleModels off).
// A job's result is applied only on the window's thread, when the event loop
// or waitForModels hands it over, so whatever the test does in between
// happens, deterministically, while the job is outstanding.

// What runs is said in the status bar and by a busy cursor over the view; a
// result for an image the user has left is never applied to the next one.
TEST_F(PanelSegmentationTest, DetectionForAnImageLeftMeanwhileIsDropped)
{
    openWithHandMade();
    choose("radioButton_AutoAnnotateNever");
    settleModels = false;
    press("pushButton_AutoAnnotateCurrent");
    EXPECT_TRUE(panel->modelsBusy());
    EXPECT_TRUE(panel->jobStatusText().startsWith(QString::fromUtf8("Detecting… ")))
        << panel->jobStatusText().toStdString();
    EXPECT_EQ(view().cursor().shape(), Qt::BusyCursor);
    key(Qt::Key_PageDown);
    ASSERT_TRUE(panel->currentImagePath().endsWith("b.png"));
    ASSERT_TRUE(panel->waitForModels(60000));
    QApplication::processEvents();
    EXPECT_TRUE(view().annotations.empty()) << annotationFileText(view().annotations, true);
    EXPECT_EQ(panel->jobStatusText(), QString());
    EXPECT_NE(view().cursor().shape(), Qt::BusyCursor);
    // Back on a.png: its file still holds the hand-made annotations.
    key(Qt::Key_PageUp);
    ASSERT_TRUE(panel->waitForModels(60000));
    EXPECT_EQ(view().annotations, kHandMade);
}

// An edit made while the detector runs wins: the detector's result would
// overwrite it and is dropped. Asked again, it applies.
TEST_F(PanelSegmentationTest, DetectionIsDroppedWhenTheAnnotationsWereEditedMeanwhile)
{
    openWithHandMade();
    settleModels = false;
    press("pushButton_AutoAnnotateCurrent");
    mouseMove(0.25f, 0.75f);
    ASSERT_EQ(view().selectedRect, kHandMade[0].rect); // the mouse selects while the job runs
    key(Qt::Key_Delete);
    ASSERT_TRUE(panel->waitForModels(60000));
    ASSERT_EQ(view().annotations.size(), 1u);
    EXPECT_EQ(view().annotations.front(), kHandMade[1]);

    press("pushButton_AutoAnnotateCurrent");
    ASSERT_TRUE(panel->waitForModels(60000));
    const AnnotationList detected = view().annotations;
    EXPECT_EQ(detected.size(), 3u) << annotationFileText(detected, true);
    EXPECT_EQ(detected.find(kHandMade[1]), detected.end());
}

// Esc cancels the running job (its result is not applied) and otherwise keeps
// its meaning; a request made after the cancel applies.
TEST_F(PanelSegmentationTest, EscCancelsAndANewRequestApplies)
{
    openWithHandMade();
    settleModels = false;
    press("pushButton_AutoAnnotateCurrent");
    key(Qt::Key_Escape);
    EXPECT_EQ(panel->jobStatusText(), QString());
    ASSERT_TRUE(panel->waitForModels(60000));
    EXPECT_EQ(view().annotations, kHandMade);

    press("pushButton_AutoAnnotateCurrent");
    ASSERT_TRUE(panel->waitForModels(60000));
    const AnnotationList afterCancel = view().annotations;
    EXPECT_EQ(afterCancel.size(), 3u);
    EXPECT_EQ(afterCancel.find(kHandMade[0]), afterCancel.end());

    // The same request run without a cancel gives the same annotations.
    press("pushButton_RevertCurrentAnnotations");
    settleModels = true;
    press("pushButton_AutoAnnotateCurrent");
    EXPECT_EQ(view().annotations, afterCancel);

    // With nothing running, Esc leaves Segmentation mode as before.
    mouseMove(0.5f, 0.5f);
    key(Qt::Key_Space);
    ASSERT_EQ(view().editMode, EditMode::Segmentation);
    key(Qt::Key_Escape);
    EXPECT_EQ(view().editMode, EditMode::Default);
}

// A segmented click, Q and Space made while the embedding is computed wait
// for it and run once each; the result is that of the same steps run one
// after the other.
TEST_F(PanelSegmentationTest, SegmentationRequestsWaitForTheEncoderAndRunOnce)
{
    const auto steps = [this] {
        mouseMove(0.5f, 0.25f);
        mouseClick(0.5f, 0.25f);
        mouseMove(0.75f, 0.75f);
        key(Qt::Key_Q);
        mouseMove(0.25f, 0.75f);
        key(Qt::Key_Space);
        mouseClick(0.2f, 0.7f);
        mouseClick(0.3f, 0.8f, Qt::RightButton);
    };

    // In order, each step waiting for the models.
    openWithHandMade();
    steps();
    ASSERT_EQ(view().editMode, EditMode::Segmentation);
    const AnnotationList guidesInOrder = view().annotations;
    key(Qt::Key_Escape);
    const AnnotationList inOrder = view().annotations;
    const int decoderInOrder = decoderRuns();
    EXPECT_EQ(encoderRuns(), 1);

    // Again on the image opened afresh, with the steps made while the
    // encoder runs.
    panel.reset();
    openWithHandMade();
    settleModels = false;
    steps();
    EXPECT_TRUE(panel->jobStatusText().startsWith(QString::fromUtf8("Encoding image… ")))
        << panel->jobStatusText().toStdString();
    // The click's annotation is there at once, as the click made it, and
    // takes its outline later; the mode and its guides are there too.
    EXPECT_EQ(view().annotations.size(), 4u); // box guide, carrier, two points
    EXPECT_EQ(view().editMode, EditMode::Segmentation);
    EXPECT_EQ(encoderRuns(), 0);
    EXPECT_EQ(decoderRuns(), 0);
    ASSERT_TRUE(panel->waitForModels(60000));
    EXPECT_EQ(encoderRuns(), 1);
    EXPECT_EQ(view().annotations, guidesInOrder);
    key(Qt::Key_Escape);
    EXPECT_EQ(view().annotations, inOrder) << annotationFileText(view().annotations, true);
    // Two runs for the click, one for Q, and the guides' result once
    // instead of once per change.
    EXPECT_EQ(decoderRuns(), 4);
    EXPECT_LT(decoderRuns(), decoderInOrder);
}

// Leaving the image, or saving, while a segmentation request waits runs it
// first: the request is the user's edit and is not lost.
TEST_F(PanelSegmentationTest, SaveRunsTheWaitingRequestsFirst)
{
    openWithHandMade();
    settleModels = false;
    mouseMove(0.75f, 0.75f);
    key(Qt::Key_Q);
    key(Qt::Key_S, Qt::ControlModifier);
    // The file is written on the writer's thread: the write lands first.
    panel->finishSaving();
    const AnnotationFileRead saved = readAnnotationFile(rootPath("set/a.anns.json"));
    ASSERT_TRUE(saved.ok);
    ASSERT_EQ(saved.annotations.size(), 2u);
    int dogs = 0;
    for (const Annotation& annotation : saved.annotations) {
        if (!annotation.classes.contains("dog"))
            continue;
        ++dogs;
        // The file keeps six digits.
        expectNear(annotation.rect, boxOutline(kHandMade[1].rect), 0.01f);
        EXPECT_EQ(annotation.contours.size(), 1u);
    }
    EXPECT_EQ(dogs, 1);
    EXPECT_FALSE(panel->modelsBusy());
}

// Holding PgDown passes images over without running the detector on them;
// the image the key stops at is auto-annotated.
TEST_F(PanelSegmentationTest, HeldPageDownNeverDetectsPassedOverImages)
{
    openWithHandMade();
    choose("radioButton_AutoAnnotateAlways");
    const int before = panel->modelRuns().detector;
    settleModels = false;
    for (int i = 0; i < 2; ++i) {
        QKeyEvent held(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(&view(), &held);
        QApplication::processEvents();
    }
    ASSERT_TRUE(panel->waitForImage(30000));
    ASSERT_TRUE(panel->currentImagePath().endsWith("c.png"));
    EXPECT_FALSE(panel->modelsBusy());
    // The key stops at c.png; a moment later its detection runs.
    QElapsedTimer timer;
    timer.start();
    while ((panel->modelRuns().detector == before || panel->modelsBusy()) && timer.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(panel->modelRuns().detector, before + 1);
    EXPECT_EQ(view().annotations.size(), 3u) << annotationFileText(view().annotations, true);

    // A plain PgUp detects at once.
    key(Qt::Key_PageUp);
    ASSERT_TRUE(panel->waitForModels(60000));
    EXPECT_EQ(panel->modelRuns().detector, before + 2);
}

// A box drawn with "Quick Segmentation" while the embedding is computed is
// there at once and takes its outline when the encoder is done; box and
// outline are one undo step.
TEST_F(PanelSegmentationTest, ADrawnBoxWhoseOutlineWaitsForTheEmbeddingIsOneUndoStep)
{
    openWithHandMade();
    settleModels = false;
    const auto mouse = [this](QEvent::Type type, float x, float y, Qt::MouseButtons buttons) {
        QMouseEvent event(type, widgetPoint(x, y), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
            Qt::NoModifier);
        QApplication::sendEvent(&view(), &event);
    };
    mouse(QEvent::MouseButtonPress, 0.3f, 0.1f, Qt::LeftButton);
    mouse(QEvent::MouseMove, 0.45f, 0.25f, Qt::LeftButton);
    mouse(QEvent::MouseMove, 0.6f, 0.4f, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, 0.6f, 0.4f, Qt::NoButton);
    EXPECT_TRUE(panel->jobStatusText().startsWith(QString::fromUtf8("Encoding image… ")))
        << panel->jobStatusText().toStdString();
    ASSERT_EQ(view().annotations.size(), 3u);
    ASSERT_TRUE(panel->waitForModels(60000));
    const AnnotationList outlined = view().annotations;
    ASSERT_EQ(outlined.size(), 3u);
    int drawn = 0;
    for (const Annotation& annotation : outlined) {
        if (annotation.classes.front().conf != 0.0f)
            continue;
        ++drawn;
        EXPECT_FALSE(annotation.contours.empty()) << "the drawn box took no outline";
    }
    EXPECT_EQ(drawn, 1);
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view().annotations, kHandMade) << annotationFileText(view().annotations, true);
    key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(view().annotations, outlined);
}
