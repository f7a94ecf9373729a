// The data root shipped in data/: its marker, the demo images and the example
// keypoint meta file, checked against the scene description the generator wrote.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

const std::filesystem::path dataRoot = std::filesystem::path(LUMITAG_SOURCE_DIR) / "data";
const std::filesystem::path demoImageDir = dataRoot / "Lumitag/DemoImages/PersonKeypointDetection";

nlohmann::json readJson(const std::filesystem::path& path)
{
    std::ifstream in(path);
    return nlohmann::json::parse(in);
}

} // namespace

TEST(ShippedData, MarkerAndDemoImagesAreThere)
{
    EXPECT_TRUE(std::filesystem::is_regular_file(dataRoot / "Lumitag.data"));
    const nlohmann::json scenes = readJson(std::filesystem::path(LUMITAG_FIXTURE_DIR) / "demo_scenes.json");
    ASSERT_GE(scenes.size(), 1u);
    ASSERT_TRUE(scenes.contains("demo01.jpg"));
    for (const auto& [name, scene] : scenes.items()) {
        SCOPED_TRACE(name);
        const cv::Mat image = cv::imread((demoImageDir / name).string(), cv::IMREAD_COLOR);
        ASSERT_FALSE(image.empty());
        EXPECT_EQ(image.cols, scene["width"].get<int>());
        EXPECT_EQ(image.rows, scene["height"].get<int>());
    }
}

// Every object is drawn in one uniform colour on a background of almost no
// colour: the middle of a drawn extent of a ball or crate, and a figure's hip
// point, carry the object's colour; a pixel just outside the extent does not.
TEST(ShippedData, DemoObjectsAreUniformlyColouredOnPlainBackground)
{
    const nlohmann::json scenes = readJson(std::filesystem::path(LUMITAG_FIXTURE_DIR) / "demo_scenes.json");
    for (const auto& [name, scene] : scenes.items()) {
        const cv::Mat image = cv::imread((demoImageDir / name).string(), cv::IMREAD_COLOR);
        ASSERT_FALSE(image.empty()) << name;
        for (const auto& object : scene["objects"]) {
            SCOPED_TRACE(name + " " + object["kind"].get<std::string>());
            const auto box = object["box"].get<std::vector<int>>();
            cv::Point inside((box[0] + box[2]) / 2, (box[1] + box[3]) / 2);
            if (object["kind"] == "figure") {
                const auto hip = object["keypoints"][11].get<std::vector<double>>();
                inside = cv::Point(int(hip[0]), int(hip[1]));
            }
            const auto colour = object["colour"].get<std::vector<int>>();
            const cv::Vec3b pixel = image.at<cv::Vec3b>(inside);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(pixel[2 - c], colour[c], 12) << "channel " << c;
            const cv::Vec3b outside = image.at<cv::Vec3b>(cv::Point(box[0] - 8, box[1] + 4));
            const int spread
                = std::max({ outside[0], outside[1], outside[2] }) - std::min({ outside[0], outside[1], outside[2] });
            EXPECT_LT(spread, 30);
        }
    }
}

TEST(ShippedData, KeypointExampleMetaNamesTheCocoSkeleton)
{
    const nlohmann::json meta = readJson(dataRoot / "Lumitag/Configs/Meta/coco.keypoint.meta.json");
    ASSERT_EQ(meta["Classes"].size(), 1u);
    const nlohmann::json& person = meta["Classes"][0];
    EXPECT_EQ(person["Name"], "person");
    const auto names = person["Keypoints"]["Names"].get<std::vector<std::string>>();
    ASSERT_EQ(names.size(), 17u);
    EXPECT_EQ(names.front(), "nose");
    EXPECT_EQ(names.back(), "right_ankle");
    const std::set<std::string> known(names.begin(), names.end());
    EXPECT_EQ(known.size(), 17u);
    const nlohmann::json& connections = person["Keypoints"]["Connections"];
    EXPECT_EQ(connections.size(), 19u);
    for (const auto& pair : connections) {
        ASSERT_EQ(pair.size(), 2u);
        EXPECT_TRUE(known.count(pair[0].get<std::string>())) << pair[0];
        EXPECT_TRUE(known.count(pair[1].get<std::string>())) << pair[1];
    }
    // The example names the demo detector, so it can also be loaded as a detector.
    const std::filesystem::path model = dataRoot / "Lumitag/Configs/Meta" / meta["ModelRelPath"].get<std::string>();
    EXPECT_EQ(model.filename(), "CocoPersonKeypointDetection.onnx");
    EXPECT_TRUE(std::filesystem::is_regular_file(model)) << model;
}
