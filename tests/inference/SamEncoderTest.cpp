/*
 * Tests the segment-anything encoder and the frame sizing it relies on. samFrame maps an image
 * size to the size the encoder sees, and SamEncoder loads a model, picks an input kind from its
 * interface and flattens the outputs into one ImageEmbedding. The fixture models echo parts of
 * their input back, so the tests can check channel order, frame size, padding or stretching, and
 * rejection.
 */
#include "inference/SamEncoder.h"
#include "inference/InferenceError.h"
#include "inference/SamFrame.h"

#include "ModelFixtures.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

// The longer side becomes 1024 and the shorter is scaled by the same factor, rounded half to even.
// For 500 x 333 the factor is 2.048, and 333 x 2.048 = 681.984 gives 682. For 2048 x 3, 1.5 rounds
// to 2. For 2048 x 1, 0.5 would round to 0 but is held at 1.
TEST(SamFrame, LongerSideBecomesTheInputSizeRoundedTiesToEven)
{
    struct Case {
        cv::Size image, frame;
        double scale;
    };
    const Case cases[] = {
        { { 640, 480 }, { 1024, 768 }, 1.6 }, { { 480, 640 }, { 768, 1024 }, 1.6 },
        { { 1024, 1024 }, { 1024, 1024 }, 1.0 }, { { 500, 333 }, { 1024, 682 }, 1024.0 / 500 }, // 681.984
        { { 2048, 1 }, { 1024, 1 }, 0.5 }, // 0.5 rounds to the even 0, but a side keeps 1 pixel
        { { 1, 2100 }, { 1, 1024 }, 1024.0 / 2100 }, { { 2048, 3 }, { 1024, 2 }, 0.5 }, // 1.5 rounds to the even 2
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.image.width << " x " << c.image.height);
        const SamFrame frame = samFrame(c.image, 1024);
        EXPECT_EQ(frame.size, c.frame);
        // The scale is the exact ratio to the longer side: 500 x 333 expects 1024/500, not
        // 682/333.
        EXPECT_DOUBLE_EQ(frame.scale, c.scale);
    }
}

TEST(SamEncoder, EncodesTheImageAtItsFrameSizeInRgbOrder)
{
    SamEncoder encoder;
    encoder.load(fixtureModel("sam_encoder.onnx"));
    ASSERT_TRUE(encoder.isReady());
    EXPECT_EQ(encoder.embeddingLength(), 1048576u);

    // The fixture encoder reports the top-left pixel in the channel order it
    // was given and the height and width of its input in elements 0 to 4. The
    // image is blue-green-red; the encoder gets red-green-blue.
    struct Case {
        cv::Size image;
        float rows, cols;
    };
    // Rows and columns are the frame's height and width. 640 x 480 becomes 1024 x 768, so 768 rows
    // and 1024 columns, and 2100 x 1 keeps a single row.
    const Case cases[] = { { { 640, 480 }, 768, 1024 }, { { 480, 640 }, 1024, 768 }, { { 1024, 1024 }, 1024, 1024 },
        { { 500, 333 }, 682, 1024 }, { { 2100, 1 }, 1, 1024 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.image.width << " x " << c.image.height);
        // cv::Scalar lists blue, green, red, so red is 250; element 0 holding 250 shows the
        // encoder swapped the channels to RGB.
        const cv::Mat image(c.image, CV_8UC3, cv::Scalar(10, 20, 250));
        const cv::Mat before = image.clone();
        const ImageEmbedding embedding = encoder.encode(image);
        ASSERT_EQ(embedding.size(), 1048576u);
        EXPECT_FLOAT_EQ(embedding[0], 250.0f);
        EXPECT_FLOAT_EQ(embedding[1], 20.0f);
        EXPECT_FLOAT_EQ(embedding[2], 10.0f);
        EXPECT_EQ(embedding[3], c.rows);
        EXPECT_EQ(embedding[4], c.cols);
        EXPECT_EQ(embedding[5], 0.0f);
        // The first input shape is height x width x 3 of this image's frame, so the model is fed a
        // different size for each image, not a fixed square.
        EXPECT_EQ(encoder.session.inputShapes()[0],
            std::vector<std::int64_t>({ std::int64_t(c.rows), std::int64_t(c.cols), 3 }));
        // The caller's image must come out unchanged: the largest element difference from the copy
        // taken before encoding is zero.
        EXPECT_EQ(cv::norm(image, before, cv::NORM_INF), 0.0);
    }
}

TEST(SamEncoder, RejectsModelsWithoutTheEncoderInterfaceAndKeepsItsModel)
{
    SamEncoder encoder;
    encoder.load(fixtureModel("sam_encoder.onnx"));

    // Each model fails a different interface check, named by its message: the decoder fixture
    // fails on its input, the pose model on its first output.
    const std::pair<const char*, const char*> cases[] = {
        { "sam_decoder.onnx",
            "The segment-anything encoder must take one float image of height x width x 3, or one 1 x 3 x S x S float "
            "tensor." },
        { "standard_pose.onnx",
            "The segment-anything encoder's first output must be a float tensor of four fixed dimensions with at most "
            "2^28 values." },
    };
    for (const auto& [name, message] : cases) {
        SCOPED_TRACE(name);
        try {
            encoder.load(fixtureModel(name));
            FAIL() << "the model must be rejected";
        } catch (const InferenceError& e) {
            EXPECT_STREQ(e.what(), message);
        }
        // A failed load leaves the earlier encoder in place, with the input name, length and kind
        // of sam_encoder.onnx.
        EXPECT_EQ(encoder.session.inputNames(), std::vector<std::string> { "input_image" });
        EXPECT_EQ(encoder.embeddingLength(), 1048576u);
        EXPECT_EQ(encoder.kind, SamEncoderKind::PixelImage);
    }
}

// The encoders that take a normalised 1 x 3 x 1024 x 1024 tensor: the
// first-generation variant scaled and padded, the second generation
// stretched to the square. The fixtures report the top-left and the
// bottom-right pixel of their input.
TEST(SamEncoder, NormalisedSquareInputsPaddedOrStretched)
{
    // Each channel, in red, green, blue order, has a fixed offset subtracted and is divided by a
    // fixed factor.
    const auto normalised = [](double red, double green, double blue) {
        return std::vector<float> { float((red - 123.675) / 58.395), float((green - 116.28) / 57.12),
            float((blue - 103.53) / 57.375) };
    };
    const std::vector<float> colour = normalised(250, 20, 10);
    const std::vector<float> zeros = { 0, 0, 0 };
    struct Case {
        const char* model;
        SamEncoderKind kind;
        cv::Size image;
        std::vector<float> bottomRight;
        std::size_t length;
    };
    // The first-generation model scales and pads, so its bottom-right is the padding's zero for
    // 200 x 100 and 100 x 200 and the colour only for 100 x 100. The second generation stretches,
    // so even 200 x 100 ends in the colour. The NCHW fixture has only its top-left checked.
    const Case cases[] = {
        { "sam_encoder_normalised.onnx", SamEncoderKind::NormalisedSquare, { 200, 100 }, zeros, 1048576 },
        { "sam_encoder_normalised.onnx", SamEncoderKind::NormalisedSquare, { 100, 200 }, zeros, 1048576 },
        { "sam_encoder_normalised.onnx", SamEncoderKind::NormalisedSquare, { 100, 100 }, colour, 1048576 },
        { "sam_encoder_nchw.onnx", SamEncoderKind::NormalisedSquare, { 100, 100 }, {}, 1048576 },
        { "sam2_encoder.onnx", SamEncoderKind::Second, { 200, 100 }, colour, 4194304 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << " " << c.image);
        SamEncoder encoder;
        encoder.load(fixtureModel(c.model));
        EXPECT_EQ(encoder.kind, c.kind);
        EXPECT_EQ(encoder.embeddingLength(), c.length);
        const ImageEmbedding embedding = encoder.encode(cv::Mat(c.image, CV_8UC3, cv::Scalar(10, 20, 250)));
        ASSERT_EQ(embedding.size(), c.length);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(embedding[k], colour[k], 1e-5);
            if (!c.bottomRight.empty()) {
                EXPECT_NEAR(embedding[3 + k], c.bottomRight[k], 1e-5);
            }
        }
        // The outputs lie end to end: high_res_feats_0 starts after the 1048576 values of
        // image_embed, and high_res_feats_1 starts at 1048576 + 2097152 = 3145728, for 4194304 in
        // all.
        if (c.kind == SamEncoderKind::Second) {
            // image_embed, then high_res_feats_0 (element 0 is 1), then high_res_feats_1 (element 0 is 2).
            EXPECT_EQ(embedding[6], 0.0f);
            EXPECT_EQ(embedding[1048576], 1.0f);
            EXPECT_EQ(embedding[1048576 + 2097152], 2.0f);
        }
    }
}

TEST(SamEncoder, EncodingWithoutAModelOrWithABadImageFailsClearly)
{
    SamEncoder encoder;
    // Without a model the length is zero, and encode throws instead of returning an empty
    // embedding.
    EXPECT_EQ(encoder.embeddingLength(), 0u);
    try {
        (void)encoder.encode(cv::Mat(4, 4, CV_8UC3));
        FAIL() << "encoding without a model must fail";
    } catch (const InferenceError& e) {
        EXPECT_STREQ(e.what(), "No segment-anything encoder is loaded.");
    }
    encoder.load(fixtureModel("sam_encoder.onnx"));
    // With a model loaded, an empty image and a one-channel image are both refused, while the
    // three-channel images above are accepted.
    EXPECT_THROW((void)encoder.encode(cv::Mat()), InferenceError);
    EXPECT_THROW((void)encoder.encode(cv::Mat(4, 4, CV_8UC1)), InferenceError);
}
