/*
 * Tests the segment-anything decoder against fixture models whose mask logits are described below.
 * It covers how a prompt becomes point coordinates and labels in the scaled frame, where the model
 * draws discs and boxes for those prompts, the mask matrix the decoder hands back, what it
 * refuses, and loading an encoder and decoder as one pair that loads whole or not at all. Models
 * loads the fixture pair and embeds a uniform image of a given size, and bounds gives a contour's
 * relative extent. The last test covers the second-generation pair and its stretched 1024 x 1024
 * frame.
 */
#include "inference/SamDecoder.h"
#include "inference/AutoAnnotation.h"
#include "inference/InferenceError.h"
#include "inference/ModelLoading.h"
#include "inference/SamEncoder.h"

#include "ModelFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

// The fixture decoder's mask logits: 40^2 - distance^2 around object points,
// the distance to the nearest edge inside a box, background discs cut out,
// all in the decoder's frame (longer side 1024).

namespace {

struct Models {
    SamEncoder encoder;
    SamDecoder decoder;
    // The constructor loads both fixtures, so each test that makes a Models starts with a ready
    // pair.
    Models()
    {
        encoder.load(fixtureModel("sam_encoder.onnx"));
        decoder.load(fixtureModel("sam_decoder.onnx"));
    }
    // The image content is uniform; only its size affects the embedding the tests rely on.
    ImageEmbedding embed(int width, int height)
    {
        return encoder.encode(cv::Mat(height, width, CV_8UC3, cv::Scalar(1, 2, 3)));
    }
};

struct Bounds {
    // The bounds start inverted so that the first point sets every edge; an empty contour leaves
    // these values as they are.
    float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
};

Bounds bounds(const Contour& contour)
{
    Bounds b;
    for (const ContourPoint& p : contour) {
        b.left = std::min(b.left, p.x);
        b.right = std::max(b.right, p.x);
        b.top = std::min(b.top, p.y);
        b.bottom = std::max(b.bottom, p.y);
    }
    return b;
}

} // namespace

TEST(SamDecoder, PromptBecomesPaddedPointsAndBoxCornersInTheScaledFrame)
{
    const cv::Point2f p1 { 100, 50 }, p2 { 10, 20 }, bg { 30, 40 };
    const cv::Rect2f box { 10, 20, 100, 50 };
    struct Case {
        const char* what;
        SamPrompt prompt;
        std::vector<float> coordinates, labels;
    };
    // At scale 1.6, (100, 50) becomes (160, 80). Each point without a box is followed by a (0, 0)
    // pair labelled -1. A box becomes corners labelled 2 and 3, for example (10, 20) and (110, 70)
    // scaled to (16, 32) and (176, 112). Order: object points, then background points, then
    // corners.
    const Case cases[] = {
        { "one object point", { { p1 }, {}, {} }, { 160, 80, 0, 0 }, { 1, -1 } },
        { "two object points", { { p1, p2 }, {}, {} }, { 160, 80, 0, 0, 16, 32, 0, 0 }, { 1, -1, 1, -1 } },
        { "a background point", { {}, { bg }, {} }, { 48, 64, 0, 0 }, { 0, -1 } },
        { "one box", { {}, {}, { box } }, { 16, 32, 176, 112 }, { 2, 3 } },
        { "box, object and background point", { { p1 }, { bg }, { box } }, { 160, 80, 48, 64, 16, 32, 176, 112 },
            { 1, 0, 2, 3 } },
        { "two boxes", { {}, {}, { box, box } }, { 16, 32, 176, 112, 16, 32, 176, 112 }, { 2, 3, 2, 3 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // 1.6 is the scale of a 640-wide image into the 1024 frame.
        const SamPointInput input = samPointInput(c.prompt, 1.6);
        ASSERT_EQ(input.coordinates.size(), c.coordinates.size());
        for (std::size_t i = 0; i < c.coordinates.size(); ++i)
            EXPECT_FLOAT_EQ(input.coordinates[i], c.coordinates[i]) << i;
        EXPECT_EQ(input.labels, c.labels);
    }
}

TEST(SamDecoder, ModelSeesThePromptInItsFrame)
{
    Models models;
    const ImageEmbedding embedding = models.embed(640, 480);
    SamDecoder& decoder = models.decoder;
    // The fixture's disc radius of 40 frame pixels is 25 image pixels.
    const float r = 40.0f / 1.6f; // the disc radius in image pixels

    // One object point at (100, 50): a disc around (160, 80) of the 1024 x 768 frame.
    auto contours = decoder.decode({ 640, 480 }, embedding, { { { 100, 50 } }, {}, {} }, 0.5f);
    // Input 1 holds the coordinates: one point plus its padding pair gives 1 x 2 x 2. Input 2
    // holds the matching labels.
    EXPECT_EQ(decoder.session.inputShapes()[1], std::vector<std::int64_t>({ 1, 2, 2 }));
    EXPECT_EQ(decoder.session.inputShapes()[2], std::vector<std::int64_t>({ 1, 2 }));
    ASSERT_EQ(contours.size(), 1u);
    Bounds b = bounds(contours[0]);
    EXPECT_NEAR((b.left + b.right) / 2, 100.0f / 640, 1.0f / 640);
    EXPECT_NEAR((b.top + b.bottom) / 2, 50.0f / 480, 1.0f / 480);
    // The disc is 2r = 50 pixels wide, with two pixels of slack for tracing.
    EXPECT_NEAR(b.right - b.left, 2 * r / 640, 2.0f / 640);

    // Two object points: both reach the model.
    contours = decoder.decode({ 640, 480 }, embedding, { { { 100, 50 }, { 400, 300 } }, {}, {} }, 0.5f);
    // Each object point brings its own padding pair, which makes four pairs; the two separate
    // discs give two contours.
    EXPECT_EQ(decoder.session.inputShapes()[1], std::vector<std::int64_t>({ 1, 4, 2 }));
    ASSERT_EQ(contours.size(), 2u);

    // A box alone: the box filled, without padding points.
    contours = decoder.decode({ 640, 480 }, embedding, { {}, {}, { { 200, 100, 300, 200 } } }, 0.5f);
    // A box alone sends just its two corners, with no padding.
    EXPECT_EQ(decoder.session.inputShapes()[1], std::vector<std::int64_t>({ 1, 2, 2 }));
    ASSERT_EQ(contours.size(), 1u);
    b = bounds(contours[0]);
    // Rect2f is x, y, width, height, so the box spans x 200..500 and y 100..300.
    EXPECT_NEAR(b.left, 200.0f / 640, 1.5f / 640);
    EXPECT_NEAR(b.right, 500.0f / 640, 1.5f / 640);
    EXPECT_NEAR(b.top, 100.0f / 480, 1.5f / 480);
    EXPECT_NEAR(b.bottom, 300.0f / 480, 1.5f / 480);

    // A background point inside the box cuts a hole: the outline and the hole's contour.
    contours = decoder.decode(
        { 640, 480 }, embedding, { { { 210, 110 } }, { { 350, 200 } }, { { 200, 100, 300, 200 } } }, 0.5f);
    // One object point, one background point and two corners make four pairs; a box suppresses the
    // padding.
    EXPECT_EQ(decoder.session.inputShapes()[1], std::vector<std::int64_t>({ 1, 4, 2 }));
    ASSERT_EQ(contours.size(), 2u);
    // contours[1] is the hole, so its centre lies on the background point at x 350.
    b = bounds(contours[1]);
    EXPECT_NEAR((b.left + b.right) / 2, 350.0f / 640, 1.0f / 640);

    // A mask with nothing above the threshold has no contours.
    EXPECT_TRUE(decoder.decode({ 640, 480 }, embedding, { {}, { { 100, 100 } }, {} }, 0.5f).empty());
}

TEST(SamDecoder, MaskMatrixIsCopiedAtFrameSizeAndResizedOtherwise)
{
    Models models;
    cv::Mat mask;
    (void)models.decoder.decode({ 1024, 1024 }, models.embed(1024, 1024), { { { 500, 600 } }, {}, {} }, 0.5f, &mask);
    ASSERT_EQ(mask.size(), cv::Size(1024, 1024));
    ASSERT_EQ(mask.type(), CV_32F);
    // At frame size, the mask is the logits unchanged: 40^2 = 1600 at the point, and 1600 - 30^2 =
    // 700 thirty pixels to the right.
    EXPECT_FLOAT_EQ(mask.at<float>(600, 500), 1600.0f);
    EXPECT_FLOAT_EQ(mask.at<float>(600, 530), 700.0f);
    EXPECT_FLOAT_EQ(mask.at<float>(0, 0), 1600.0f - 500 * 500 - 600 * 600);

    (void)models.decoder.decode({ 640, 480 }, models.embed(640, 480), { { { 100, 50 } }, {}, {} }, 0.5f, &mask);
    ASSERT_EQ(mask.size(), cv::Size(640, 480));
    // At 640 x 480 the mask is resized, so the value at the point is only close to 1600.
    EXPECT_NEAR(mask.at<float>(50, 100), 1600.0f, 1.0f);
}

TEST(SamDecoder, RefusesWhatItCannotDecode)
{
    SamDecoder decoder;
    // 1048576 zeros match the fixture decoder's embedding length, so only the missing model can
    // cause the failure.
    const ImageEmbedding embedding(1048576, 0.0f);
    try {
        (void)decoder.decode({ 64, 64 }, embedding, { { { 1, 1 } }, {}, {} }, 0.5f);
        FAIL() << "decoding without a model must fail";
    } catch (const InferenceError& e) {
        EXPECT_STREQ(e.what(), "No segment-anything decoder is loaded.");
    }

    decoder.load(fixtureModel("sam_decoder.onnx"));
    EXPECT_EQ(decoder.embeddingLength(), 1048576u);
    try {
        (void)decoder.decode({ 64, 64 }, ImageEmbedding(1000, 0.0f), { { { 1, 1 } }, {}, {} }, 0.5f);
        FAIL() << "an embedding of another length must not reach the model";
    } catch (const InferenceError& e) {
        EXPECT_STREQ(
            e.what(), "The image embedding (1000 values) does not fit the segment-anything decoder (1048576 values).");
    }
    EXPECT_THROW((void)decoder.decode({ 64, 64 }, embedding, {}, 0.5f), InferenceError);
    // An empty prompt and a zero image size are refused, each with a loaded model and a fitting
    // embedding.
    EXPECT_THROW((void)decoder.decode({ 0, 0 }, embedding, { { { 1, 1 } }, {}, {} }, 0.5f), InferenceError);

    for (const char* model : { "sam_encoder.onnx", "standard_pose.onnx" }) {
        SCOPED_TRACE(model);
        EXPECT_THROW(decoder.load(fixtureModel(model)), InferenceError);
        // A refused load leaves the earlier decoder in place, still with its six inputs.
        EXPECT_EQ(decoder.session.inputNames().size(), 6u);
    }
}

TEST(SamDecoder, ModelPairLoadsWholeOrNotAtAll)
{
    SamEncoder encoder;
    SamDecoder decoder;
    const QString encoderPath = QString::fromStdString(fixtureModel("sam_encoder.onnx"));
    const QString decoderPath = QString::fromStdString(fixtureModel("sam_decoder.onnx"));

    // The encoder file is passed as the decoder too and fails the decoder's input check; neither
    // model is left ready.
    auto message = loadSegmentationModelPair(encoder, decoder, encoderPath, encoderPath);
    ASSERT_FALSE(message.ok());
    EXPECT_EQ(message.error(),
        "Could not load the segmentation models from " + encoderPath + " and " + encoderPath
            + ":\nThe segment-anything decoder must take six float inputs: image embedding, point "
              "coordinates (1 x N x 2), point labels (1 x N), mask input (256 x 256), has-mask flag "
              "(1) and image size (2).");
    EXPECT_FALSE(encoder.isReady());
    EXPECT_FALSE(decoder.isReady());

    EXPECT_TRUE(loadSegmentationModelPair(encoder, decoder, encoderPath, decoderPath).ok());
    EXPECT_TRUE(encoder.isReady());
    EXPECT_TRUE(decoder.isReady());
    EXPECT_EQ(encoder.inputSize, 1024);

    const QString missing = encoderPath + ".missing";
    // With a missing encoder file, the pair loaded before stays as it was, down to the encoder's
    // input name.
    message = loadSegmentationModelPair(encoder, decoder, missing, decoderPath);
    ASSERT_FALSE(message.ok());
    EXPECT_TRUE(message.error().startsWith("Could not load the segmentation models from " + missing));
    EXPECT_TRUE(encoder.isReady());
    EXPECT_EQ(encoder.session.inputNames(), std::vector<std::string> { "input_image" });
    EXPECT_TRUE(decoder.isReady());
}

// The second-generation pair: the embedding holds all three encoder outputs,
// the decoder takes them by name, prompts go into the 1024 x 1024 frame the
// image was stretched to, and the best-scoring low-resolution mask is scaled
// back to the image. The fixture decoder draws nothing unless each part of
// the embedding reached the input of its name.
TEST(SamDecoder, SecondGenerationPairOutlinesInTheStretchedFrame)
{
    SamEncoder encoder;
    SamDecoder decoder;
    ASSERT_TRUE(loadSegmentationModelPair(encoder, decoder, QString::fromStdString(fixtureModel("sam2_encoder.onnx")),
        QString::fromStdString(fixtureModel("sam2_decoder.onnx")))
                    .ok());
    EXPECT_EQ(decoder.kind, SamDecoderKind::Second);
    // 4194304 is four times the first-generation length of 1048576.
    EXPECT_EQ(decoder.embeddingLength(), 4194304u);
    const cv::Size image(400, 200);
    const ImageEmbedding embedding = encoder.encode(cv::Mat(image, CV_8UC3, cv::Scalar(1, 2, 3)));
    // An embedding cached from the first-generation pair is computed afresh.
    ImageEmbedding cached(1048576, 0.0f);
    // The cached embedding has the first-generation length, so it is recomputed; true reports that
    // it changed.
    EXPECT_TRUE(ensureImageEmbedding(encoder, cv::Mat(image, CV_8UC3, cv::Scalar(1, 2, 3)), cached));
    EXPECT_EQ(cached, embedding);

    // The box 100..300 x 50..150 is 256..768 of the frame both ways, cells 64..192 of the mask.
    cv::Mat logits;
    // 400 x 200 is stretched to 1024 x 1024 by factors of 2.56 and 5.12. Both spans become
    // 256..768, and at a quarter of the resolution they are mask cells 64..192.
    const auto boxed = decoder.decode(image, embedding, { {}, {}, { cv::Rect2f(100, 50, 200, 100) } }, 0.5f, &logits);
    ASSERT_EQ(boxed.size(), 1u);
    const Bounds b = bounds(boxed[0]);
    EXPECT_NEAR(b.left, 100 / 400.0f, 3 / 400.0f);
    EXPECT_NEAR(b.right, 300 / 400.0f, 3 / 400.0f);
    EXPECT_NEAR(b.top, 50 / 200.0f, 3 / 200.0f);
    EXPECT_NEAR(b.bottom, 150 / 200.0f, 3 / 200.0f);
    // The logits come back at the image's size, not the mask's.
    EXPECT_EQ(logits.size(), image);

    // A point: a disc of 10 cells, 15.6 pixels across and 7.8 down in this image.
    const auto point = decoder.decode(image, embedding, { { cv::Point2f(200, 100) }, {}, {} }, 0.5f);
    ASSERT_EQ(point.size(), 1u);
    const Bounds p = bounds(point[0]);
    EXPECT_NEAR(p.left, (200 - 15.6f) / 400, 3 / 400.0f);
    EXPECT_NEAR(p.right, (200 + 15.6f) / 400, 3 / 400.0f);
    EXPECT_NEAR(p.top, (100 - 7.8f) / 200, 3 / 200.0f);
    EXPECT_NEAR(p.bottom, (100 + 7.8f) / 200, 3 / 200.0f);

    // An embedding of the first-generation encoder does not fit.
    EXPECT_THROW((void)decoder.decode(image, ImageEmbedding(1048576, 0.0f), { { cv::Point2f(1, 1) }, {}, {} }, 0.5f),
        InferenceError);
    // Nor does mixing the generations in one pair.
    SamEncoder first;
    // The loaded second-generation decoder is moved out, and the pair load then fails on embedding
    // length before it can become ready.
    SamDecoder second = std::move(decoder);
    const auto mixed
        = loadSegmentationModelPair(first, second, QString::fromStdString(fixtureModel("sam_encoder.onnx")),
            QString::fromStdString(fixtureModel("sam2_decoder.onnx")));
    ASSERT_FALSE(mixed.ok());
    // The first-generation encoder yields 1048576 values, while the second-generation decoder
    // takes 4194304.
    EXPECT_TRUE(mixed.error().contains("The encoder's embedding has 1048576 values, but the decoder takes 4194304."))
        << mixed.error().toStdString();
}
