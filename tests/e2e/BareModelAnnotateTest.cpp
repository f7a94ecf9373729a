// "lumitag annotate" given only a model file as it comes from an exporter
// (candidates along the last axis, names and keypoint shape in its metadata),
// on the shipped demo images: the persons drawn there come back with boxes and
// keypoints, and the classes are remembered in a meta file beside the model.
#include "annotation/AnnotationFile.h"
#include "annotation/ImageFiles.h"
#include "annotation/MetaFile.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fstream>

namespace {

// Demo images shipped in the source tree; demo_scenes.json describes what is drawn in each.
const QString kDemoImages = LUMITAG_SOURCE_DIR "/data/Lumitag/DemoImages/PersonKeypointDetection";

struct Finished {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the executable with no display variables, a platform plugin name that does not exist, and a
// private home and config folder, so no real settings are read or written. After 120 s the process
// is killed and the test fails.
Finished annotate(const QString& home, const QStringList& arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY" })
        environment.remove(name);
    environment.insert("QT_QPA_PLATFORM", "nonexistent");
    environment.insert("HOME", home);
    environment.insert("XDG_CONFIG_HOME", home + "/.config");
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(LUMITAG_EXECUTABLE, QStringList { "annotate" } + arguments);
    Finished result;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "lumitag annotate did not finish";
    }
    // exitCode stays -1 unless the process exited normally.
    if (process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// The fixture maps each image name to its width, height and drawn objects; each object has a kind,
// and figures also have a box.
nlohmann::json scenes()
{
    std::ifstream in(LUMITAG_FIXTURE_DIR "/demo_scenes.json");
    return nlohmann::json::parse(in);
}

} // namespace

TEST(BareModelAnnotate, PoseExportOnTheDemoImagesWritesPersonsWithKeypoints)
{
    QTemporaryDir home(scratchFolderTemplate()), work(scratchFolderTemplate());
    // The model is copied under a new name, so the meta file written beside it is
    // person-pose.meta.json in the scratch folder.
    const QString model = work.path() + "/models/person-pose.onnx";
    ASSERT_TRUE(QDir().mkpath(work.path() + "/models"));
    ASSERT_TRUE(QFile::copy(LUMITAG_FIXTURE_DIR "/models/export_pose_demo.onnx", model));
    const QString images = work.path() + "/images";
    ASSERT_TRUE(QDir().mkpath(images));
    const QStringList names = QDir(kDemoImages).entryList({ "*.jpg" }, QDir::Files, QDir::Name);
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names)
        ASSERT_TRUE(QFile::copy(kDemoImages + "/" + name, images + "/" + name));

    // --no-segment keeps the boxes as detected; --verbose puts the detector's description on
    // standard output.
    const Finished result = annotate(home.path(), { "--detector", model, "--no-segment", "--verbose", images });
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString() << result.out.toStdString();
    // Each candidate has 56 values: 4 box values, 1 class score and 17 keypoint triples of 3, so 4
    // + 1 + 51 = 56, over 6400 candidates.
    EXPECT_TRUE(result.out.contains("Detector: 1 classes; candidates along the last axis without objectness (1 x 56 x "
                                    "6400: box, 1 class score, 17 keypoint triples), letterboxed input"))
        << result.out.toStdString();
    EXPECT_TRUE(result.err.contains("Wrote the detector's classes to")) << result.err.toStdString();
    const DetectorMeta meta = readMetaFile(work.path() + "/models/person-pose.meta.json");
    ASSERT_EQ(meta.Classes.size(), 1u);
    EXPECT_EQ(meta.Classes[0].Name, "person");
    EXPECT_EQ(meta.Classes[0].Keypoints.Names.size(), 17u);
    // The model path is stored relative to the meta file's folder, and both files sit in models/.
    EXPECT_EQ(meta.ModelRelPath, "person-pose.onnx");

    const nlohmann::json drawn = scenes();
    int persons = 0;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const AnnotationFileRead read = readAnnotationFile(annotationFilePath(images + "/" + name));
        ASSERT_TRUE(read.ok);
        const nlohmann::json& scene = drawn.at(name.toStdString());
        const double width = scene.at("width"), height = scene.at("height");
        std::vector<nlohmann::json> figures;
        for (const auto& object : scene.at("objects")) {
            if (object.at("kind") == "figure")
                figures.push_back(object);
        }
        // There is one annotation per drawn figure, so none of the other drawn objects may be
        // reported.
        ASSERT_EQ(read.annotations.size(), figures.size());
        // Every figure is matched by a person whose box is the figure's box
        // within a few pixels: the letterbox was undone.
        for (const auto& figure : figures) {
            const auto& box = figure.at("box"); // left, top, right, bottom in pixels
            // Centres are divided by the image size to match the normalised annotation rectangles,
            // so a tolerance of 8 pixels becomes 8 / width and 8 / height.
            const double cx = (double(box[0]) + double(box[2])) / 2 / width;
            const double cy = (double(box[1]) + double(box[3])) / 2 / height;
            bool matched = false;
            for (const Annotation& a : read.annotations) {
                // An annotation belongs to this figure if its centre lies within 8 pixels on each
                // axis; every such annotation must then also have the figure's size.
                if (std::abs(a.rect.x_c - cx) > 8 / width || std::abs(a.rect.y_c - cy) > 8 / height)
                    continue;
                matched = true;
                EXPECT_NEAR(a.rect.width, (double(box[2]) - double(box[0])) / width, 8 / width);
                EXPECT_NEAR(a.rect.height, (double(box[3]) - double(box[1])) / height, 8 / height);
                ASSERT_EQ(a.classes.size(), 1u);
                EXPECT_EQ(a.classes.front().name, "person");
                // At least 10 of the 17 keypoints must be present.
                EXPECT_GE(a.classes.front().keypoints.size(), 10u);
            }
            EXPECT_TRUE(matched) << figure.dump();
            ++persons;
        }
    }
    // Guards against a scene file with no figures, where the loops would check nothing.
    EXPECT_GT(persons, 0);
}
