// The auto-annotation flow on real models: the fixture detector with known
// rows and the fixture segment-anything pair (whose box prompt fills the box
// and whose encoder reports the image it saw), and the shipped demo models.
#include "inference/AutoAnnotation.h"
#include "annotation/Outlines.h"
#include "inference/InferenceError.h"
#include "inference/ModelLoading.h"
#include "inference/PostProcess.h"
#include "support/AnnotationBuilders.h"

#include "DetectorFixtures.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <string>

namespace {

// Loaded models around the fixture detector standard_twins.onnx, whose rows on
// a 64 x 64 image are: a cat at pixels (12, 12) 16 x 16 (0.9), a dog a tenth of
// a pixel to its right (0.9), a cat narrower than a pixel at (39.75, 40) (0.85)
// and a dog at (42, 11) 12 x 10 (0.8).
class AutoAnnotationFlow : public ::testing::Test {
protected:
    void SetUp() override
    {
        detector.loadFromMeta(metas.write("standard_twins.onnx", { metaClass("cat"), metaClass("dog") }));
        encoder.load(fixtureModel("sam_encoder.onnx"));
        decoder.load(fixtureModel("sam_decoder.onnx"));
    }

    AnnotationList run(const AutoAnnotationSettings& settings = {})
    {
        runs = {};
        return autoAnnotate(image, settings, detector, encoder, decoder, embedding, &runs);
    }

    MetaFolder metas;
    Detector detector;
    SamEncoder encoder;
    SamDecoder decoder;
    cv::Mat image = cv::Mat(64, 64, CV_8UC3, cv::Scalar(30, 60, 90));
    ImageEmbedding embedding;
    AutoAnnotationRuns runs;
};

} // namespace

TEST(ThresholdFromPercent, DividesTheWholePercentAsFloat)
{
    for (int percent : { 0, 1, 25, 33, 50, 99, 100 })
        EXPECT_EQ(thresholdFromPercent(percent), static_cast<float>(percent) / 100.0f) << percent;
    EXPECT_EQ(thresholdFromPercent(50), 0.5f);
}

// Without segmentation the result is the detector's, reduced per class: all
// four rows, the two twins too, since they are of different classes.
TEST_F(AutoAnnotationFlow, WithoutSegmentationGivesThePostProcessedDetections)
{
    AutoAnnotationSettings settings;
    settings.segment = false;
    const cv::Mat before = image.clone();
    const AnnotationList found = run(settings);
    EXPECT_EQ(found, postprocessDetections(detector.detect(image, 0.5f, 0.25f), 0.5f));
    ASSERT_EQ(found.size(), 4u);
    for (const Annotation& a : found)
        EXPECT_TRUE(a.contours.empty());
    EXPECT_EQ(runs.encoder, 0);
    EXPECT_EQ(runs.decoder, 0);
    EXPECT_TRUE(embedding.empty());
    EXPECT_EQ(cv::norm(image, before, cv::NORM_INF), 0.0);
}

// Every result is outlined with its box as prompt and its box fitted to the
// outline: the twins come to the same box with the same confidence and only the
// first (the cat) stays; the sub-pixel box outlines nothing and keeps the
// detector's box, without contours.
TEST_F(AutoAnnotationFlow, SegmentationFitsBoxesCollapsesTwinsAndKeepsTheBoxOfAnEmptyOutline)
{
    const cv::Mat before = image.clone();
    const AnnotationList found = run();
    EXPECT_EQ(runs.encoder, 1);
    EXPECT_EQ(runs.decoder, 4);
    EXPECT_EQ(cv::norm(image, before, cv::NORM_INF), 0.0);
    ASSERT_EQ(found.size(), 3u);

    // The frame is 1024 x 1024; the box (12, 12) 16 x 16 is prompted as
    // (192, 192)-(448, 448) and the mask holds the pixels 193..447.
    const Annotation& twin = found[0];
    expectBox(twin.rect, { 0.3125f, 0.3125f, 254.0f / 1024, 254.0f / 1024 });
    ASSERT_EQ(twin.classes.size(), 1u);
    EXPECT_EQ(twin.classes.front().name, "cat");
    EXPECT_FLOAT_EQ(twin.classes.front().conf, 0.9f);
    ASSERT_EQ(twin.contours.size(), 1u);
    EXPECT_EQ(twin.contours[0].size(), 4u);
    // The decoder's logits kept as one byte a pixel: 255 where above zero.
    EXPECT_EQ(twin.mask.size(), image.size());
    EXPECT_EQ(twin.mask.type(), CV_8UC1);
    EXPECT_EQ(twin.mask.at<uchar>(20, 20), 255);
    EXPECT_EQ(twin.mask.at<uchar>(2, 2), 0);

    const Annotation& thin = found[1];
    expectBox(thin.rect, { 0.625f, 0.6875f, 0.5f / 64, 0.125f });
    EXPECT_EQ(thin.classes.front().name, "cat");
    EXPECT_TRUE(thin.contours.empty());
    EXPECT_EQ(thin.mask.size(), image.size());

    const Annotation& dog = found[2];
    expectBox(dog.rect, { 0.75f, 0.25f, 190.0f / 1024, 158.0f / 1024 });
    EXPECT_EQ(dog.classes.front().name, "dog");
    EXPECT_FLOAT_EQ(dog.classes.front().conf, 0.8f);
    EXPECT_EQ(dog.contours.size(), 1u);
}

// The embedding is computed once per image: an embedding that fits the encoder
// is used as it is (the fixture encoder writes the image's top-left pixel and
// frame size into it, so a reused one still shows the other image), one that
// does not fit is computed afresh.
TEST_F(AutoAnnotationFlow, EncoderRunsOnlyWithoutAFittingEmbedding)
{
    const ImageEmbedding ofOtherImage = encoder.encode(cv::Mat(32, 48, CV_8UC3, cv::Scalar(1, 2, 3)));
    struct Case {
        const char* name;
        ImageEmbedding given;
        int encoderRuns;
        float firstValue; // embedding[0] afterwards: the red value of the image encoded
    };
    const Case cases[] = {
        { "none yet", {}, 1, 90.0f },
        { "of another image, fitting", ofOtherImage, 0, 3.0f },
        { "of another model", ImageEmbedding(5, 7.0f), 1, 90.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        embedding = c.given;
        const AnnotationList found = run();
        EXPECT_EQ(found.size(), 3u);
        EXPECT_EQ(runs.encoder, c.encoderRuns);
        EXPECT_EQ(runs.decoder, 4);
        ASSERT_EQ(embedding.size(), encoder.embeddingLength());
        EXPECT_EQ(embedding[0], c.firstValue);
        if (c.encoderRuns == 0) {
            EXPECT_EQ(embedding, c.given);
        }
    }

    // A second run on the same image reuses what the first one computed.
    embedding.clear();
    const AnnotationList first = run();
    EXPECT_EQ(runs.encoder, 1);
    const ImageEmbedding computed = embedding;
    EXPECT_EQ(run(), first);
    EXPECT_EQ(runs.encoder, 0);
    EXPECT_EQ(embedding, computed);
}

// No detection (turned off, or no detector loaded) gives no annotation, and the
// encoder does not run even with segmentation on.
TEST_F(AutoAnnotationFlow, NoDetectionGivesNothingAndNeverEncodes)
{
    AutoAnnotationSettings off;
    off.detect = false;
    EXPECT_TRUE(run(off).empty());
    EXPECT_EQ(runs.encoder, 0);
    EXPECT_EQ(runs.decoder, 0);
    EXPECT_TRUE(embedding.empty());

    detector = Detector();
    EXPECT_TRUE(run().empty());
    EXPECT_EQ(runs.encoder, 0);
    EXPECT_TRUE(embedding.empty());

    image = cv::Mat();
    EXPECT_TRUE(run().empty());
}

// Segmentation asked for without the segment-anything models is an error the
// caller shows, not a silent result without outlines; with nothing detected
// there is nothing to segment and no error.
TEST_F(AutoAnnotationFlow, SegmentationWithoutModelsFailsClearly)
{
    encoder = SamEncoder();
    try {
        (void)run();
        FAIL() << "segmenting without models must fail";
    } catch (const InferenceError& e) {
        EXPECT_NE(std::string(e.what()).find("segment-anything encoder and decoder"), std::string::npos) << e.what();
    }

    AutoAnnotationSettings off;
    off.detect = false;
    EXPECT_TRUE(run(off).empty());
    AutoAnnotationSettings noSegmentation;
    noSegmentation.segment = false;
    EXPECT_EQ(run(noSegmentation).size(), 4u);
}

// The shipped demo models on the demo image: people with keypoints, each
// outlined, the encoder run once for all of them.
TEST(AutoAnnotationDemo, OutlinesEveryPersonOnTheDemoImageWithOneEncoderRun)
{
    const QString models = QStringLiteral(LUMITAG_SOURCE_DIR "/data/Lumitag/DNN-Models/");
    Detector detector;
    ASSERT_TRUE(reloadDetector(detector, models + "PersonKeypointDetection/CocoPersonKeypointDetection.meta.json"));
    SamEncoder encoder;
    SamDecoder decoder;
    ASSERT_TRUE(loadSegmentationModelPair(
        encoder, decoder, models + "QuickSegmentation/encoder.onnx", models + "QuickSegmentation/decoder.onnx"));
    const cv::Mat image = cv::imread(
        LUMITAG_SOURCE_DIR "/data/Lumitag/DemoImages/PersonKeypointDetection/demo01.jpg", cv::IMREAD_COLOR);
    ASSERT_FALSE(image.empty());

    ImageEmbedding embedding;
    AutoAnnotationRuns runs;
    const AnnotationList found = autoAnnotate(image, {}, detector, encoder, decoder, embedding, &runs);
    const AnnotationList detected = postprocessDetections(detector.detect(image, 0.5f, 0.25f), 0.5f);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.size(), detected.size());
    EXPECT_EQ(runs.encoder, 1);
    EXPECT_EQ(runs.decoder, static_cast<int>(detected.size()));
    for (const Annotation& a : found) {
        EXPECT_EQ(a.classes.front().name, "person");
        EXPECT_FALSE(a.classes.front().keypoints.empty());
        EXPECT_FALSE(a.contours.empty());
        EXPECT_GT(a.rect.width, 0.0f);
        EXPECT_GT(a.rect.height, 0.0f);
        EXPECT_EQ(a.rect, contoursBoundingBox(a.contours));
    }

    const AnnotationList again = autoAnnotate(image, {}, detector, encoder, decoder, embedding, &runs);
    EXPECT_EQ(again, found);
    EXPECT_EQ(runs.encoder, 1) << "counts add up over runs";
    EXPECT_EQ(runs.decoder, 2 * static_cast<int>(detected.size()));
}

// An image one pixel high: the detector still finds its boxes, and the
// segment-anything frame keeps a side of one pixel instead of failing in a
// resize to nothing.
TEST_F(AutoAnnotationFlow, AnImageOnePixelHighIsAnnotatedWithoutFailing)
{
    for (const cv::Size size : { cv::Size(2100, 1), cv::Size(1, 2100) }) {
        SCOPED_TRACE(testing::Message() << size);
        image = cv::Mat(size, CV_8UC3, cv::Scalar(30, 60, 90));
        embedding.clear();
        AnnotationList found;
        EXPECT_NO_THROW(found = run());
        EXPECT_EQ(runs.encoder, 1);
        EXPECT_EQ(embedding[3] * embedding[4], 1024.0f); // the frame: 1 x 1024 or 1024 x 1
        EXPECT_FALSE(found.empty());
    }
}
