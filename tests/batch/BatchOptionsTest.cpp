// The batch command line, the settings it falls back on, and the images it
// visits.
#include "batch/BatchOptions.h"
#include "annotation/DataRoot.h"
#include "annotation/SettingsStore.h"
#include "batch/BatchConfiguration.h"
#include "batch/BatchImages.h"

#include "BatchFixtures.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSettings>

namespace {

BatchOptions parse(const QStringList& arguments)
{
    return parseBatchOptions(QStringList { "lumitag annotate" } + arguments);
}

} // namespace

TEST(BatchOptions, ReadsEveryOptionAndKeepsPathsInOrder)
{
    // Paths are mixed among the options on purpose: "b" comes first and "a" last, and both must
    // come back in that order.
    const BatchOptions options = parse({ "b", "--recursive", "--overwrite", "--save-embeddings", "--no-segment",
        "--no-contours", "--detector", "d.meta.json", "--sam-encoder", "e.onnx", "--sam-decoder", "f.onnx",
        "--confidence", "40", "--iou", "0", "--keypoint-confidence", "100", "--data-root", "root", "a" });
    EXPECT_TRUE(options.error.isEmpty()) << options.error.toStdString();
    EXPECT_EQ(options.paths, (QStringList { "b", "a" }));
    EXPECT_TRUE(options.recursive);
    EXPECT_TRUE(options.overwrite);
    EXPECT_TRUE(options.saveEmbeddings);
    EXPECT_FALSE(options.segment);
    EXPECT_FALSE(options.contours);
    EXPECT_EQ(options.detectorMetaPath, "d.meta.json");
    EXPECT_EQ(options.encoderPath, "e.onnx");
    EXPECT_EQ(options.decoderPath, "f.onnx");
    EXPECT_EQ(options.dataRoot, "root");
    EXPECT_EQ(options.confidencePercent, 40);
    // --iou accepts 0, unlike --confidence, whose range starts at 1 according to the error cases
    // below.
    EXPECT_EQ(options.iouPercent, 0);
    EXPECT_EQ(options.keypointPercent, 100);

    // --skip-existing is accepted on its own and leaves overwrite off, which is the same as giving
    // neither option.
    const BatchOptions plain = parse({ "--skip-existing", "x.png" });
    EXPECT_TRUE(plain.error.isEmpty());
    EXPECT_FALSE(plain.overwrite || plain.recursive || plain.saveEmbeddings);
    EXPECT_TRUE(plain.segment && plain.contours);
    // Percentages that are not given read as zero here; batchConfiguration then supplies the
    // stored or default values.
    EXPECT_FALSE(plain.confidencePercent || plain.iouPercent || plain.keypointPercent);
    EXPECT_TRUE(parse({ "--help" }).help);
}

TEST(BatchOptions, WrongCommandLinesSayWhatIsWrong)
{
    struct Case {
        QStringList arguments;
        const char* error; // a part of the message
    };
    // Each entry pairs a command line with a fragment of its error. The cases are: a missing path,
    // two options that exclude each other, out-of-range or non-whole percentages, an empty path,
    // an unknown option, and an option with no value at the end.
    const Case cases[] = {
        { {}, "No image file or folder given" },
        { { "--overwrite", "--skip-existing", "x" }, "exclude each other" },
        { { "--confidence", "0", "x" }, "--confidence takes a whole percentage from 1 to 100" },
        { { "--confidence", "101", "x" }, "from 1 to 100" },
        { { "--iou", "-1", "x" }, "--iou takes a whole percentage from 0 to 100" },
        { { "--keypoint-confidence", "2.5", "x" }, "--keypoint-confidence takes" },
        { { "--detector", "", "x" }, "--detector needs a path" },
        { { "--frobnicate", "x" }, "frobnicate" },
        { { "x", "--confidence" }, "confidence" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const BatchOptions options = parse(c.arguments);
        // Only a fragment is matched, so the wording around it may change without breaking the
        // test.
        EXPECT_TRUE(options.error.contains(c.error)) << options.error.toStdString();
    }
}

// Everything the command line leaves out comes from the editor's settings,
// model paths relative to the data root when none is stored; nothing is
// written to the settings.
TEST(BatchConfiguration, FallsBackOnTheEditorsSettingsAndTheDataRoot)
{
    QTemporaryDir root;
    QFile(root.path() + "/Lumitag.data").open(QIODevice::WriteOnly);
    SettingsStore::setValue("DataRoot", root.path());

    BatchOptions options = parse({ "x" });
    BatchConfiguration c = batchConfiguration(options);
    ASSERT_TRUE(c.error.isEmpty()) << c.error.toStdString();
    // With no paths stored, all three model paths are built under the data root's model folder.
    const QString models = root.path() + "/Lumitag/DNN-Models/";
    EXPECT_EQ(c.detectorMetaPath, models + "PersonKeypointDetection/CocoPersonKeypointDetection.meta.json");
    EXPECT_EQ(c.encoderPath, models + "QuickSegmentation/encoder.onnx");
    EXPECT_EQ(c.decoderPath, models + "QuickSegmentation/decoder.onnx");
    // The defaults 50, 50 and 25 percent come back as fractions.
    EXPECT_EQ(c.annotation.confidenceThreshold, 0.5f);
    EXPECT_EQ(c.annotation.iouThreshold, 0.5f);
    EXPECT_EQ(c.annotation.keypointThreshold, 0.25f);
    EXPECT_TRUE(c.annotation.detect && c.annotation.segment);
    // Both keys still being empty shows that batchConfiguration reads the settings but wrote
    // nothing back.
    EXPECT_TRUE(SettingsStore::value("DefaultDetectorMetaFilePath").toString().isEmpty());
    EXPECT_TRUE(SettingsStore::value("LumitagWidget/spinBox_Proc_IoUThresh").toString().isEmpty());

    // Stored values, out-of-range ones brought into the control's range.
    SettingsStore::setValue("DefaultDetectorMetaFilePath", "/stored/d.meta.json");
    SettingsStore::setValue("DefaultSamEncoderFilePath", "/stored/e.onnx");
    // The stored 33 becomes 0.33.
    SettingsStore::setValue("LumitagWidget/spinBox_Proc_ObjectDetectionThresh", 33);
    // A stored 250 is brought into range as 100, which gives 1.0.
    SettingsStore::setValue("LumitagWidget/spinBox_Proc_IoUThresh", 250);
    // A value that is not a number falls back to the default of 25, which gives 0.25.
    SettingsStore::setValue("LumitagWidget/spinBox_Proc_KeypointPairDetectionThresh", "not a number");
    c = batchConfiguration(options);
    EXPECT_EQ(c.detectorMetaPath, "/stored/d.meta.json");
    EXPECT_EQ(c.encoderPath, "/stored/e.onnx");
    // No decoder path is stored, so this one alone still comes from the data root.
    EXPECT_EQ(c.decoderPath, models + "QuickSegmentation/decoder.onnx");
    EXPECT_EQ(c.annotation.confidenceThreshold, 33.0f / 100.0f);
    EXPECT_EQ(c.annotation.iouThreshold, 1.0f);
    EXPECT_EQ(c.annotation.keypointThreshold, 0.25f);

    // The command line wins; without segmentation no segment-anything model is needed.
    options = parse({ "--detector", "d2", "--confidence", "70", "--iou", "10", "--keypoint-confidence", "90",
        "--no-segment", "x" });
    // Here the command line gives 70, 10 and 90, which become 0.7, 0.1 and 0.9 and override the
    // stored 33 and 250.
    c = batchConfiguration(options);
    EXPECT_EQ(c.detectorMetaPath, "d2");
    EXPECT_TRUE(c.encoderPath.isEmpty() && c.decoderPath.isEmpty());
    EXPECT_FALSE(c.annotation.segment);
    EXPECT_EQ(c.annotation.confidenceThreshold, 0.7f);
    EXPECT_EQ(c.annotation.iouThreshold, 0.1f);
    EXPECT_EQ(c.annotation.keypointThreshold, 0.9f);

    // Saving embeddings needs the encoder even without segmentation.
    c = batchConfiguration(parse({ "--no-segment", "--save-embeddings", "x" }));
    EXPECT_EQ(c.encoderPath, "/stored/e.onnx");
}

TEST(BatchConfiguration, WithoutADataRootOnlyGivenOrStoredPathsServe)
{
    // The stored root does not exist, so a run that gives no model paths fails with an error that
    // points to --data-root.
    SettingsStore::setValue("DataRoot", "/no/such/root");
    EXPECT_TRUE(batchConfiguration(parse({ "x" })).error.contains("--data-root"));
    // With all three model paths given, no data root is consulted and there is no error.
    const BatchConfiguration given
        = batchConfiguration(parse({ "--detector", "d", "--sam-encoder", "e", "--sam-decoder", "f", "x" }));
    EXPECT_TRUE(given.error.isEmpty()) << given.error.toStdString();

    QTemporaryDir notARoot;
    const BatchConfiguration wrong = batchConfiguration(parse({ "--data-root", notARoot.path(), "x" }));
    EXPECT_TRUE(wrong.error.contains("is not a Lumitag data root")) << wrong.error.toStdString();
}

// The defaults used when nothing is stored are the panel form's own.
TEST(BatchConfiguration, DefaultThresholdsAreThoseOfThePanelForm)
{
    // The form is read from the source tree through the source-directory macro, so the test
    // compares against the real panel file.
    const QString form = QString::fromUtf8(readBytes(LUMITAG_SOURCE_DIR "/app/LumitagWidget.ui"));
    ASSERT_FALSE(form.isEmpty());
    const auto formDefault = [&form](const QString& name) {
        // The lazy .*?, with dot matching newlines, stops at the first value property after the
        // widget's name, and the digits of that value are captured.
        const QRegularExpression value("name=\"" + name + "\">.*?name=\"value\"><number>(\\d+)</number>",
            QRegularExpression::DotMatchesEverythingOption);
        const auto match = value.match(form);
        EXPECT_TRUE(match.hasMatch()) << name.toStdString();
        // When nothing matches, toInt of the empty capture is 0; the EXPECT above it has already
        // reported the missing name.
        return match.captured(1).toInt();
    };
    EXPECT_EQ(formDefault("spinBox_Proc_ObjectDetectionThresh"), kDefaultConfidencePercent);
    EXPECT_EQ(formDefault("spinBox_Proc_IoUThresh"), kDefaultIouPercent);
    EXPECT_EQ(formDefault("spinBox_Proc_KeypointPairDetectionThresh"), kDefaultKeypointPercent);
}

TEST(BatchImages, FoldersInNaturalOrderFilesAsGivenEachImageOnce)
{
    BatchFolder folder;
    for (const char* name : { "img10.png", "img2.JPG", "img1.tiff", "sub/b.png", "sub/deeper/c.bmp", "sub2/a.jpeg" })
        folder.writeImage(name);
    folder.writeBytes("notes.txt", "x");
    folder.writeBytes("img1.anns.json", "[]");
    const QString f = folder.path();

    // Natural order puts img2 before img10. Uppercase .JPG and .tiff count as images, while
    // notes.txt and the annotation file are not listed and are not reported as non-images either.
    BatchImageList flat = collectBatchImages({ f }, false);
    EXPECT_TRUE(flat.error.isEmpty());
    EXPECT_EQ(flat.images, (QStringList { f + "/img1.tiff", f + "/img2.JPG", f + "/img10.png" }));
    EXPECT_TRUE(flat.notImages.isEmpty());

    // The top folder's images come first, then sub, sub/deeper and sub2 in that order.
    BatchImageList deep = collectBatchImages({ f }, true);
    EXPECT_EQ(deep.images,
        (QStringList { f + "/img1.tiff", f + "/img2.JPG", f + "/img10.png", f + "/sub/b.png", f + "/sub/deeper/c.bmp",
            f + "/sub2/a.jpeg" }));

    // Files first as given; an image reached again through its folder is not repeated.
    BatchImageList mixed
        = collectBatchImages({ f + "/img10.png", f + "/notes.txt", f, f + "/sub/b.png", f + "/sub" }, false);
    // Tracing it: img10 is named first, then the folder adds img1 and img2 but not img10 again.
    // sub/b.png is named, and the sub folder adds nothing new.
    EXPECT_EQ(mixed.images, (QStringList { f + "/img10.png", f + "/img1.tiff", f + "/img2.JPG", f + "/sub/b.png" }));
    // Only paths named directly are reported as non-images.
    EXPECT_EQ(mixed.notImages, (QStringList { f + "/notes.txt" }));

    BatchImageList missing = collectBatchImages({ f, f + "/nothing.png" }, false);
    // A path that does not exist makes the whole list fail with an error naming that path.
    EXPECT_TRUE(missing.error.contains(f + "/nothing.png")) << missing.error.toStdString();
}

// An image reached under several names through symbolic links is annotated
// once: under the name given on the command line, else under a name without
// a link; the other names are reported. A link back up the tree ends the walk.
TEST(BatchImages, ImagesReachedThroughLinksAreAnnotatedOnceUnderTheirOwnName)
{
    BatchFolder folder;
    const QString r = folder.path("r");
    const QString demo = folder.writeImage("r/sub/demo01.jpg");
    // link.jpg names demo01.jpg from the top of r.
    ASSERT_TRUE(QFile::link(demo, r + "/link.jpg"));
    folder.writeImage("r/sub/other.png");
    // linked leads to sub, so recursion reaches sub's images under a second name.
    ASSERT_TRUE(QFile::link(r + "/sub", r + "/linked"));
    // up points back to r, so following it would loop; the cases show the walk ends there.
    ASSERT_TRUE(QFile::link(r, r + "/sub/up"));
    const QString outside = folder.writeImage("elsewhere/far.png");
    // far.png is a link to an image outside r, and it is its only name within r.
    ASSERT_TRUE(QFile::link(outside, r + "/far.png"));

    struct Case {
        const char* name;
        QStringList paths;
        bool recursive;
        QStringList images;
        // Each pair is a path that was dropped and the name it was annotated under.
        QList<std::pair<QString, QString>> duplicates; // path, annotated as
    };
    // In the first case, demo is named on the command line, so it wins over link.jpg and
    // linked/demo01.jpg even though the walk reaches them first. In the second case, with only r
    // given, sub/demo01.jpg wins as the name without a link. Without recursion, link.jpg is the
    // only name, so it is taken. The sub/../sub spelling resolves to the same file, so it is
    // neither repeated nor reported. A link named first keeps its place and demo is reported as
    // its duplicate.
    const Case cases[] = {
        { "named file wins over the link found first", { r, demo }, true,
            { r + "/far.png", r + "/sub/other.png", demo },
            { { r + "/link.jpg", demo }, { r + "/linked/demo01.jpg", demo },
                { r + "/linked/other.png", r + "/sub/other.png" } } },
        { "a name without a link wins", { r }, true, { r + "/far.png", demo, r + "/sub/other.png" },
            { { r + "/link.jpg", demo }, { r + "/linked/demo01.jpg", demo },
                { r + "/linked/other.png", r + "/sub/other.png" } } },
        { "the only name is taken even through a link", { r }, false, { r + "/far.png", r + "/link.jpg" }, {} },
        { "named twice under one name", { demo, r + "/sub/../sub/demo01.jpg" }, false, { demo }, {} },
        { "a named link is kept when named first", { r + "/link.jpg", demo }, false, { r + "/link.jpg" },
            { { demo, r + "/link.jpg" } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BatchImageList list = collectBatchImages(c.paths, c.recursive);
        EXPECT_TRUE(list.error.isEmpty()) << list.error.toStdString();
        EXPECT_EQ(list.images, c.images);
        QList<std::pair<QString, QString>> duplicates;
        // Duplicates are turned into pairs so the whole list compares against the table in one
        // check, order included.
        for (const BatchDuplicate& duplicate : list.duplicates)
            duplicates.append({ duplicate.path, duplicate.sameAs });
        EXPECT_EQ(duplicates, c.duplicates);
    }
}
