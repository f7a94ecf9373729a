// The exporters' models as they come: generated fixtures with the names,
// shapes, element types and metadata of real exports, decoded by the real
// runtime and checked against values computed by hand.
#include "annotation/MetaFile.h"
#include "inference/AutoAnnotation.h"
#include "inference/Detector.h"
#include "inference/InferenceError.h"
#include "inference/Letterbox.h"
#include "inference/ModelLoading.h"
#include "inference/PostProcess.h"

#include "DetectorFixtures.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <opencv2/core.hpp>

namespace {

struct Box {
    float x, y, w, h;
};

struct ExpectedDetection {
    Box box;
    std::string name;
    float conf;
};

void expectDetections(const std::vector<Annotation>& found, const std::vector<ExpectedDetection>& expected)
{
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "detection " << i);
        EXPECT_FLOAT_EQ(found[i].rect.x_c, expected[i].box.x);
        EXPECT_FLOAT_EQ(found[i].rect.y_c, expected[i].box.y);
        EXPECT_FLOAT_EQ(found[i].rect.width, expected[i].box.w);
        EXPECT_FLOAT_EQ(found[i].rect.height, expected[i].box.h);
        EXPECT_EQ(found[i].id, -1);
        ASSERT_EQ(found[i].classes.size(), 1u);
        EXPECT_EQ(found[i].classes.front().name, expected[i].name);
        EXPECT_FLOAT_EQ(found[i].classes.front().conf, expected[i].conf);
    }
}

cv::Mat image(int width, int height)
{
    return cv::Mat(height, width, CV_8UC3, cv::Scalar(30, 60, 90));
}

// A copy of a fixture model in a scratch folder, loaded bare.
struct BareModel {
    QTemporaryDir dir;
    QString path;
    Detector detector;

    explicit BareModel(const std::string& model)
        : path(dir.path() + "/" + QString::fromStdString(model))
    {
        EXPECT_TRUE(copyFixtureModel(model, path));
        const auto loaded = reloadDetector(detector, path);
        EXPECT_TRUE(loaded.ok()) << loaded.error().toStdString();
    }
};

} // namespace

TEST(Letterbox, FitsTheImageCentredAndMapsBack)
{
    struct Case {
        cv::Size image, input;
        cv::Rect content;
    };
    const Case cases[] = {
        { { 1280, 640 }, { 640, 640 }, { 0, 160, 640, 320 } },
        { { 640, 1280 }, { 640, 640 }, { 160, 0, 320, 640 } },
        { { 640, 640 }, { 640, 640 }, { 0, 0, 640, 640 } },
        // An odd padding: the extra pixel goes below.
        { { 1000, 499 }, { 640, 640 }, { 0, 160, 640, 319 } },
        // A side that would round to nothing keeps one pixel.
        { { 2100, 1 }, { 640, 640 }, { 0, 319, 640, 1 } },
        { { 100, 50 }, { 320, 640 }, { 0, 240, 320, 160 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.image << " into " << c.input);
        const InputFrame frame = letterboxFrame(c.image, c.input);
        EXPECT_EQ(frame.content, c.content);
        // The content's corners come back as the image's corners.
        EXPECT_FLOAT_EQ(relativeX(frame, static_cast<float>(c.content.x)), 0.0f);
        EXPECT_FLOAT_EQ(relativeY(frame, static_cast<float>(c.content.y + c.content.height)), 1.0f);
        const cv::Mat drawn = drawIntoFrame(image(c.image.width, c.image.height), frame);
        ASSERT_EQ(drawn.size(), c.input);
        if (c.content.y > 0) {
            EXPECT_EQ(drawn.at<cv::Vec3b>(0, 0), cv::Vec3b(114, 114, 114));
        }
        EXPECT_EQ(drawn.at<cv::Vec3b>(c.content.y, c.content.x), cv::Vec3b(30, 60, 90));
    }
}

TEST(ExportModels, DetectionLetterboxedWithNamesFromTheModel)
{
    BareModel model("export_detect.onnx");
    const Detector& detector = model.detector;
    ASSERT_TRUE(detector.isReady());
    EXPECT_EQ(detector.decoding(), DetectorDecoding::Transposed);
    ASSERT_EQ(detector.meta.Classes.size(), 80u);
    const std::vector<std::string> first = { "person", "bicycle", "it's", "say \"hi\"", "a, b: c", "caf\xc3\xa9",
        "\xe4\xba\xba", "back\\slash", "class8" };
    for (std::size_t k = 0; k < first.size(); ++k)
        EXPECT_EQ(detector.meta.Classes[k].Name, first[k]);
    EXPECT_EQ(detector.meta.Classes[79].Name, "class79");
    EXPECT_TRUE(detector.meta.Classes[0].Keypoints.Names.empty());

    // A wide image lies in rows 160..479 of the 640 x 640 input; the NaN box
    // and the infinite score are dropped, 0.4 is below the threshold.
    expectDetections(detector.detect(image(1280, 640), 0.5f, 0.25f),
        { { { 0.5f, 0.5f, 0.25f, 1.0f }, "person", 0.9f }, { { 0.15625f, 0.125f, 0.0625f, 0.125f }, "it's", 0.6f },
            { { 0.9375f, 0.75f, 0.03125f, 0.0625f }, "class79", 0.55f } });
    // A tall one in columns 160..479: the other two candidates (x 80..120 and
    // 590..610) lie wholly in the padding, outside the image, and are dropped.
    const auto tall = detector.detect(image(640, 1280), 0.5f, 0.25f);
    ASSERT_EQ(tall.size(), 1u);
    expectDetections({ tall[0] }, { { { 0.5f, 0.5f, 0.5f, 0.5f }, "person", 0.9f } });
    EXPECT_EQ(detector.detect(image(1280, 640), 0.35f, 0.25f).size(), 4u);

    // The meta file was written beside the model, and it names the model.
    const QString metaPath = metaPathBesideModel(model.path);
    ASSERT_TRUE(QFileInfo(metaPath).isFile());
    const DetectorMeta written = readMetaFile(metaPath);
    EXPECT_EQ(written, detector.meta);
    EXPECT_EQ(written.ModelRelPath, "export_detect.onnx");
}

TEST(ExportModels, AMetaFileBesideTheModelWins)
{
    QTemporaryDir dir;
    const QString model = dir.path() + "/export_detect.onnx";
    ASSERT_TRUE(copyFixtureModel("export_detect.onnx", model));
    DetectorMeta meta;
    meta.ModelRelPath = "export_detect.onnx";
    for (int k = 0; k < 80; ++k)
        meta.Classes.push_back({ "mine" + std::to_string(k), {} });
    ASSERT_TRUE(writeMetaFile(dir.path() + "/export_detect.meta.json", meta));
    Detector detector;
    const auto loaded = reloadDetector(detector, model);
    ASSERT_TRUE(loaded.ok());
    EXPECT_TRUE(loaded.value().isEmpty());
    EXPECT_EQ(detector.meta.Classes[0].Name, "mine0");
    const auto found = detector.detect(image(640, 640), 0.5f, 0.25f);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].classes.front().name, "mine0");
}

TEST(ExportModels, MissingOrMalformedMetadataNamesClassesByNumber)
{
    for (const char* file : { "export_detect_no_metadata.onnx", "export_detect_broken_metadata.onnx" }) {
        SCOPED_TRACE(file);
        BareModel model(file);
        ASSERT_TRUE(model.detector.isReady());
        ASSERT_EQ(model.detector.meta.Classes.size(), 80u);
        EXPECT_EQ(model.detector.meta.Classes[2].Name, "2");
        expectDetections(model.detector.detect(image(640, 640), 0.58f, 0.25f),
            { { { 0.5f, 0.5f, 0.25f, 0.5f }, "0", 0.9f },
                { { 100 / 640.0f, 200 / 640.0f, 40 / 640.0f, 40 / 640.0f }, "2", 0.6f } });
    }
    // Without metadata the input is still letterboxed: the candidates are
    // along the last axis, which only the exporters write.
    BareModel plain("export_detect_no_metadata.onnx");
    EXPECT_TRUE(plain.detector.layout.letterbox);
}

TEST(ExportModels, PoseKeypointsWithTheirScores)
{
    BareModel model("export_pose.onnx");
    const Detector& detector = model.detector;
    ASSERT_EQ(detector.decoding(), DetectorDecoding::Transposed);
    ASSERT_EQ(detector.meta.Classes.size(), 1u);
    const KeypointSchema& schema = detector.meta.Classes[0].Keypoints;
    EXPECT_EQ(schema.Names, personKeypointNames());
    EXPECT_EQ(schema.Connections, personSkeleton());
    EXPECT_EQ(schema.Connections.size(), 19u);

    const auto found = detector.detect(image(1280, 640), 0.5f, 0.25f);
    expectDetections(found, { { { 0.5f, 0.5f, 0.3125f, 1.25f }, "person", 0.8f } });
    // The left eye's 0.2 is below the keypoint threshold; the zero triples too.
    const KeypointSet& keypoints = found.at(0).classes.front().keypoints;
    ASSERT_EQ(keypoints.size(), 1u);
    EXPECT_EQ(keypoints[0].key, "nose");
    EXPECT_FLOAT_EQ(keypoints[0].conf, 0.9f);
    EXPECT_FLOAT_EQ(keypoints[0].x, 300 / 640.0f);
    EXPECT_FLOAT_EQ(keypoints[0].y, 40 / 320.0f);
    EXPECT_EQ(detector.detect(image(1280, 640), 0.5f, 0.1f).at(0).classes.front().keypoints.size(), 2u);
}

TEST(ExportModels, KeypointNamesOtherThanThePersonLayout)
{
    ExportMetadata exported;
    exported.names = std::vector<std::string> { "hand" };
    exported.keypointCount = 3;
    exported.keypointValues = 2;
    const DetectorMeta meta = metaFromExport(exported, 0, "m.onnx");
    ASSERT_EQ(meta.Classes.size(), 1u);
    EXPECT_EQ(meta.Classes[0].Keypoints.Names, (std::vector<std::string> { "kp0", "kp1", "kp2" }));
    EXPECT_TRUE(meta.Classes[0].Keypoints.Connections.empty());
    EXPECT_EQ(meta.ModelRelPath, "m.onnx");
    EXPECT_EQ(metaFromExport(ExportMetadata {}, 2, "m.onnx").Classes[1].Name, "1");
}

TEST(ExportModels, SegmentationOutlinesMapBackThroughTheLetterbox)
{
    for (const char* file : { "export_segment.onnx", "export_segment_f16.onnx", "export_final_segment.onnx" }) {
        SCOPED_TRACE(file);
        BareModel model(file);
        EXPECT_EQ(model.detector.decoding(),
            std::string(file) == "export_final_segment.onnx" ? DetectorDecoding::NmsFree
                                                             : DetectorDecoding::Transposed);
        EXPECT_EQ(model.detector.layout.prototypeCount, 32);
        // The second candidate nearly repeats the first and is suppressed; the
        // final rows hold only the one.
        const auto found = model.detector.detect(image(1280, 640), 0.5f, 0.25f);
        expectDetections(found, { { { 0.5f, 0.5f, 0.5f, 0.5f }, "person", 0.9f } });
        // Prototype cells x 60..99, y 70..89 of 160 x 160; the image covers
        // rows 40..119, so the outline is pixels 480..799 x 240..399 of 1280 x 640.
        ASSERT_EQ(found[0].contours.size(), 1u);
        float minX = 1, maxX = 0, minY = 1, maxY = 0;
        for (const ContourPoint& p : found[0].contours[0]) {
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
        EXPECT_NEAR(minX, 480 / 1280.0f, 2.0f / 1280);
        EXPECT_NEAR(maxX, 799 / 1280.0f, 2.0f / 1280);
        EXPECT_NEAR(minY, 240 / 640.0f, 2.0f / 640);
        EXPECT_NEAR(maxY, 399 / 640.0f, 2.0f / 640);
    }
}

TEST(ExportModels, FinalRowsOfAnyClassWithoutSuppression)
{
    BareModel model("export_final_detect.onnx");
    ASSERT_EQ(model.detector.decoding(), DetectorDecoding::NmsFree);
    // Class 80 and class 1.5 are no classes; the NaN corner drops its row.
    expectDetections(model.detector.detect(image(1280, 640), 0.5f, 0.25f),
        { { { 0.5f, 0.5f, 0.25f, 1.0f }, "person", 0.9f },
            { { 0.1875f, 0.1875f, 0.0625f, 0.125f }, "class79", 0.7f } });

    BareModel pose("export_final_pose.onnx");
    ASSERT_EQ(pose.detector.decoding(), DetectorDecoding::NmsFree);
    const auto found = pose.detector.detect(image(1280, 640), 0.5f, 0.25f);
    expectDetections(found, { { { 0.5f, 0.5f, 0.3125f, 1.25f }, "person", 0.8f } });
    const KeypointSet& keypoints = found.at(0).classes.front().keypoints;
    ASSERT_EQ(keypoints.size(), 1u);
    EXPECT_EQ(keypoints[0].key, "nose");
    EXPECT_FLOAT_EQ(keypoints[0].x, 300 / 640.0f);
    EXPECT_FLOAT_EQ(keypoints[0].y, 40 / 320.0f);
}

TEST(ExportModels, AModelThatFitsNoLayoutIsRefusedAtLoadAndTheOldOneStays)
{
    MetaFolder folder;
    Detector detector;
    const std::string good = folder.write("export_pose.onnx", { metaClass("person", personKeypointNames()) }, "good");
    ASSERT_TRUE(reloadDetector(detector, QString::fromStdString(good)).ok());
    ASSERT_EQ(detector.decoding(), DetectorDecoding::Transposed);

    // The 80-class export described as 79 classes: it would decode as garbage.
    std::vector<nlohmann::json> classes;
    for (int k = 0; k < 79; ++k)
        classes.push_back(metaClass("c" + std::to_string(k)));
    const std::string wrong = folder.write("export_detect.onnx", classes, "wrong");
    const auto failure = reloadDetector(detector, QString::fromStdString(wrong));
    ASSERT_FALSE(failure.ok());
    EXPECT_TRUE(failure.error().contains("\"output0\" 1 x 84 x 8400")) << failure.error().toStdString();
    EXPECT_TRUE(failure.error().contains("fit none of the layouts")) << failure.error().toStdString();
    EXPECT_TRUE(detector.isReady());
    EXPECT_EQ(detector.meta.Classes.size(), 1u);
    EXPECT_EQ(detector.decoding(), DetectorDecoding::Transposed);
}

// RT-DETR: the image stretched to the square input, centre and size as
// fractions of it, the best class score; no suppression after the model's.
TEST(ExportModels, RtDetrRowsReadStretchedAndNotSuppressedAgain)
{
    BareModel model("export_rtdetr.onnx");
    const Detector& detector = model.detector;
    ASSERT_EQ(detector.decoding(), DetectorDecoding::RtDetr);
    EXPECT_FALSE(detector.layout.letterbox);
    ASSERT_EQ(detector.meta.Classes.size(), 80u);
    // The row without width and the one right of the image are dropped; 0.4 is below the threshold.
    const std::vector<ExpectedDetection> expected = { { { 0.5f, 0.5f, 0.25f, 0.5f }, "person", 0.9f },
        { { 0.5f, 0.5f, 0.25f, 0.46875f }, "person", 0.8f }, { { 0.25f, 0.125f, 0.0625f, 0.125f }, "class79", 0.7f } };
    expectDetections(detector.detect(image(1280, 640), 0.5f, 0.25f), expected);

    // The two persons overlap by 0.94; the model kept both, and so does the
    // auto-annotation at the default overlap of 50 %.
    AutoAnnotationSettings settings;
    settings.segment = false;
    SamEncoder encoder;
    SamDecoder decoder;
    ImageEmbedding embedding;
    const AnnotationList found = autoAnnotate(image(1280, 640), settings, detector, encoder, decoder, embedding);
    EXPECT_EQ(found.size(), 3u);
    EXPECT_EQ(postprocessDetections(detector.detect(image(1280, 640), 0.5f, 0.25f), 0.5f).size(), 2u);
}

// Two classes: RT-DETR rows and final rows are both 1 x 300 x 6. The
// description tells; without it the values of each run do.
TEST(ExportModels, TwoClassRowsToldApartByMetadataOrValues)
{
    // cat 0.9 and dog 0.8 as RT-DETR reads them from the stretched image: the
    // dog's centre at a quarter of the height (letterboxed, it would be 0).
    const std::vector<ExpectedDetection> rtDetr
        = { { { 0.5f, 0.5f, 0.25f, 0.5f }, "cat", 0.9f }, { { 0.25f, 0.25f, 0.125f, 0.125f }, "dog", 0.8f } };
    const std::vector<ExpectedDetection> finalRows
        = { { { 0.5f, 0.5f, 0.25f, 1.0f }, "cat", 0.9f }, { { 0.1875f, 0.1875f, 0.0625f, 0.125f }, "dog", 0.7f } };
    struct Case {
        const char* model;
        DetectorDecoding decoding;
        const std::vector<ExpectedDetection>& expected;
    };
    const Case cases[] = {
        { "export_rtdetr_two.onnx", DetectorDecoding::RtDetr, rtDetr },
        { "export_two_rows_rtdetr.onnx", DetectorDecoding::FinalRowsOrRtDetr, rtDetr },
        { "export_two_rows_final.onnx", DetectorDecoding::FinalRowsOrRtDetr, finalRows },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        BareModel model(c.model);
        ASSERT_EQ(model.detector.decoding(), c.decoding);
        // The names come as a list literal.
        ASSERT_EQ(model.detector.meta.Classes.size(), 2u);
        EXPECT_EQ(model.detector.meta.Classes[1].Name, "dog");
        expectDetections(model.detector.detect(image(1280, 640), 0.5f, 0.25f), c.expected);
    }

    // Rows that are neither (class 7 of two, a score of 7) are refused with the shape.
    BareModel neither("export_two_rows_neither.onnx");
    try {
        (void)neither.detector.detect(image(1280, 640), 0.5f, 0.25f);
        ADD_FAILURE() << "rows that are neither were read";
    } catch (const InferenceError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("\"output0\" 1 x 300 x 6"), std::string::npos) << message;
        EXPECT_NE(message.find("read neither as final detections"), std::string::npos) << message;
    }
}

// Final rows the model kept at an overlap of 0.74 both stay; rows without
// width, with a negative height, or wholly in the letterbox's padding are
// dropped before anything is written.
TEST(ExportModels, FinalRowsAreNotSuppressedAgainAndBoxesWithoutAreaAreDropped)
{
    BareModel model("export_final_overlap.onnx");
    ASSERT_EQ(model.detector.decoding(), DetectorDecoding::NmsFree);
    const std::vector<ExpectedDetection> expected = { { { 0.3125f, 0.4375f, 0.3125f, 0.625f }, "person", 0.9f },
        { { 0.359375f, 0.4375f, 0.3125f, 0.625f }, "person", 0.8f } };
    expectDetections(model.detector.detect(image(1280, 640), 0.5f, 0.25f), expected);
    AutoAnnotationSettings settings;
    settings.segment = false;
    SamEncoder encoder;
    SamDecoder decoder;
    ImageEmbedding embedding;
    const AnnotationList found = autoAnnotate(image(1280, 640), settings, model.detector, encoder, decoder, embedding);
    ASSERT_EQ(found.size(), 2u);
    for (const Annotation& a : found)
        EXPECT_TRUE(hasAreaInImage(a.rect));
}

TEST(ExportModels, OrientedBoxExportsAreRefusedSayingSo)
{
    for (const char* file : { "export_obb.onnx", "export_final_obb.onnx" }) {
        SCOPED_TRACE(file);
        QTemporaryDir dir;
        const QString path = dir.path() + "/" + file;
        ASSERT_TRUE(copyFixtureModel(file, path));
        Detector detector;
        const auto failure = reloadDetector(detector, path);
        ASSERT_FALSE(failure.ok());
        EXPECT_TRUE(failure.error().contains("oriented boxes are not read")) << failure.error().toStdString();
        EXPECT_FALSE(detector.isReady());
    }
}

// The exporter's half option: input and outputs in half precision.
TEST(ExportModels, HalfPrecisionExportsTakeHalfPrecisionInput)
{
    BareModel model("export_detect_half.onnx");
    ASSERT_EQ(model.detector.decoding(), DetectorDecoding::Transposed);
    ASSERT_EQ(model.detector.session.inputTypes().front(), TensorElementType::Float16);
    // The candidate without height is dropped.
    expectDetections(model.detector.detect(image(1280, 640), 0.5f, 0.25f),
        { { { 0.5f, 0.5f, 0.25f, 1.0f }, "person", 0.875f },
            { { 0.15625f, 0.125f, 0.0625f, 0.125f }, "it's", 0.625f } });
}

// YOLOv5 (v7.0) segmentation as exported: rows with objectness in "output0",
// prototypes in "output1", the names in the metadata, the image stretched.
TEST(ExportModels, YoloV5SegmentationAsExported)
{
    BareModel model("yolov5_segment.onnx");
    const Detector& detector = model.detector;
    ASSERT_EQ(detector.decoding(), DetectorDecoding::StandardWithMasks);
    EXPECT_EQ(detector.layout.prototypeOutput, 1);
    EXPECT_EQ(detector.layout.prototypeCount, 32);
    EXPECT_FALSE(detector.layout.letterbox);
    ASSERT_EQ(detector.meta.Classes.size(), 80u);
    // The row without width is dropped.
    const auto found = detector.detect(image(1280, 640), 0.5f, 0.25f);
    expectDetections(found, { { { 0.5f, 0.5f, 0.5f, 0.25f }, "person", 0.9f } });
    // Prototype cells x 60..99, y 70..89 of 160 x 160 cover input pixels
    // 240..399 x 280..359, stretched from 1280 x 640: pixels 480..799 x 280..359.
    ASSERT_EQ(found[0].contours.size(), 1u);
    float minX = 1, maxX = 0, minY = 1, maxY = 0;
    for (const ContourPoint& p : found[0].contours[0]) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    EXPECT_NEAR(minX, 480 / 1280.0f, 2.0f / 1280);
    EXPECT_NEAR(maxX, 799 / 1280.0f, 2.0f / 1280);
    EXPECT_NEAR(minY, 280 / 640.0f, 2.0f / 640);
    EXPECT_NEAR(maxY, 359 / 640.0f, 2.0f / 640);
}
