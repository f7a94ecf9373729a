// The demo models shipped in data/ run by ONNX Runtime on the shipped demo
// images: the person detector finds the drawn figures (and not the ball or the
// crate), and the segment-anything pair outlines the object a box or a point asks
// for. What was drawn where comes from tests/fixtures/demo_scenes.json, which the
// generator writes together with the images.
#include "annotation/Outlines.h"
#include "inference/Detector.h"
#include "inference/PostProcess.h"
#include "inference/SamDecoder.h"
#include "inference/SamEncoder.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <onnxruntime_cxx_api.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Every path is rooted at the source tree, so these tests need the shipped data files in place.
const std::filesystem::path lumitagData = std::filesystem::path(LUMITAG_SOURCE_DIR) / "data/Lumitag";
const std::filesystem::path imageDir = lumitagData / "DemoImages/PersonKeypointDetection";
const std::filesystem::path detectorDir = lumitagData / "DNN-Models/PersonKeypointDetection";
const std::filesystem::path segmentationDir = lumitagData / "DNN-Models/QuickSegmentation";

// nlohmann::json::parse throws on a file that is missing or not JSON, so a broken fixture fails
// the test that reads it.
nlohmann::json readJson(const std::filesystem::path& path)
{
    std::ifstream in(path);
    return nlohmann::json::parse(in);
}

// Parsed once, on first use, and shared by every test: image file name to a scene whose objects
// carry a kind, a corner box, an RGB colour and, for figures, keypoints.
const nlohmann::json& scenes()
{
    static const nlohmann::json value = readJson(std::filesystem::path(LUMITAG_FIXTURE_DIR) / "demo_scenes.json");
    return value;
}

// cv::imread gives an empty Mat when the file cannot be read; callers check for that.
cv::Mat demoImage(const std::string& name)
{
    return cv::imread((imageDir / name).string(), cv::IMREAD_COLOR);
}

// One ONNX Runtime environment for the process, created on first use; every session below is made
// from it.
Ort::Env& environment()
{
    static Ort::Env env(ORT_LOGGING_LEVEL_WARNING, "DemoModelsTest");
    return env;
}

// A session with its input and output names, run over caller-owned buffers.
class Model {
public:
    // Names are copied into std::string because the allocated name pointer frees its string at the
    // end of the full expression; they are stored in session order, which run relies on.
    explicit Model(const std::filesystem::path& path)
        : session_(environment(), path.c_str(), options())
    {
        Ort::AllocatorWithDefaultOptions allocator;
        for (size_t i = 0; i < session_.GetInputCount(); ++i)
            inputNames_.push_back(session_.GetInputNameAllocated(i, allocator).get());
        for (size_t i = 0; i < session_.GetOutputCount(); ++i)
            outputNames_.push_back(session_.GetOutputNameAllocated(i, allocator).get());
    }

    const std::vector<std::string>& inputNames() const { return inputNames_; }
    const std::vector<std::string>& outputNames() const { return outputNames_; }
    // Dimensions as the model declares them; a dynamic dimension reads as -1.
    std::vector<int64_t> inputShape(size_t i) const
    {
        return session_.GetInputTypeInfo(i).GetTensorTypeAndShapeInfo().GetShape();
    }
    std::vector<int64_t> outputShape(size_t i) const
    {
        return session_.GetOutputTypeInfo(i).GetTensorTypeAndShapeInfo().GetShape();
    }

    // Runs with float inputs (data and shape per input) and returns all outputs.
    std::vector<Ort::Value> run(std::vector<std::vector<float>*> data, const std::vector<std::vector<int64_t>>& shapes)
    {
        // The tensors wrap the caller's vectors without copying, so those vectors must outlive the
        // call; data[i] and shapes[i] feed the i-th input name.
        const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
        std::vector<Ort::Value> inputs;
        for (size_t i = 0; i < data.size(); ++i)
            inputs.push_back(Ort::Value::CreateTensor<float>(
                memory, data[i]->data(), data[i]->size(), shapes[i].data(), shapes[i].size()));
        // Every output is asked for, so the returned values follow outputNames_ order.
        std::vector<const char*> in, out;
        for (const auto& name : inputNames_)
            in.push_back(name.c_str());
        for (const auto& name : outputNames_)
            out.push_back(name.c_str());
        return session_.Run(
            Ort::RunOptions { nullptr }, in.data(), inputs.data(), inputs.size(), out.data(), out.size());
    }

private:
    // Full graph optimisation, applied to every session this class makes.
    static Ort::SessionOptions options()
    {
        Ort::SessionOptions options;
        options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
        return options;
    }

    Ort::Session session_;
    std::vector<std::string> inputNames_;
    std::vector<std::string> outputNames_;
};

// --- Detector ---------------------------------------------------------------

struct DetectorRow {
    // Top-left corner and size, already mapped back from model input pixels.
    cv::Rect2d box; // image pixels
    float objectness = 0;
    std::vector<cv::Point2d> keypoints; // image pixels
    std::vector<float> keypointConfidences;
};

// Stretches the image to the model input, planar RGB scaled to 0..1, and reads
// back the rows in image pixels.
std::vector<DetectorRow> detect(Model& model, const cv::Mat& image, int* rowLength = nullptr)
{
    // The input shape is batch, channels, height, width. The image is stretched to it without
    // keeping its aspect ratio, which is why the two scales below can differ.
    const auto shape = model.inputShape(0);
    const int width = int(shape[3]), height = int(shape[2]);
    cv::Mat resized, rgb;
    cv::resize(image, resized, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
    cv::cvtColor(resized, rgb, cv::COLOR_BGR2RGB);
    // Scales 0..255 bytes to 0..1 floats.
    rgb.convertTo(rgb, CV_32F, 1.0 / 255.0);
    // Each plane Mat wraps its slice of blob, so cv::split writes the R, G and B planes straight
    // into the buffer handed to the model.
    std::vector<float> blob(size_t(3) * width * height);
    std::vector<cv::Mat> planes;
    for (int c = 0; c < 3; ++c)
        planes.emplace_back(height, width, CV_32F, blob.data() + size_t(c) * width * height);
    cv::split(rgb, planes);

    // The output is read as batch, rows, values per row.
    const auto outputs = model.run({ &blob }, { { 1, 3, height, width } });
    const auto outShape = outputs[0].GetTensorTypeAndShapeInfo().GetShape();
    const float* data = outputs[0].GetTensorData<float>();
    // For a 640 x 480 image and a 640 x 640 input, sx is 1 and sy 0.75.
    const double sx = double(image.cols) / width, sy = double(image.rows) / height;
    if (rowLength)
        *rowLength = int(outShape[2]);
    std::vector<DetectorRow> rows;
    for (int64_t i = 0; i < outShape[1]; ++i) {
        // Each row holds centre x, centre y, width, height, objectness, one class score (not read)
        // and then x, y, confidence triples. Centre (320, 320), size 100 x 200 with sy 0.75 gives
        // top 165 and height 150.
        const float* r = data + i * outShape[2];
        DetectorRow row;
        row.box = cv::Rect2d((r[0] - r[2] / 2) * sx, (r[1] - r[3] / 2) * sy, r[2] * sx, r[3] * sy);
        row.objectness = r[4];
        // Only whole triples are taken: 57 values per row give the 17 keypoints starting at 6, 9,
        // ..., 54.
        for (int64_t e = 6; e + 2 < outShape[2]; e += 3) {
            row.keypoints.emplace_back(r[e] * sx, r[e + 1] * sy);
            row.keypointConfidences.push_back(r[e + 2]);
        }
        rows.push_back(row);
    }
    return rows;
}

// Scene boxes are stored as x0, y0, x1, y1 corners and turned into corner plus size.
cv::Rect2d boxOf(const nlohmann::json& object)
{
    const auto b = object["box"].get<std::vector<double>>();
    return cv::Rect2d(b[0], b[1], b[2] - b[0], b[3] - b[1]);
}

TEST(DemoDetector, MetaNamesTheModelAndItsRowLayout)
{
    // ModelRelPath is taken relative to the meta's folder.
    const nlohmann::json meta = readJson(detectorDir / "CocoPersonKeypointDetection.meta.json");
    const auto modelPath = detectorDir / meta["ModelRelPath"].get<std::string>();
    ASSERT_TRUE(std::filesystem::is_regular_file(modelPath)) << modelPath;
    ASSERT_EQ(meta["Classes"].size(), 1u);
    EXPECT_EQ(meta["Classes"][0]["Name"], "person");
    const size_t keypoints = meta["Classes"][0]["Keypoints"]["Names"].size();
    EXPECT_EQ(keypoints, 17u);

    Model model(modelPath);
    ASSERT_EQ(model.inputNames().size(), 1u);
    ASSERT_EQ(model.outputNames().size(), 1u);
    EXPECT_NE(model.outputNames()[0], "detections"); // the standard decoder, not the end-to-end one
    EXPECT_EQ(model.inputShape(0), (std::vector<int64_t> { 1, 3, 640, 640 }));
    // Batch, rows and values per row.
    const auto out = model.outputShape(0);
    ASSERT_EQ(out.size(), 3u);
    // Box, objectness, one class score, then one triple per keypoint name.
    EXPECT_EQ(out[2], int64_t(6 + 3 * keypoints));
}

// On every demo image: one confident row per figure, with the figure's box and
// keypoints; the ball and the crate get none.
TEST(DemoDetector, FindsEachFigureWithItsKeypointsAndNothingElse)
{
    // Loads the ONNX file directly, without the meta.
    Model model(detectorDir / "CocoPersonKeypointDetection.onnx");
    for (const auto& [name, scene] : scenes().items()) {
        SCOPED_TRACE(name);
        const cv::Mat image = demoImage(name);
        ASSERT_FALSE(image.empty());
        std::vector<DetectorRow> confident;
        // A row counts when its objectness exceeds 0.5; the class score is not looked at.
        for (const auto& row : detect(model, image))
            if (row.objectness > 0.5f)
                confident.push_back(row);

        size_t figures = 0;
        for (const auto& object : scene["objects"]) {
            const cv::Rect2d drawn = boxOf(object);
            const cv::Point2d centre(drawn.x + drawn.width / 2, drawn.y + drawn.height / 2);
            // A row matches an object when its box centre lies within 4 pixels of the drawn centre
            // on each axis; the first such row is used.
            const auto at = std::find_if(confident.begin(), confident.end(), [&](const DetectorRow& row) {
                return std::abs(row.box.x + row.box.width / 2 - centre.x) < 4
                    && std::abs(row.box.y + row.box.height / 2 - centre.y) < 4;
            });
            // A ball or crate must have no confident row centred on it.
            if (object["kind"] != "figure") {
                EXPECT_EQ(at, confident.end()) << object["kind"] << " detected";
                continue;
            }
            ++figures;
            ASSERT_NE(at, confident.end()) << "figure at " << centre << " not detected";
            EXPECT_NEAR(at->box.width, drawn.width, 5);
            EXPECT_NEAR(at->box.height, drawn.height, 5);
            const auto keypoints = object["keypoints"];
            ASSERT_EQ(at->keypoints.size(), keypoints.size());
            for (size_t j = 0; j < keypoints.size(); ++j) {
                SCOPED_TRACE("keypoint " + std::to_string(j));
                EXPECT_NEAR(at->keypoints[j].x, keypoints[j][0].get<double>(), 5);
                EXPECT_NEAR(at->keypoints[j].y, keypoints[j][1].get<double>(), 5);
                EXPECT_GT(at->keypointConfidences[j], 0.5f);
            }
        }
        // Each figure matched a row, so equal counts leave no confident row that sits elsewhere.
        EXPECT_EQ(confident.size(), figures);
    }
}

// A plain image without coloured objects yields no detection at all.
TEST(DemoDetector, FindsNothingOnAColourlessImage)
{
    Model model(detectorDir / "CocoPersonKeypointDetection.onnx");
    // Light grey background with a dark grey disc; every row, not just the confident ones, must
    // score at most 0.
    cv::Mat image(480, 640, CV_8UC3, cv::Scalar(190, 196, 200));
    cv::circle(image, cv::Point(300, 200), 80, cv::Scalar(90, 90, 90), -1);
    for (const auto& row : detect(model, image))
        ASSERT_LE(row.objectness, 0.0f);
}

// --- Segment-anything encoder and decoder ----------------------------------

// The frame of the segment-anything models: the image scaled so that its longer
// side is 1024 pixels.
struct Frame {
    cv::Size size;
    double factor = 1;
};

// A 640 x 480 image gives factor 1.6 and a frame of 1024 x 768; the factor is kept to map prompts
// into the frame.
Frame frameOf(const cv::Size& image)
{
    const double factor = 1024.0 / std::max(image.width, image.height);
    return { cv::Size(int(std::lround(image.width * factor)), int(std::lround(image.height * factor))), factor };
}

class DemoSegmentation : public ::testing::Test {
protected:
    // The two sessions are created once for all tests of this suite and shared through the static
    // pointers until TearDownTestSuite releases them.
    static void SetUpTestSuite()
    {
        encoder_ = std::make_unique<Model>(segmentationDir / "encoder.onnx");
        decoder_ = std::make_unique<Model>(segmentationDir / "decoder.onnx");
    }
    static void TearDownTestSuite()
    {
        encoder_.reset();
        decoder_.reset();
    }

    // The encoder takes the scaled image as height x width x 3 floats in the stored channel order,
    // unscaled 0..255; its height and width are dynamic, so the shape is given on each call.
    static std::vector<float> encode(const cv::Mat& image)
    {
        const Frame frame = frameOf(image.size());
        cv::Mat scaled;
        cv::resize(image, scaled, frame.size, 0, 0, cv::INTER_LINEAR);
        cv::Mat input;
        scaled.convertTo(input, CV_32F);
        // convertTo allocates a fresh continuous Mat, so its floats can be copied in one range of
        // total() * 3 values.
        std::vector<float> pixels(input.ptr<float>(), input.ptr<float>() + input.total() * 3);
        auto outputs = encoder_->run({ &pixels }, { { frame.size.height, frame.size.width, 3 } });
        const auto shape = outputs[0].GetTensorTypeAndShapeInfo().GetShape();
        // The embedding has the same shape whatever the frame size.
        EXPECT_EQ(shape, (std::vector<int64_t> { 1, 256, 64, 64 }));
        const float* data = outputs[0].GetTensorData<float>();
        // Copied out because the tensor's memory belongs to outputs, freed on return.
        return std::vector<float>(data, data + 256 * 64 * 64);
    }

    struct Prompt {
        cv::Point2f point;
        float label;
    };

    // Runs the decoder on prompts in image pixels and returns the mask logits at
    // the size asked for (the image size unless given).
    static cv::Mat decode(std::vector<float> embedding, const cv::Size& imageSize, const std::vector<Prompt>& prompts,
        cv::Size outputSize = {}, std::vector<int64_t>* lowResShape = nullptr, float* score = nullptr)
    {
        // orig_im_size tells the decoder at what height and width to return the mask.
        if (outputSize.empty())
            outputSize = imageSize;
        // Prompts move into the encoder's frame with the same factor: (100, 50) in a 640 x 480
        // image becomes (160, 80).
        const double factor = frameOf(imageSize).factor;
        std::vector<float> coords, labels;
        for (const auto& p : prompts) {
            coords.push_back(float(p.point.x * factor));
            coords.push_back(float(p.point.y * factor));
            labels.push_back(p.label);
        }
        // A zero mask input with has_mask_input 0 means no earlier mask is offered.
        std::vector<float> maskInput(256 * 256, 0.0f), hasMask { 0.0f },
            size { float(outputSize.height), float(outputSize.width) };
        const int64_t n = int64_t(labels.size());
        // Buffers are given in the decoder's input order, checked in
        // ModelsHaveTheSegmentAnythingInterface.
        auto outputs = decoder_->run({ &embedding, &coords, &labels, &maskInput, &hasMask, &size },
            { { 1, 256, 64, 64 }, { 1, n, 2 }, { 1, n }, { 1, 1, 256, 256 }, { 1 }, { 2 } });
        const auto shape = outputs[0].GetTensorTypeAndShapeInfo().GetShape();
        EXPECT_EQ(shape, (std::vector<int64_t> { 1, 1, outputSize.height, outputSize.width }));
        // Outputs are masks, iou_predictions, low_res_masks, in that order.
        if (lowResShape)
            *lowResShape = outputs[2].GetTensorTypeAndShapeInfo().GetShape();
        if (score)
            *score = outputs[1].GetTensorData<float>()[0];
        // Cloned because the Mat would otherwise point into tensor memory freed when outputs goes.
        return cv::Mat(outputSize, CV_32F, const_cast<float*>(outputs[0].GetTensorData<float>())).clone();
    }

    // Logits above 0.5 become 255, the rest 0, as an 8-bit mask.
    static cv::Mat binary(const cv::Mat& logits) { return logits > 0.5; }

    // Label 2 marks the top-left corner and 3 the bottom-right. Box (100, 50) 40 x 80 with margin
    // 24 gives corners (76, 26) and (164, 154).
    static std::vector<Prompt> boxPrompt(const cv::Rect2d& box, double margin)
    {
        return { { cv::Point2f(float(box.x - margin), float(box.y - margin)), 2.0f },
            { cv::Point2f(float(box.x + box.width + margin), float(box.y + box.height + margin)), 3.0f } };
    }

    // The pixels of an object as the image shows them: inside its drawn extent and
    // close to its colour.
    static cv::Mat objectPixels(const cv::Mat& image, const nlohmann::json& object)
    {
        // The scene stores RGB; it is reversed to compare with the BGR image.
        const auto rgb = object["colour"].get<std::vector<int>>();
        const cv::Vec3f colour { float(rgb[2]), float(rgb[1]), float(rgb[0]) };
        cv::Mat inBox = cv::Mat::zeros(image.size(), CV_8U);
        const cv::Rect2d box = boxOf(object);
        // The drawn box, grown by 2 pixels on every side after truncating its numbers to int,
        // limits where matching pixels may lie.
        cv::rectangle(inBox, cv::Rect(int(box.x) - 2, int(box.y) - 2, int(box.width) + 4, int(box.height) + 4),
            cv::Scalar(255), cv::FILLED);
        cv::Mat pixels = cv::Mat::zeros(image.size(), CV_8U);
        for (int y = 0; y < image.rows; ++y)
            for (int x = 0; x < image.cols; ++x) {
                const cv::Vec3b p = image.at<cv::Vec3b>(y, x);
                // A pixel matches when its BGR distance to the object's colour is below 60.
                if (inBox.at<uchar>(y, x) && cv::norm(cv::Vec3f(p[0], p[1], p[2]) - colour) < 60.0)
                    pixels.at<uchar>(y, x) = 255;
            }
        return pixels;
    }

    // Two empty masks give 0 rather than a division by zero.
    static double iou(const cv::Mat& a, const cv::Mat& b)
    {
        const double both = cv::countNonZero(a & b);
        const double either = cv::countNonZero(a | b);
        return either > 0 ? both / either : 0.0;
    }

    static std::unique_ptr<Model> encoder_;
    static std::unique_ptr<Model> decoder_;
};

std::unique_ptr<Model> DemoSegmentation::encoder_;
std::unique_ptr<Model> DemoSegmentation::decoder_;

TEST_F(DemoSegmentation, ModelsHaveTheSegmentAnythingInterface)
{
    ASSERT_EQ(encoder_->inputNames().size(), 1u);
    // Any height and width, three channels.
    EXPECT_EQ(encoder_->inputShape(0), (std::vector<int64_t> { -1, -1, 3 }));
    EXPECT_EQ(encoder_->outputShape(0), (std::vector<int64_t> { 1, 256, 64, 64 }));
    EXPECT_EQ(decoder_->inputNames(),
        (std::vector<std::string> {
            "image_embeddings", "point_coords", "point_labels", "mask_input", "has_mask_input", "orig_im_size" }));
    EXPECT_EQ(decoder_->outputNames(), (std::vector<std::string> { "masks", "iou_predictions", "low_res_masks" }));
    // The number of points is dynamic.
    EXPECT_EQ(decoder_->inputShape(1), (std::vector<int64_t> { 1, -1, 2 }));
    EXPECT_EQ(decoder_->inputShape(2), (std::vector<int64_t> { 1, -1 }));

    // Landscape, portrait and square frames all encode to the same embedding shape.
    for (const cv::Size size : { cv::Size(640, 480), cv::Size(480, 640), cv::Size(1024, 1024) }) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        // encode checks the embedding shape itself.
        encode(cv::Mat(size, CV_8UC3, cv::Scalar(40, 90, 200)));
    }
}

// A box around an object outlines that object and no other one, whether the box
// fits tightly (as a detected or fitted box does) or leaves some room.
TEST_F(DemoSegmentation, BoxOutlinesTheObjectInside)
{
    for (const auto& [name, scene] : scenes().items()) {
        const cv::Mat image = demoImage(name);
        ASSERT_FALSE(image.empty()) << name;
        const std::vector<float> embedding = encode(image);
        std::vector<cv::Mat> objects;
        for (const auto& object : scene["objects"])
            objects.push_back(objectPixels(image, object));

        for (size_t i = 0; i < objects.size(); ++i) {
            const nlohmann::json& object = scene["objects"][i];
            // Margin 0 is a tight box; 24 pixels leaves room around the object.
            for (const double margin : { 0.0, 24.0 }) {
                SCOPED_TRACE(name + " " + object["kind"].get<std::string>() + " " + std::to_string(i) + " margin "
                    + std::to_string(margin));
                const cv::Mat mask = binary(decode(embedding, image.size(), boxPrompt(boxOf(object), margin)));
                EXPECT_GT(iou(mask, objects[i]), 0.9);
                for (size_t k = 0; k < objects.size(); ++k) {
                    if (k != i) {
                        // Not one pixel of the mask may lie on another object.
                        EXPECT_EQ(cv::countNonZero(mask & objects[k]), 0) << "covers object " << k;
                    }
                }
            }
        }
    }
}

// The program asks for the mask in the scaled frame and feeds object points
// followed by padding points: the mask comes at the frame size, and a point on a
// figure's body selects the whole figure.
TEST_F(DemoSegmentation, ObjectPointSelectsTheConnectedRegionOfItsColour)
{
    // Object 2 of demo01.jpg must be a figure; keypoint 11 is taken as its hip.
    const nlohmann::json& scene = scenes()["demo01.jpg"];
    const cv::Mat image = demoImage("demo01.jpg");
    const std::vector<float> embedding = encode(image);
    const nlohmann::json& blue = scene["objects"][2];
    ASSERT_EQ(blue["kind"], "figure");
    const cv::Point2f hip(blue["keypoints"][11][0].get<float>(), blue["keypoints"][11][1].get<float>());
    const Frame frame = frameOf(image.size());

    std::vector<int64_t> lowResShape;
    float score = 0;
    // Label 1 is an object point and -1 a padding point at the origin; the mask is asked for at
    // the frame size and resized to the image below.
    const cv::Mat inFrame
        = decode(embedding, image.size(), { { hip, 1.0f }, { {}, -1.0f } }, frame.size, &lowResShape, &score);
    EXPECT_EQ(lowResShape, (std::vector<int64_t> { 1, 1, 256, 256 }));
    // The decoder's score for this prompt is exactly 1.
    EXPECT_EQ(score, 1.0f);
    cv::Mat atImageSize;
    cv::resize(inFrame, atImageSize, image.size(), 0, 0, cv::INTER_LINEAR);
    EXPECT_GT(iou(binary(atImageSize), objectPixels(image, blue)), 0.9);

    // Two points on two objects select both.
    const nlohmann::json& crate = scene["objects"][3];
    const cv::Rect2d crateBox = boxOf(crate);
    const cv::Point2f crateCentre(float(crateBox.x + crateBox.width / 2), float(crateBox.y + crateBox.height / 2));
    // Two object points, each followed by its padding point, select the union of both objects.
    const cv::Mat both = binary(
        decode(embedding, image.size(), { { hip, 1.0f }, { {}, -1.0f }, { crateCentre, 1.0f }, { {}, -1.0f } }));
    EXPECT_GT(iou(both, objectPixels(image, blue) | objectPixels(image, crate)), 0.9);
}

// A background point on the head of a boxed figure removes the head (and what lies
// nearer to it than to the box centre); the legs stay.
TEST_F(DemoSegmentation, BackgroundPointRemovesArea)
{
    const nlohmann::json& red = scenes()["demo01.jpg"]["objects"][0];
    ASSERT_EQ(red["kind"], "figure");
    const cv::Mat image = demoImage("demo01.jpg");
    const std::vector<float> embedding = encode(image);
    // The box leaves 10 pixels of room; keypoint 0 is the nose and 15 an ankle.
    const std::vector<Prompt> box = boxPrompt(boxOf(red), 10);
    const cv::Point2f nose(red["keypoints"][0][0].get<float>(), red["keypoints"][0][1].get<float>());
    const cv::Point2f ankle(red["keypoints"][15][0].get<float>(), red["keypoints"][15][1].get<float>());

    const cv::Mat whole = binary(decode(embedding, image.size(), box));
    // The background point, label 0, comes before the box corners.
    std::vector<Prompt> carved = { { nose, 0.0f } };
    carved.insert(carved.end(), box.begin(), box.end());
    const cv::Mat rest = binary(decode(embedding, image.size(), carved));

    EXPECT_TRUE(whole.at<uchar>(cv::Point(nose)));
    EXPECT_FALSE(rest.at<uchar>(cv::Point(nose)));
    EXPECT_TRUE(rest.at<uchar>(cv::Point(ankle)));
    // The carved mask holds no pixel outside the whole one.
    EXPECT_EQ(cv::countNonZero(rest & ~whole), 0);
    // At least a tenth of the figure's pixels must be removed.
    EXPECT_LT(cv::countNonZero(rest), 0.9 * cv::countNonZero(whole));

    // A background point on the plain background next to the figure removes nothing.
    const cv::Rect2d drawn = boxOf(red);
    // 20 pixels right of the figure and 40 below its top; the mask must equal the unprompted one
    // pixel for pixel.
    std::vector<Prompt> beside = { { cv::Point2f(float(drawn.x + drawn.width + 20), float(drawn.y + 40)), 0.0f } };
    beside.insert(beside.end(), box.begin(), box.end());
    EXPECT_EQ(cv::countNonZero(binary(decode(embedding, image.size(), beside)) != whole), 0);
}

// Without any object point or box there is nothing to segment.
TEST_F(DemoSegmentation, NoPromptGivesAnEmptyMask)
{
    const cv::Mat image = demoImage("demo01.jpg");
    const std::vector<float> embedding = encode(image);
    float score = -1;
    double largest = 0;
    // Only a padding point: every logit negative and a score of 0.
    const cv::Mat padding = decode(embedding, image.size(), { { {}, -1.0f } }, {}, nullptr, &score);
    cv::minMaxLoc(padding, nullptr, &largest);
    EXPECT_LT(largest, 0.0);
    EXPECT_EQ(score, 0.0f);
    // Only a background point: still every logit negative.
    const cv::Mat onlyBackground = decode(embedding, image.size(), { { cv::Point2f(600, 400), 0.0f } });
    cv::minMaxLoc(onlyBackground, nullptr, &largest);
    EXPECT_LT(largest, 0.0);
}

// --- The demo models through the program's own classes -----------------------

// The auto-annotation road on the demo image: the detector loaded from the
// shipped meta finds the figures, post-processing keeps one annotation each with
// all 17 keypoints, and the decoder, prompted with each annotation's box, returns
// the figure's outline, whose box is the figure's box.
TEST_F(DemoSegmentation, AutoAnnotationRoadThroughTheProgramsClasses)
{
    Detector detector;
    detector.loadFromMeta((detectorDir / "CocoPersonKeypointDetection.meta.json").string());
    ASSERT_TRUE(detector.isReady());
    // The standard decoding is the row layout checked in MetaNamesTheModelAndItsRowLayout.
    EXPECT_EQ(detector.decoding(), DetectorDecoding::Standard);
    SamEncoder encoder;
    encoder.load((segmentationDir / "encoder.onnx").string());
    SamDecoder decoder;
    decoder.load((segmentationDir / "decoder.onnx").string());

    const nlohmann::json& scene = scenes()["demo01.jpg"];
    const cv::Mat image = demoImage("demo01.jpg");
    ASSERT_FALSE(image.empty());
    const AnnotationList annotations = postprocessDetections(detector.detect(image, 0.5f, 0.25f), 0.5f);
    const ImageEmbedding embedding = encoder.encode(image);
    // 256 x 64 x 64 = 1048576 floats, flattened.
    EXPECT_EQ(embedding.size(), size_t(256 * 64 * 64));

    size_t figures = 0;
    for (const auto& object : scene["objects"]) {
        if (object["kind"] != "figure")
            continue;
        ++figures;
        const cv::Rect2d drawn = boxOf(object);
        SCOPED_TRACE("figure at x " + std::to_string(drawn.x));
        // Annotation boxes hold centre and size as fractions of the image; multiplying by columns
        // or rows gives pixels.
        const auto found = std::find_if(annotations.begin(), annotations.end(), [&](const Annotation& a) {
            return std::abs(a.rect.x_c * image.cols - (drawn.x + drawn.width / 2)) < 4
                && std::abs(a.rect.y_c * image.rows - (drawn.y + drawn.height / 2)) < 4;
        });
        ASSERT_NE(found, annotations.end());
        ASSERT_EQ(found->classes.size(), 1u);
        EXPECT_EQ(found->classes.begin()->name, "person");
        EXPECT_EQ(found->classes.begin()->keypoints.size(), 17u);

        const BoundingBox& box = found->rect;
        SamPrompt prompt;
        // Turns the fractional centre and size into a pixel corner and size: x_c 0.5, width 0.1 on
        // 640 columns gives x 288 and width 64.
        prompt.boxes.emplace_back(float((box.x_c - box.width / 2) * image.cols),
            float((box.y_c - box.height / 2) * image.rows), float(box.width * image.cols),
            float(box.height * image.rows));
        cv::Mat mask;
        // Threshold 0.5; the mask is returned at the image size, as asserted below.
        const std::vector<Contour> contours = decoder.decode(image.size(), embedding, prompt, 0.5f, &mask);
        ASSERT_FALSE(contours.empty());
        const BoundingBox fitted = contoursBoundingBox(contours);
        // The outline's box must sit within 4 pixels of the drawn centre and 6 pixels of its size.
        EXPECT_NEAR(fitted.x_c * image.cols, drawn.x + drawn.width / 2, 4);
        EXPECT_NEAR(fitted.y_c * image.rows, drawn.y + drawn.height / 2, 4);
        EXPECT_NEAR(fitted.width * image.cols, drawn.width, 6);
        EXPECT_NEAR(fitted.height * image.rows, drawn.height, 6);
        ASSERT_EQ(mask.size(), image.size());
        EXPECT_GT(iou(binary(mask), objectPixels(image, object)), 0.9);
    }
    // One annotation per figure and none for the other objects.
    EXPECT_EQ(annotations.size(), figures);
}

// The example keypoint meta names the demo detector, so it loads as one too.
TEST(DemoDetector, KeypointExampleMetaLoadsTheDemoDetector)
{
    Detector detector;
    // A meta from the config examples, not the detector's own folder, must still load the 640 x
    // 640 model with 17 keypoint names.
    detector.loadFromMeta((lumitagData / "Configs/Meta/coco.keypoint.meta.json").string());
    EXPECT_TRUE(detector.isReady());
    EXPECT_EQ(detector.inputWidth, 640);
    EXPECT_EQ(detector.inputHeight, 640);
    ASSERT_EQ(detector.meta.Classes.size(), 1u);
    EXPECT_EQ(detector.meta.Classes[0].Keypoints.Names.size(), 17u);
}

} // namespace
