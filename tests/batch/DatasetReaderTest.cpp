// The demo images, annotated by the demo models, exported in every format and
// task and checked by a small reader written from the formats' public
// descriptions (not from our writers): ids resolve, boxes lie inside their
// images and hold their outlines and keypoints, areas are positive,
// num_keypoints counts the visible keypoints, data.yaml names existing folders.
#include "batch/DatasetFixtures.h"

#include "batch/BatchAnnotator.h"
#include "batch/DatasetExport.h"

#include <nlohmann/json.hpp>

#include <QDirIterator>
#include <QRegularExpression>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

// LUMITAG_SOURCE_DIR is fixed at build time, so the demo data is read from the source tree.
const QString demoData = QStringLiteral(LUMITAG_SOURCE_DIR "/data/Lumitag");

// The three demo images, copied to a scratch folder and annotated there by
// the demo detector and segment-anything pair, as lumitag annotate would.
class AnnotatedDemo {
public:
    AnnotatedDemo()
    {
        // The images are copied to scratch so the annotation files written beside them never land
        // in the source tree.
        for (const char* name : { "demo01.jpg", "demo02.jpg", "demo03.jpg" }) {
            const QString target = folder.path("demo/" + QString(name));
            QDir().mkpath(QFileInfo(target).absolutePath());
            // The folder is new for each AnnotatedDemo, so the targets never exist beforehand.
            EXPECT_TRUE(QFile::copy(demoData + "/DemoImages/PersonKeypointDetection/" + name, target));
            images << target;
        }
        BatchModels models;
        const auto failure
            = loadBatchModels(models, metaPath(), demoData + "/DNN-Models/QuickSegmentation/encoder.onnx",
                demoData + "/DNN-Models/QuickSegmentation/decoder.onnx");
        EXPECT_TRUE(failure.ok()) << failure.error().toStdString();
        BatchAnnotator annotator(models, BatchRunSettings());
        // The stop callback always answers false, so every image is processed.
        const BatchSummary summary = annotator.run(images, [] { return false; }, {});
        EXPECT_EQ(summary.annotated, 3);
        // More annotations than images, so the exports hold more than one object per image on
        // average.
        EXPECT_GT(summary.annotationsWritten, 3);
    }

    static QString metaPath()
    {
        return demoData + "/DNN-Models/PersonKeypointDetection/CocoPersonKeypointDetection.meta.json";
    }

    DatasetFolder folder;
    QStringList images;
};

// A missing file yields an empty string and then fails in the callers' parsing or checks.
std::string readText(const QString& path)
{
    std::ifstream in(path.toStdString());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

cv::Size decodedSize(const QString& path)
{
    // An unreadable image gives an empty size, which callers check for.
    const cv::Mat image = cv::imread(path.toStdString(), cv::IMREAD_COLOR);
    return image.size();
}

// "A lies in [lo, hi]" with room for the six-decimal rounding of the files.
bool within(double value, double lo, double hi, double slack)
{
    // Slack widens both ends: within(1.0000005, 0, 1, 1e-6) holds, within(1.00001, 0, 1, 1e-6)
    // does not.
    return value >= lo - slack && value <= hi + slack;
}

// A YOLO dataset: data.yaml ("key: value" lines; names as "  id: name"
// lines), images/<split>/ beside labels/<split>/ with one .txt per image and
// one object per line: "class cx cy w h" (detect), "class x1 y1 ..." (segment)
// or "class cx cy w h" + K "x y v" (pose), everything normalised to 0..1.
void checkYolo(const QString& root, DatasetTask task, int* objectCount)
{
    const std::string yaml = readText(root + "/data.yaml");
    std::map<std::string, std::string> keys;
    std::vector<std::string> names;
    std::istringstream lines(yaml);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        const auto colon = line.find(':');
        ASSERT_NE(colon, std::string::npos) << line;
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        // Surrounding double quotes are stripped by dropping the first and last characters.
        if (value.size() >= 2 && value.front() == '"')
            value = value.substr(1, value.size() - 2);
        if (line[0] == ' ') {
            EXPECT_EQ(std::stoi(line.substr(0, colon)), static_cast<int>(names.size()));
            names.push_back(value);
        } else {
            keys[line.substr(0, colon)] = value;
        }
    }
    // No root folder: trainers take the file's own folder, so the dataset can move.
    ASSERT_FALSE(keys.count("path")) << keys["path"];
    ASSERT_FALSE(names.empty());
    // Each split value is a folder path relative to the file's own folder and must exist there.
    for (const char* split : { "train", "val" }) {
        ASSERT_TRUE(keys.count(split)) << split;
        EXPECT_TRUE(QFileInfo(root + "/" + QString::fromStdString(keys[split])).isDir()) << keys[split];
    }
    if (keys.count("test")) {
        EXPECT_TRUE(QFileInfo(root + "/" + QString::fromStdString(keys["test"])).isDir());
    }
    int keypointCount = 0;
    if (task == DatasetTask::Pose) {
        // kpt_shape must read exactly "[K, 3]", three values per keypoint.
        const QRegularExpressionMatch shape
            = QRegularExpression("^\\[(\\d+), 3\\]$").match(QString::fromStdString(keys["kpt_shape"]));
        ASSERT_TRUE(shape.hasMatch()) << keys["kpt_shape"];
        keypointCount = shape.captured(1).toInt();
        EXPECT_GT(keypointCount, 0);
        // flip_idx must undo itself: if flip[1] is 2, flip[2] must be 1, so mirroring twice
        // returns every keypoint to its own index.
        const QStringList flip = QString::fromStdString(keys["flip_idx"]).remove('[').remove(']').split(", ");
        ASSERT_EQ(flip.size(), keypointCount);
        for (int j = 0; j < keypointCount; ++j)
            EXPECT_EQ(flip[flip[j].toInt()].toInt(), j) << "flip_idx is not its own inverse at " << j;
    } else {
        EXPECT_FALSE(keys.count("kpt_shape"));
    }

    QDirIterator it(root + "/images", QDir::Files, QDirIterator::Subdirectories);
    int imageCount = 0;
    while (it.hasNext()) {
        const QString image = it.next();
        ++imageCount;
        EXPECT_FALSE(decodedSize(image).empty()) << image.toStdString();
        QString label = image;
        label.replace(root + "/images/", root + "/labels/");
        // completeBaseName keeps inner dots, so "a.b.jpg" maps to "a.b.txt".
        label = QFileInfo(label).path() + "/" + QFileInfo(label).completeBaseName() + ".txt";
        ASSERT_TRUE(QFileInfo(label).isFile()) << label.toStdString();
        std::istringstream rows(readText(label));
        for (std::string row; std::getline(rows, row);) {
            SCOPED_TRACE(label.toStdString() + ": " + row);
            std::istringstream fields(row);
            int classId = -1;
            fields >> classId;
            EXPECT_GE(classId, 0);
            EXPECT_LT(classId, static_cast<int>(names.size()));
            std::vector<double> v;
            for (double x; fields >> x;)
                v.push_back(x);
            // Reaching the end of the row shows that nothing non-numeric follows the numbers.
            EXPECT_TRUE(fields.eof());
            ++*objectCount;
            for (const double x : v)
                EXPECT_TRUE(within(x, 0.0, task == DatasetTask::Pose ? 2.0 : 1.0, 0.0));
            if (task == DatasetTask::Segment) {
                // A polygon needs at least three x,y pairs.
                EXPECT_GE(v.size(), 6u);
                EXPECT_EQ(v.size() % 2, 0u);
                continue;
            }
            // Detect rows have keypointCount 0, so exactly four numbers; pose rows add three per
            // keypoint.
            ASSERT_EQ(v.size(), 4u + 3u * keypointCount);
            // Box edges come from the centre and size: cx 0.5 with w 0.2 gives 0.4 to 0.6.
            const double left = v[0] - v[2] / 2, right = v[0] + v[2] / 2;
            const double top = v[1] - v[3] / 2, bottom = v[1] + v[3] / 2;
            EXPECT_GT(v[2], 0.0);
            EXPECT_GT(v[3], 0.0);
            EXPECT_TRUE(within(left, 0, 1, 1e-6) && within(right, 0, 1, 1e-6) && within(top, 0, 1, 1e-6)
                && within(bottom, 0, 1, 1e-6));
            for (int j = 0; j < keypointCount; ++j) {
                const double x = v[4 + 3 * j], y = v[5 + 3 * j], visibility = v[6 + 3 * j];
                // Only 0 and 2 are written; a hidden keypoint must be stored as (0, 0).
                EXPECT_TRUE(visibility == 0 || visibility == 2);
                if (visibility == 0)
                    EXPECT_TRUE(x == 0 && y == 0);
                else
                    EXPECT_TRUE(within(x, left, right, 2e-6) && within(y, top, bottom, 2e-6)) << "keypoint " << j;
            }
        }
    }
    // All three demo images must appear across the splits.
    EXPECT_EQ(imageCount, 3);
}

// A COCO file: "images" (id, file_name, width, height), "annotations" (id,
// image_id, category_id, bbox [x, y, w, h] in pixels, area, iscrowd,
// segmentation polygons, keypoints [x, y, v] * K and num_keypoints),
// "categories" (id, name, and for keypoints the names and a 1-based
// skeleton).
void checkCoco(const QString& root, const QString& file, DatasetTask task, int* objectCount)
{
    const nlohmann::json coco = nlohmann::json::parse(readText(file));
    // The split is the text after the last underscore: "person_keypoints_train" gives "train".
    const QString split = QFileInfo(file).completeBaseName().section('_', -1);
    std::map<long long, cv::Size> images;
    for (const auto& image : coco.at("images")) {
        const long long id = image.at("id").get<long long>();
        const QString path
            = root + "/images/" + split + "/" + QString::fromStdString(image.at("file_name").get<std::string>());
        const cv::Size size = decodedSize(path);
        // The declared width and height must match the decoded image.
        EXPECT_EQ(size, cv::Size(image.at("width").get<int>(), image.at("height").get<int>())) << path.toStdString();
        EXPECT_TRUE(images.emplace(id, size).second) << "image id " << id << " twice";
    }
    std::map<long long, std::size_t> categories; // id -> keypoint count
    for (const auto& category : coco.at("categories")) {
        EXPECT_FALSE(category.at("name").get<std::string>().empty());
        std::size_t keypoints = 0;
        if (task == DatasetTask::Pose) {
            keypoints = category.at("keypoints").size();
            for (const auto& edge : category.at("skeleton")) {
                ASSERT_EQ(edge.size(), 2u);
                for (const auto& end : edge)
                    EXPECT_TRUE(end.get<int>() >= 1 && end.get<std::size_t>() <= keypoints);
            }
        }
        EXPECT_TRUE(categories.emplace(category.at("id").get<long long>(), keypoints).second);
    }
    std::set<long long> ids;
    for (const auto& a : coco.at("annotations")) {
        SCOPED_TRACE(a.dump());
        ++*objectCount;
        EXPECT_TRUE(ids.insert(a.at("id").get<long long>()).second);
        ASSERT_TRUE(images.count(a.at("image_id").get<long long>()));
        ASSERT_TRUE(categories.count(a.at("category_id").get<long long>()));
        // The image's decoded size bounds the box.
        const cv::Size size = images[a.at("image_id").get<long long>()];
        const auto bbox = a.at("bbox").get<std::vector<double>>();
        ASSERT_EQ(bbox.size(), 4u);
        const double slack = 1e-3; // pixels
        EXPECT_GT(bbox[2], 0.0);
        EXPECT_GT(bbox[3], 0.0);
        EXPECT_TRUE(within(bbox[0], 0, size.width, slack) && within(bbox[0] + bbox[2], 0, size.width, slack));
        EXPECT_TRUE(within(bbox[1], 0, size.height, slack) && within(bbox[1] + bbox[3], 0, size.height, slack));
        EXPECT_GT(a.at("area").get<double>(), 0.0);
        // Exports never mark a region as crowd.
        EXPECT_EQ(a.at("iscrowd").get<int>(), 0);
        for (const auto& polygon : a.at("segmentation")) {
            const auto points = polygon.get<std::vector<double>>();
            EXPECT_GE(points.size(), 6u);
            EXPECT_EQ(points.size() % 2, 0u);
            // Every outline point must lie inside the annotation's own box.
            for (std::size_t i = 0; i + 1 < points.size(); i += 2)
                EXPECT_TRUE(within(points[i], bbox[0], bbox[0] + bbox[2], slack)
                    && within(points[i + 1], bbox[1], bbox[1] + bbox[3], slack));
        }
        if (task == DatasetTask::Segment) {
            EXPECT_FALSE(a.at("segmentation").empty());
        }
        if (task != DatasetTask::Pose) {
            EXPECT_FALSE(a.contains("keypoints"));
            continue;
        }
        const auto keypoints = a.at("keypoints").get<std::vector<double>>();
        // Three values per keypoint of the annotation's category.
        EXPECT_EQ(keypoints.size(), 3 * categories[a.at("category_id").get<long long>()]);
        int visible = 0;
        for (std::size_t i = 0; i + 2 < keypoints.size(); i += 3) {
            if (keypoints[i + 2] > 0) {
                ++visible;
                EXPECT_TRUE(within(keypoints[i], bbox[0], bbox[0] + bbox[2], slack)
                    && within(keypoints[i + 1], bbox[1], bbox[1] + bbox[3], slack));
            }
        }
        // Only keypoints with visibility above zero count towards num_keypoints.
        EXPECT_EQ(a.at("num_keypoints").get<int>(), visible);
    }
}

TEST(DatasetReader, DemoDataInEveryFormatAndTaskReadsBack)
{
    // The demo is annotated once and reused for all six exports.
    AnnotatedDemo demo;
    for (const DatasetFormat format : { DatasetFormat::Yolo, DatasetFormat::Coco }) {
        for (const DatasetTask task : { DatasetTask::Detect, DatasetTask::Segment, DatasetTask::Pose }) {
            SCOPED_TRACE((datasetFormatName(format) + " " + datasetTaskName(task)).toStdString());
            DatasetExportOptions options;
            options.format = format;
            options.task = task;
            // Each format and task writes into its own folder, so the exports cannot mix.
            options.outDir = demo.folder.path("out/" + datasetFormatName(format) + "-" + datasetTaskName(task));
            options.metaPath = AnnotatedDemo::metaPath();
            options.paths = QStringList { demo.folder.path("demo") };
            options.split.train = 34;
            options.split.val = 33;
            options.split.test = 33;
            const DatasetExportReport report = exportDataset(options);
            ASSERT_TRUE(report.ok) << report.error.toStdString() << report.errors.join("\n").toStdString();
            // The demo meta file defines a single class, person, with id 0.
            EXPECT_EQ(report.classIds, QStringList { "0 person" });
            int objects = 0;
            if (format == DatasetFormat::Yolo) {
                checkYolo(options.outDir, task, &objects);
            } else {
                const QStringList files = QDir(options.outDir + "/annotations").entryList({ "*.json" }, QDir::Files);
                // One file for each of train, val and test.
                EXPECT_EQ(files.size(), 3);
                for (const QString& file : files) {
                    EXPECT_TRUE(file.startsWith(task == DatasetTask::Pose ? "person_keypoints_" : "instances_"));
                    checkCoco(options.outDir, options.outDir + "/annotations/" + file, task, &objects);
                }
            }
            // The reader's object count must equal the count the exporter reports.
            EXPECT_EQ(objects, report.objects);
            EXPECT_GT(objects, 3);
        }
    }
}

} // namespace
