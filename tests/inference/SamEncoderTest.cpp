#include "inference/SamEncoder.h"
#include "inference/InferenceError.h"
#include "inference/SamFrame.h"

#include "ModelFixtures.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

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
        EXPECT_DOUBLE_EQ(frame.scale, c.scale);
    }
}

TEST(SamEncoder, EncodesTheImageAtItsFrameSizeInItsOwnChannelOrder)
{
    SamEncoder encoder;
    encoder.load(fixtureModel("sam_encoder.onnx"));
    ASSERT_TRUE(encoder.isReady());
    EXPECT_EQ(encoder.embeddingLength(), 1048576u);

    // The fixture encoder reports the top-left pixel in the channel order it was given
    // them and the height and width of its input in elements 0 to 4.
    struct Case {
        cv::Size image;
        float rows, cols;
    };
    const Case cases[] = { { { 640, 480 }, 768, 1024 }, { { 480, 640 }, 1024, 768 }, { { 1024, 1024 }, 1024, 1024 },
        { { 500, 333 }, 682, 1024 }, { { 2100, 1 }, 1, 1024 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.image.width << " x " << c.image.height);
        const cv::Mat image(c.image, CV_8UC3, cv::Scalar(10, 20, 250));
        const cv::Mat before = image.clone();
        const ImageEmbedding embedding = encoder.encode(image);
        ASSERT_EQ(embedding.size(), 1048576u);
        EXPECT_FLOAT_EQ(embedding[0], 10.0f);
        EXPECT_FLOAT_EQ(embedding[1], 20.0f);
        EXPECT_FLOAT_EQ(embedding[2], 250.0f);
        EXPECT_EQ(embedding[3], c.rows);
        EXPECT_EQ(embedding[4], c.cols);
        EXPECT_EQ(embedding[5], 0.0f);
        EXPECT_EQ(encoder.session.inputShapes()[0],
            std::vector<std::int64_t>({ std::int64_t(c.rows), std::int64_t(c.cols), 3 }));
        EXPECT_EQ(cv::norm(image, before, cv::NORM_INF), 0.0);
    }
}

TEST(SamEncoder, RejectsModelsWithoutTheEncoderInterfaceAndKeepsItsModel)
{
    SamEncoder encoder;
    encoder.load(fixtureModel("sam_encoder.onnx"));

    for (const char* name : { "sam_encoder_nchw.onnx", "sam_decoder.onnx", "standard_pose.onnx" }) {
        SCOPED_TRACE(name);
        try {
            encoder.load(fixtureModel(name));
            FAIL() << "the model must be rejected";
        } catch (const InferenceError& e) {
            EXPECT_STREQ(e.what(), "The segment-anything encoder must take one float image of height x width x 3.");
        }
        EXPECT_EQ(encoder.session.inputNames(), std::vector<std::string> { "input_image" });
        EXPECT_EQ(encoder.embeddingLength(), 1048576u);
    }
}

TEST(SamEncoder, EncodingWithoutAModelOrWithABadImageFailsClearly)
{
    SamEncoder encoder;
    EXPECT_EQ(encoder.embeddingLength(), 0u);
    try {
        (void)encoder.encode(cv::Mat(4, 4, CV_8UC3));
        FAIL() << "encoding without a model must fail";
    } catch (const InferenceError& e) {
        EXPECT_STREQ(e.what(), "No segment-anything encoder is loaded.");
    }
    encoder.load(fixtureModel("sam_encoder.onnx"));
    EXPECT_THROW((void)encoder.encode(cv::Mat()), InferenceError);
    EXPECT_THROW((void)encoder.encode(cv::Mat(4, 4, CV_8UC1)), InferenceError);
}
