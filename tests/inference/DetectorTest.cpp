/*
 * Tests that load a Detector from meta files and check how it decodes detections. Each test writes
 * the meta file and a copy of a fixture ONNX model into a temporary folder, loads the detector
 * from that file, and runs detect on a plain image with a confidence and a keypoint threshold. The
 * tests cover which decoder is chosen, threshold edges, coordinates relative to the image,
 * keypoints, anchor grids, mask outlines, and exact rejection messages. They also check that a
 * failed reload keeps the detector that was already loaded. expectCandidates compares the results
 * field by field, in order, against Expected rows.
 */
#include "inference/Detector.h"
#include "inference/InferenceError.h"
#include "inference/ModelLoading.h"
#include "inference/NamedValues.h"

#include "DetectorFixtures.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>

namespace {

using json = nlohmann::json;

// One expected candidate: its box in coordinates relative to the image, its single class name and
// confidence, and the keypoints that survive, in output order.
struct Expected {
    BoundingBox box;
    std::string name;
    float conf;
    std::vector<Keypoint> keypoints;
};

// Order matters: candidate i is compared with expected[i], so a detector that returns the same set
// in another order fails.
void expectCandidates(const std::vector<Annotation>& found, const std::vector<Expected>& expected)
{
    // ASSERT returns from the helper on a size mismatch, so the loop below never indexes past
    // either vector.
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "candidate " << i);
        const Annotation& a = found[i];
        const Expected& e = expected[i];
        EXPECT_FLOAT_EQ(a.rect.x_c, e.box.x_c);
        EXPECT_FLOAT_EQ(a.rect.y_c, e.box.y_c);
        EXPECT_FLOAT_EQ(a.rect.width, e.box.width);
        EXPECT_FLOAT_EQ(a.rect.height, e.box.height);
        // Every candidate the detector returns is expected to carry id -1.
        EXPECT_EQ(a.id, -1);
        // Each candidate holds exactly one class. A row that passes for two classes shows up as
        // two candidates with the same box, as in the two-class test.
        ASSERT_EQ(a.classes.size(), 1u);
        const ClassEntry& entry = a.classes.front();
        EXPECT_EQ(entry.name, e.name);
        EXPECT_FLOAT_EQ(entry.conf, e.conf);
        // Keypoints under the keypoint threshold are expected to be absent, not kept with a low
        // confidence, so the counts must match before the loop.
        ASSERT_EQ(entry.keypoints.size(), e.keypoints.size());
        for (std::size_t k = 0; k < e.keypoints.size(); ++k) {
            const Keypoint& got = entry.keypoints[k];
            EXPECT_EQ(got.key, e.keypoints[k].key);
            EXPECT_FLOAT_EQ(got.conf, e.keypoints[k].conf);
            EXPECT_FLOAT_EQ(got.x, e.keypoints[k].x);
            EXPECT_FLOAT_EQ(got.y, e.keypoints[k].y);
        }
    }
}

// cv::Mat takes rows (height) before columns. The fixtures' outputs do not depend on the pixels,
// so a uniform 8-bit, three-channel colour is enough.
cv::Mat image(int width, int height)
{
    return cv::Mat(height, width, CV_8UC3, cv::Scalar(30, 60, 90));
}

float sigmoid(float v)
{
    // Uses the identity sigmoid(v) = (tanh(v/2) + 1) / 2. For example, sigmoid(0) = (0 + 1) * 0.5
    // = 0.5. EXPECT_FLOAT_EQ allows 4 ULPs, so the detector may compute it another way.
    return (std::tanh(v * 0.5f) + 1.0f) * 0.5f;
}

// Returns the InferenceError text, and checks that the throw left the detector not ready. It
// returns "loaded" when nothing is thrown, so a message comparison fails and shows that word.
// Other exception types propagate and fail the test.
std::string loadError(const std::string& metaPath)
{
    Detector detector;
    try {
        detector.loadFromMeta(metaPath);
    } catch (const InferenceError& e) {
        EXPECT_FALSE(detector.isReady());
        return e.what();
    }
    return "loaded";
}

} // namespace

// Each case's count is the number of candidates at confidence 0.5 and keypoint threshold 0.25.
// This confirms that the chosen decoder actually reads the model's rows.
TEST(Detector, ChoosesItsDecoderFromOutputNamesAndClasses)
{
    MetaFolder folder;
    const json person = metaClass("person", kPoseNames);
    const json head = metaClass("animal", { "head", "tail" });
    const json cat = metaClass("cat"), dog = metaClass("dog");
    struct Case {
        std::string model;
        std::vector<json> classes;
        DetectorDecoding decoding;
        std::size_t found; // candidates at thresholds 0.5 / 0.25
    };
    const Case cases[] = {
        { "standard_pose.onnx", { person }, DetectorDecoding::Standard, 2 },
        { "standard_two_classes.onnx", { cat, dog }, DetectorDecoding::Standard, 3 },
        // "detections" with two classes is read as standard rows
        { "standard_two_classes_detections.onnx", { cat, dog }, DetectorDecoding::Standard, 3 },
        { "end_to_end.onnx", { head }, DetectorDecoding::EndToEnd, 1 },
        // end-to-end wins over strides and anchors
        { "end_to_end_with_strides.onnx", { head }, DetectorDecoding::EndToEnd, 1 },
        { "anchor_grid_f32.onnx", { metaClass("person", { "nose" }) }, DetectorDecoding::AnchorGrid, 2 },
        { "outputs_4.onnx", { cat, dog }, DetectorDecoding::Standard, 3 },
        { "standard_masks.onnx", { metaClass("blob") }, DetectorDecoding::StandardWithMasks, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model + " with " + std::to_string(c.classes.size()) + " classes");
        Detector detector;
        // With the default stem, each case overwrites the same detector.meta.json. A fresh
        // Detector per case keeps one load from affecting the next.
        detector.loadFromMeta(folder.write(c.model, c.classes));
        ASSERT_TRUE(detector.isReady());
        EXPECT_EQ(detector.decoding(), c.decoding);
        const cv::Mat picture = image(64, 64);
        EXPECT_EQ(detector.detect(picture, 0.5f, 0.25f).size(), c.found);
    }
}

TEST(Detector, StandardRowsNeedObjectnessAboveAndScoresAtLeastTheThreshold)
{
    MetaFolder folder;
    Detector detector;
    detector.loadFromMeta(folder.write("standard_pose.onnx", { metaClass("person", kPoseNames) }));

    // The image is stretched to the model's 64 x 64; coordinates come back relative.
    const cv::Mat picture = image(128, 96);
    // The clone lets the test compare the input afterwards. A zero infinity norm means detect
    // changed no pixel.
    const cv::Mat before = picture.clone();
    // Keypoint coordinates are not clipped to the image: the left eye's x of -0.125 is expected as
    // is.
    expectCandidates(detector.detect(picture, 0.5f, 0.25f),
        {
            // nose at the keypoint threshold is dropped; the left
            // eye outside the image stays
            { { 0.25f, 0.25f, 0.25f, 0.5f }, "person", 0.75f,
                { { "left_eye", 0.5f, -0.125f, 0.25f }, { "right_eye", 0.75f, 0.375f, 0.375f } } },
            { { 0.75f, 0.75f, 0.125f, 0.125f }, "person", 0.875f, {} },
        });
    EXPECT_EQ(cv::norm(picture, before, cv::NORM_INF), 0.0);

    Detector twoClasses;
    twoClasses.loadFromMeta(folder.write("standard_two_classes.onnx", { metaClass("cat"), metaClass("dog") }));
    // Candidates come out row by row, and within a row in the meta file's class order.
    const BoundingBox first { 0.25f, 0.25f, 0.125f, 0.125f }, second { 0.75f, 0.75f, 0.25f, 0.25f },
        third { 0.5f, 0.5f, 0.125f, 0.125f };
    // 0.6 and 0.3 under objectness 0.9 give 0.9 and 0.45; 0.625 / 1 * 0.8 is
    // exactly 0.5; the third row's objectness equals 0.5.
    expectCandidates(twoClasses.detect(image(64, 64), 0.5f, 0.25f),
        { { first, "cat", 0.9f, {} }, { second, "cat", 0.8f, {} }, { second, "dog", 0.5f, {} } });
    // At threshold 0.45, the first row's dog score of 0.45 now passes because scores need only
    // reach the threshold. The third row's objectness of 0.5 is now strictly above the threshold,
    // which adds both of its classes.
    expectCandidates(twoClasses.detect(image(64, 64), 0.45f, 0.25f),
        { { first, "cat", 0.9f, {} }, { first, "dog", 0.45f, {} }, { second, "cat", 0.8f, {} },
            { second, "dog", 0.5f, {} }, { third, "cat", 0.5f, {} }, { third, "dog", 0.5f, {} } });
}

// Both classes name one keypoint, "tail". The surviving dog candidate carries that keypoint, read
// from the position after all class scores.
TEST(Detector, KeypointsOfSeveralClassesFollowAllClassScores)
{
    MetaFolder folder;
    Detector detector;
    detector.loadFromMeta(folder.write(
        "standard_two_classes_keypoints.onnx", { metaClass("cat", { "tail" }), metaClass("dog", { "tail" }) }));
    // cat 0.25 * 0.9 is below the threshold; the tail triple starts after the dog's score.
    expectCandidates(detector.detect(image(64, 64), 0.5f, 0.25f),
        { { { 0.5f, 0.5f, 0.25f, 0.25f }, "dog", 0.9f, { { "tail", 0.75f, 0.25f, 0.125f } } } });
}

TEST(Detector, DynamicInputTakesTheImageAtItsOwnSize)
{
    MetaFolder folder;
    Detector standard;
    standard.loadFromMeta(folder.write("standard_pose_dynamic.onnx", { metaClass("person", kPoseNames) }));
    // A dynamic model input is reported as -1 in both dimensions.
    EXPECT_EQ(standard.inputWidth, -1);
    EXPECT_EQ(standard.inputHeight, -1);
    // With no fixed size, output pixels are divided by the image's own size. The kept row's x_c of
    // 16 over width 128 gives 0.125, and its height of 32 over 32 gives 1.
    const auto found = standard.detect(image(128, 32), 0.5f, 0.25f);
    // The row at (48, 48) lies wholly below a 32-pixel-high image: no object
    // of the image, so it is dropped.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_FLOAT_EQ(found[0].rect.x_c, 16.0f / 128);
    EXPECT_FLOAT_EQ(found[0].rect.height, 32.0f / 32);

    Detector endToEnd;
    endToEnd.loadFromMeta(folder.write("end_to_end_dynamic.onnx", { metaClass("animal", { "head", "tail" }) }));
    // Relative values traced back to pixels of the 128 x 64 image: the box centre is (16, 24), its
    // size is 16 x 32, and the head is at (16, 12).
    expectCandidates(endToEnd.detect(image(128, 64), 0.5f, 0.25f),
        { { { 0.125f, 0.375f, 0.125f, 0.5f }, "animal", 0.5f, { { "head", 0.25f, 0.125f, 0.1875f } } } });
}

TEST(Detector, EndToEndRowsPassAtTheirThresholds)
{
    MetaFolder folder;
    Detector detector;
    detector.loadFromMeta(folder.write("end_to_end.onnx", { metaClass("animal", { "head", "tail" }) }));
    // A fixed input keeps its size, so the 100 x 50 image is stretched to 64 x 64. The box centre
    // 0.25 is pixel 16 of 64 in model space.
    EXPECT_EQ(detector.inputWidth, 64);
    EXPECT_EQ(detector.inputHeight, 64);
    // Score 0.5 and the head's confidence 0.25 equal their thresholds and pass.
    expectCandidates(detector.detect(image(100, 50), 0.5f, 0.25f),
        { { { 0.25f, 0.375f, 0.25f, 0.5f }, "animal", 0.5f, { { "head", 0.25f, 0.25f, 0.1875f } } } });
    // The only row scores exactly 0.5, so any threshold above it leaves nothing.
    EXPECT_EQ(detector.detect(image(100, 50), 0.51f, 0.25f).size(), 0u);
}

TEST(Detector, AnchorGridDecodesHalfPrecisionLikeSinglePrecision)
{
    MetaFolder folder;
    // Half- and single-precision models must give identical candidates, including the
    // sigmoid-mapped confidences.
    for (const char* model : { "anchor_grid_f32.onnx", "anchor_grid_f16.onnx" }) {
        SCOPED_TRACE(model);
        Detector detector;
        detector.loadFromMeta(folder.write(model, { metaClass("person", { "nose" }) }));
        // Strides are read from input names and anchors from output names, one stride and one
        // anchor list per output.
        EXPECT_EQ(detector.strides, std::vector<float>({ 8, 16 }));
        EXPECT_EQ(detector.anchors, std::vector<std::vector<float>>({ { 4, 6, 8, 12 }, { 16, 20, 24, 28 } }));
        // The first cell's keypoint lies left of the image and is dropped.
        expectCandidates(detector.detect(image(32, 32), 0.5f, 0.5f),
            { { { 0.375f, 0.625f, 0.25f, 0.375f }, "person", sigmoid(2), {} },
                { { 0.25f, 0.75f, 0.5f, 0.625f }, "person", sigmoid(1), { { "nose", sigmoid(2), 0.25f, 0.5f } } } });
    }
}

TEST(Detector, NamesCarryStridesAndAnchors)
{
    EXPECT_EQ(valuesInName("strides=[8, 16, 32]", "strides=["), std::vector<float>({ 8, 16, 32 }));
    // A trailing comma yields a final 0, giving four values where three were written.
    EXPECT_EQ(valuesInName("strides=[8,16,32,]", "strides=["), std::vector<float>({ 8, 16, 32, 0 }));
    EXPECT_EQ(stridesFromInputNames({ "images" }), std::vector<float>());
    EXPECT_EQ(stridesFromInputNames({ "strides=[8, 16, 32]" }), std::vector<float>({ 8, 16, 32 }));
    EXPECT_EQ(anchorsFromOutputNames({ "anchors=[1,2,3,4]", "anchors=[5,6]", "anchors=[7, 8]" }),
        std::vector<std::vector<float>>({ { 1, 2, 3, 4 }, { 5, 6 }, { 7, 8 } }));
    // An output without anchors gets no list; the later lists move up.
    EXPECT_EQ(anchorsFromOutputNames({ "anchors=[1,2]", "output1", "anchors=[5,6]" }),
        std::vector<std::vector<float>>({ { 1, 2 }, { 5, 6 } }));
    EXPECT_EQ(anchorsFromOutputNames({ "output0" }), std::vector<std::vector<float>>());

    MetaFolder folder;
    Detector detector;
    // A model whose names carry no strides or anchors leaves both lists empty.
    detector.loadFromMeta(folder.write("standard_pose.onnx", { metaClass("person", kPoseNames) }));
    EXPECT_TRUE(detector.strides.empty());
    EXPECT_TRUE(detector.anchors.empty());
}

TEST(Detector, MaskPrototypesGiveOutlinesInsideTheBoxesWithHoles)
{
    MetaFolder folder;
    Detector detector;
    detector.loadFromMeta(folder.write("standard_masks.onnx", { metaClass("blob") }));

    // Two image sizes show that outlines come back relative and do not scale with the image.
    for (const int size : { 64, 128 }) {
        SCOPED_TRACE(size);
        // The third row nearly repeats the first and is suppressed; the fourth is below the threshold.
        const auto found = detector.detect(image(size, size), 0.5f, 0.25f);
        ASSERT_EQ(found.size(), 2u);
        EXPECT_FLOAT_EQ(found[0].classes.front().conf, 0.9f);
        EXPECT_FLOAT_EQ(found[1].classes.front().conf, 0.875f);
        // The ring: its outline and its hole.
        EXPECT_EQ(found[0].contours.size(), 2u);
        // The block reaches beyond the second box; its mask is cut to the box.
        EXPECT_EQ(found[1].contours.size(), 1u);
        // Every outline point must lie within its own box, edges included.
        for (const Annotation& a : found) {
            EXPECT_EQ(a.id, -1);
            const float left = a.rect.x_c - a.rect.width / 2, right = a.rect.x_c + a.rect.width / 2;
            const float top = a.rect.y_c - a.rect.height / 2, bottom = a.rect.y_c + a.rect.height / 2;
            for (const Contour& contour : a.contours) {
                ASSERT_FALSE(contour.empty());
                for (const ContourPoint& p : contour) {
                    EXPECT_GE(p.x, left);
                    EXPECT_LE(p.x, right);
                    EXPECT_GE(p.y, top);
                    EXPECT_LE(p.y, bottom);
                }
            }
        }
        // The ring's outer outline spans prototype cells 2..9 of 16: pixels 8..39 of 64.
        float minX = 1, maxX = 0;
        for (const ContourPoint& p : found[0].contours[0]) {
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
        }
        // The tolerance is 1.5 pixels of the image at the current size.
        EXPECT_NEAR(minX, 8.0f / 64, 1.5f / size);
        EXPECT_NEAR(maxX, 39.0f / 64, 1.5f / size);
    }
}

TEST(Detector, RejectsModelsOutsideTheLayoutsItReads)
{
    MetaFolder folder;
    const json person = metaClass("person", kPoseNames);
    struct Case {
        std::string model;
        std::vector<json> classes;
        std::string message;
    };
    // A row's length is 4 box values, plus 1 objectness, plus one score per class, plus 3 per
    // keypoint, plus the mask coefficients. For example, 4 + 1 + 1 + 4*3 = 18 against the 15 of a
    // three-keypoint model. Messages are compared exactly.
    const Case cases[] = {
        { "input_3d.onnx", { person },
            "The detector's input must have four dimensions (batch, channels, height, width)." },
        { "standard_two_classes.onnx", { metaClass("a"), metaClass("b"), metaClass("c") },
            "The detector's rows hold 7 values, but the box, objectness, 3 class scores need 8." },
        { "standard_pose.onnx", { metaClass("person", { "a", "b", "c", "d" }) },
            "The detector's rows hold 15 values, but the box, objectness, 1 class scores, 4 keypoints need 18." },
        { "standard_masks.onnx", { metaClass("blob", { "nose" }) },
            "The detector's rows hold 8 values, but the box, objectness, 1 class scores, 1 keypoints, 2 mask "
            "coefficients need 11." },
        { "standard_masks_float_protos.onnx", { metaClass("blob") },
            "The detector's \"proto_masks\" output must hold half-precision floats." },
        { "end_to_end.onnx", { metaClass("animal", { "head" }) },
            "The detector reports 2 keypoints, but the meta file names 1." },
        { "anchor_grid_one_stride.onnx", { metaClass("person", { "nose" }) },
            "The detector names 1 strides and 2 anchor lists for 2 outputs; every output needs one of each." },
        { "anchor_grid_f32.onnx", { metaClass("person", { "nose", "eye" }) },
            "The detector's grid cells hold 9 values, but the box, objectness, class score and 2 keypoints need 12." },
    };
    // Each write reuses detector.meta.json. loadError uses a fresh Detector, so only the current
    // case's model is judged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        EXPECT_EQ(loadError(folder.write(c.model, c.classes)), c.message);
    }

    // Outputs that no decoder reads are refused too, naming what was seen.
    const json cat = metaClass("cat"), dog = metaClass("dog");
    // Only substrings are checked here, because the message lists every output's name and shape.
    const Case unread[] = {
        // strides and anchors with two classes: two grids, no layout
        { "anchor_grid_f32.onnx", { cat, dog }, "\"anchors=[4,6,8,12]\" 1 x 2 x 4 x 4 x 9" },
        { "outputs_2.onnx", { cat, dog }, "(\"output0\" 1 x 3 x 7, \"o1\" 1 x 1)" },
        { "outputs_3.onnx", { cat, dog }, "\"o2\" 1 x 1)" },
        { "outputs_5_wrong_fifth.onnx", { cat, dog }, "\"prototypes\" 1 x 1)" },
    };
    for (const auto& c : unread) {
        SCOPED_TRACE(c.model);
        const std::string message = loadError(folder.write(c.model, c.classes));
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_NE(message.find("fit none of the layouts it reads"), std::string::npos) << message;
    }
}

TEST(Detector, FailedLoadsKeepThePreviousDetectorAndSayWhy)
{
    MetaFolder folder;
    const std::string good = folder.write("standard_pose.onnx", { metaClass("person", kPoseNames) }, "good");
    const std::string noModel = folder.writeText("nomodel.meta.json", R"({"ModelRelPath": "missing.onnx"})");
    const std::string broken = folder.writeText("broken.meta.json", R"({"ModelRelPath": )");
    const std::string badType = folder.writeText("badtype.meta.json", R"({"ModelRelPath": 5})");
    const std::string rejected = folder.write("input_3d.onnx", { metaClass("person") }, "rejected");

    // The failures cover a missing model file, truncated JSON, a numeric model path, a model the
    // detector refuses, and a meta file that does not exist.
    for (const std::string& path : { noModel, broken, badType, rejected, folder.path() + "/none.meta.json" }) {
        SCOPED_TRACE(path);
        Detector detector;
        // Every case starts from a detector that loaded good, so the test can show the failure
        // left that state in place.
        ASSERT_TRUE(reloadDetector(detector, QString::fromStdString(good)).ok());
        ASSERT_TRUE(detector.isReady());

        const auto message = reloadDetector(detector, QString::fromStdString(path));
        ASSERT_FALSE(message.ok());
        EXPECT_TRUE(
            message.error().startsWith("Could not load the detector from " + QString::fromStdString(path) + ":\n"))
            << message.error().toStdString();
        // The message must be longer than the prefix and path, so a reason follows the colon.
        EXPECT_GT(message.error().size(), QString("Could not load the detector from :\n").size() + int(path.size()));
        // The detector that worked is still the one in use.
        EXPECT_TRUE(detector.isReady());
        ASSERT_EQ(detector.meta.Classes.size(), 1u);
        EXPECT_EQ(detector.meta.Classes[0].Name, "person");
        EXPECT_EQ(detector.inputWidth, 64);
        // The kept detector still runs and finds the good model's two candidates.
        EXPECT_EQ(detector.detect(image(64, 64), 0.5f, 0.25f).size(), 2u);
    }

    // The reason is the library's own message.
    Detector detector;
    // A detector that never loaded also reports the parse failure through reloadDetector.
    const auto message = reloadDetector(detector, QString::fromStdString(broken));
    ASSERT_FALSE(message.ok());
    EXPECT_TRUE(message.error().contains("parse error")) << message.error().toStdString();
}

// A value that is not a number or is infinite anywhere in a row drops the
// row: a box at infinity must not become an annotation.
TEST(Detector, RowsHoldingNotANumberOrInfinityAreDropped)
{
    MetaFolder folder;
    Detector detector;
    detector.loadFromMeta(folder.write("standard_not_numbers.onnx", { metaClass("cat"), metaClass("dog") }));
    // Of the rows in this fixture, only the one with all finite values yields a candidate.
    expectCandidates(
        detector.detect(image(64, 64), 0.5f, 0.25f), { { { 0.75f, 0.75f, 0.25f, 0.25f }, "cat", 0.8f, {} } });
}
