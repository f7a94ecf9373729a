// Opening images in the background and the work done ahead on the next image,
// on the fixture models (the detector standard_twins.onnx, which finds three
// annotations on any 64 x 64 image, and the fixture segment-anything pair).
#include "PanelInputFixture.h"

#include "annotation/AnnotationFile.h"
#include "annotation/EmbeddingFile.h"
#include "annotation/ImageFiles.h"
#include "inference/DetectorFixtures.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGroupBox>
#include <QSpinBox>

#include <opencv2/imgcodecs.hpp>

namespace {

Annotation handMade(float x, const std::string& className)
{
    Annotation annotation;
    annotation.rect = { x, 0.75f, 0.25f, 0.25f };
    annotation.classes.insert(ClassEntry { className, 1.0f, {} });
    return annotation;
}

class PanelPrefetchTest : public PanelInputTest {
protected:
    void SetUp() override
    {
        PanelInputTest::SetUp();
        SettingsStore::setValue("DefaultDetectorMetaFilePath",
            QString::fromStdString(metas.write("standard_twins.onnx", { metaClass("cat"), metaClass("dog") })));
        SettingsStore::setValue("DefaultSamEncoderFilePath", QString::fromStdString(fixtureModel("sam_encoder.onnx")));
        SettingsStore::setValue("DefaultSamDecoderFilePath", QString::fromStdString(fixtureModel("sam_decoder.onnx")));
        int shade = 30;
        for (const char* name : { "a.png", "b.png", "c.png", "d.png" }) {
            const QString path = rootPath(QString("set/") + name);
            QDir().mkpath(QFileInfo(path).absolutePath());
            ASSERT_TRUE(cv::imwrite(path.toStdString(), cv::Mat(64, 64, CV_8UC3, cv::Scalar(shade, 60, 90))));
            shade += 40;
        }
    }

    // Sends a key without waiting for anything that it starts.
    void keyNow(int key)
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&view(), &event);
    }

    // Waits until the work ahead on the next image is done (the user stayed
    // on the image; the models are free again).
    void waitForWorkAhead()
    {
        QElapsedTimer timer;
        timer.start();
        // The preparation starts a moment after the image opened.
        QTest::qWait(1000);
        while (panel->modelsBusy() && timer.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_TRUE(panel->waitForModels(60000));
    }

    QString name() const { return QFileInfo(panel->currentImagePath()).fileName(); }
    int pixelBlue() const { return view().sourceImage().at<cv::Vec3b>(0, 0)[0]; }

    MetaFolder metas;
};

} // namespace

// The image is decoded in the background: the key returns with the old image
// still shown and editable; edits made meanwhile belong to the image left
// (saved with it under "Always"); further steps go on from the image asked
// for last, and only that one is opened.
TEST_F(PanelPrefetchTest, ImagesOpenWhenDecodedAndTheImageLeftKeepsTheEditsMadeMeanwhile)
{
    settleModels = false;
    open();
    choose("radioButton_AlwaysOverwriteAnnotations");
    choose("radioButton_AutoAnnotateNever");
    panel->setPrefetchEnabled(false);
    ASSERT_EQ(name(), "a.png");

    keyNow(Qt::Key_PageDown);
    EXPECT_TRUE(panel->imageLoading());
    EXPECT_EQ(name(), "a.png");
    // An edit of a.png while b.png is decoded.
    view().annotations.insert(handMade(0.25f, "cat"));
    const AnnotationList edited = view().annotations;
    ASSERT_TRUE(panel->waitForImage(30000));
    EXPECT_EQ(name(), "b.png");
    EXPECT_EQ(pixelBlue(), 70);
    EXPECT_TRUE(view().annotations.empty());
    const AnnotationFileRead saved = readAnnotationFile(rootPath("set/a.anns.json"));
    ASSERT_TRUE(saved.ok);
    EXPECT_EQ(saved.annotations.size(), edited.size());
    EXPECT_NE(findByBox(saved.annotations, handMade(0.25f, "cat").rect), saved.annotations.end());

    // Two quick steps: the second counts from c.png, asked for by the first.
    keyNow(Qt::Key_PageDown);
    keyNow(Qt::Key_PageDown);
    ASSERT_TRUE(panel->waitForImage(30000));
    QTest::qWait(50);
    EXPECT_EQ(name(), "d.png");
    EXPECT_EQ(pixelBlue(), 150);
    EXPECT_FALSE(panel->imageLoading());
    // The step back goes from d.png.
    keyNow(Qt::Key_PageUp);
    ASSERT_TRUE(panel->waitForImage(30000));
    EXPECT_EQ(name(), "c.png");
}

// With auto-annotation "Always": the next image is decoded and annotated ahead
// while the user stays; PgDown shows it inside the key press with the same
// annotations and model runs as annotating it then would give, and no second
// decode. A step the other way drops the work ahead and annotates as usual.
TEST_F(PanelPrefetchTest, PageDownToAPreparedImageShowsItAndItsAnnotationsAtOnce)
{
    SettingsStore::setValue("DefaultImageFilePath", rootPath("set/a.png"));
    // What annotating b.png when it opens gives, without any work ahead.
    AnnotationList expected;
    int detectorRunsPerImage = 0;
    {
        open();
        panel->setPrefetchEnabled(false);
        choose("radioButton_AutoAnnotateAlways");
        const int before = panel->modelRuns().detector;
        key(Qt::Key_PageDown);
        ASSERT_EQ(name(), "b.png");
        expected = view().annotations;
        detectorRunsPerImage = panel->modelRuns().detector - before;
        choose("radioButton_AutoAnnotateNever");
        panel.reset();
        QFile::remove(rootPath("set/a.anns.json"));
        QFile::remove(rootPath("set/b.anns.json"));
    }
    ASSERT_EQ(expected.size(), 3u);
    ASSERT_EQ(detectorRunsPerImage, 1);

    SettingsStore::setValue("DefaultImageFilePath", rootPath("set/a.png"));
    open();
    choose("radioButton_AutoAnnotateAlways");
    // Going to a.png again under "Always" starts the work ahead on b.png.
    panel->changeImage(rootPath("set/a.png"));
    ASSERT_TRUE(panel->waitForModels(60000));
    waitForWorkAhead();
    EXPECT_EQ(panel->imageLoader().prefetchPath(), rootPath("set/b.png"));
    const int decodes = panel->imageLoader().decodesStarted();
    const int detectorRuns = panel->modelRuns().detector;

    keyNow(Qt::Key_PageDown);
    // Shown and annotated before any event ran.
    EXPECT_FALSE(panel->imageLoading());
    EXPECT_EQ(name(), "b.png");
    EXPECT_EQ(view().annotations, expected);
    EXPECT_EQ(panel->modelRuns().detector, detectorRuns + 1);
    EXPECT_EQ(panel->imageLoader().decodesStarted(), decodes + 1); // only c.png, decoded ahead now
    EXPECT_EQ(panel->imageLoader().prefetchPath(), rootPath("set/c.png"));

    // The work ahead on c.png is dropped by a step back; a.png is annotated as usual.
    waitForWorkAhead();
    key(Qt::Key_PageUp);
    EXPECT_EQ(name(), "a.png");
    EXPECT_EQ(view().annotations, expected);
    EXPECT_EQ(panel->modelRuns().detector, detectorRuns + 2);
    // The direction of travel turned: the image ahead is the one before a.png (none).
    EXPECT_TRUE(panel->imageLoader().prefetchPath().isEmpty());
}

// Work ahead made with other inputs is not used: a threshold changed after it
// was made, or the image's annotations kept from an earlier visit.
TEST_F(PanelPrefetchTest, WorkAheadMadeWithOtherSettingsIsNotUsed)
{
    open();
    choose("radioButton_AutoAnnotateAlways");
    panel->changeImage(rootPath("set/a.png"));
    ASSERT_TRUE(panel->waitForModels(60000));
    waitForWorkAhead();
    const int detectorRuns = panel->modelRuns().detector;
    // The detector's candidates have confidences of 0.8 to 0.9: at 95 % none is kept.
    child<QSpinBox>(*panel, "spinBox_Proc_ObjectDetectionThresh")->setValue(95);
    key(Qt::Key_PageDown);
    EXPECT_EQ(name(), "b.png");
    EXPECT_TRUE(view().annotations.empty());
    EXPECT_EQ(panel->modelRuns().detector, detectorRuns + 1);
}

// Quick segmentation on, no auto-annotation: the next image's embedding is
// computed ahead and used when it opens (one encoder run in all). It reaches
// the cache file only when "Auto Save Image Embedding" is checked.
TEST_F(PanelPrefetchTest, TheNextImagesEmbeddingIsComputedAheadAndSavedOnlyWhenAsked)
{
    for (const bool autoSave : { false, true }) {
        SCOPED_TRACE(autoSave ? "auto save" : "no auto save");
        for (const char* name : { "a", "b", "c" })
            QFile::remove(rootPath(QString("set/%1.embed.bin").arg(name)));
        open();
        choose("radioButton_AutoAnnotateNever");
        child<QGroupBox>(*panel, "groupBox_Proc_QuickSegmentation")->setChecked(true);
        child<QCheckBox>(*panel, "checkBox_Proc_AutoSaveImageEmbedding")->setChecked(autoSave);
        panel->changeImage(rootPath("set/a.png"));
        ASSERT_TRUE(panel->waitForModels(60000));
        waitForWorkAhead();
        const int encoderRuns = panel->modelRuns().encoder;
        EXPECT_FALSE(QFileInfo::exists(rootPath("set/b.embed.bin")));

        keyNow(Qt::Key_PageDown);
        EXPECT_EQ(name(), "b.png");
        EXPECT_EQ(panel->modelRuns().encoder, encoderRuns + 1);
        ASSERT_TRUE(panel->waitForModels(60000));
        key(Qt::Key_PageDown); // leaves b.png under the embedding rule
        EXPECT_EQ(QFileInfo::exists(rootPath("set/b.embed.bin")), autoSave);
        if (autoSave) {
            EXPECT_EQ(readEmbeddingFile(rootPath("set/b.embed.bin")).size(), panel->samEncoder().embeddingLength());
        }
        panel.reset();
    }
}
