// The models shipped in the data root go through the program's own loaders
// and decoders: the same road as at start-up.
#include "annotation/Outlines.h"
#include "inference/ModelLoading.h"
#include "inference/PostProcess.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

namespace {

// Both paths are built from LUMITAG_SOURCE_DIR, so these tests read the shipped models and the
// demo image in place from the source tree's data folder.
const QString kModels = QStringLiteral(LUMITAG_SOURCE_DIR "/data/Lumitag/DNN-Models/");
const std::string kDemoImage = LUMITAG_SOURCE_DIR "/data/Lumitag/DemoImages/PersonKeypointDetection/demo01.jpg";

} // namespace

// reloadDetector returns either success or an error text, which is printed if the assertion fails.
// The meta file must select standard decoding, and every detection kept after post-processing must
// be a person with keypoints.
TEST(ShippedModels, DetectorLoadsAndFindsPeopleOnTheDemoImage)
{
    Detector detector;
    const auto message
        = reloadDetector(detector, kModels + "PersonKeypointDetection/CocoPersonKeypointDetection.meta.json");
    ASSERT_TRUE(message.ok()) << message.error().toStdString();
    EXPECT_EQ(detector.decoding(), DetectorDecoding::Standard);

    const cv::Mat image = cv::imread(kDemoImage, cv::IMREAD_COLOR);
    ASSERT_FALSE(image.empty());
    const AnnotationList found = postprocessDetections(detector.detect(image, 0.5f, 0.25f), 0.5f);
    ASSERT_FALSE(found.empty());
    for (const Annotation& a : found) {
        EXPECT_EQ(a.classes.front().name, "person");
        EXPECT_FALSE(a.classes.front().keypoints.empty());
    }
}

TEST(ShippedModels, SegmentationPairLoadsAndOutlinesAFoundPerson)
{
    SamEncoder encoder;
    SamDecoder decoder;
    const auto message = loadSegmentationModelPair(
        encoder, decoder, kModels + "QuickSegmentation/encoder.onnx", kModels + "QuickSegmentation/decoder.onnx");
    ASSERT_TRUE(message.ok()) << message.error().toStdString();

    Detector detector;
    ASSERT_TRUE(reloadDetector(detector, kModels + "PersonKeypointDetection/CocoPersonKeypointDetection.meta.json"));
    const cv::Mat image = cv::imread(kDemoImage, cv::IMREAD_COLOR);
    const AnnotationList found = postprocessDetections(detector.detect(image, 0.5f, 0.25f), 0.5f);
    ASSERT_FALSE(found.empty());

    const ImageEmbedding embedding = encoder.encode(image);
    // The first person's normalised box becomes a pixel rectangle and is the decoder's only
    // prompt, given as a box with the other two prompt parts left empty.
    const cv::Rect box = toPixelRect(found.front().rect, image.cols, image.rows);
    const auto contours = decoder.decode(image.size(), embedding, { {}, {}, { cv::Rect2f(box) } }, 0.5f);
    ASSERT_FALSE(contours.empty());
    const BoundingBox fitted = contoursBoundingBox(contours);
    EXPECT_GT(fitted.width, 0.0f);
    // The fitted box is in the same normalised units as the detector's box; it must be non-empty
    // and no wider than that box plus 0.05 of slack.
    EXPECT_LE(fitted.width, found.front().rect.width + 0.05f);
}
