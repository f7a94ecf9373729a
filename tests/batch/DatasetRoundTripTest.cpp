// Annotations -> export -> import give the same annotations, for every format
// and task; exports are byte-identical when repeated; splits are stable.
#include "batch/DatasetFixtures.h"

#include "annotation/MetaFile.h"
#include "annotation/ReviewLog.h"
#include "batch/DatasetClasses.h"
#include "batch/DatasetExport.h"
#include "batch/DatasetImport.h"
#include "batch/DatasetSplit.h"

#include <QDirIterator>

#include <QSet>
#include <algorithm>

namespace {

// Two images with annotations (one of them in a sub-folder), one with an
// empty annotation file, one without: boxes, a multi-class annotation,
// keypoints (one of three missing) and outlines whose box is the annotation's
// box, so that every format can carry them back.
class Sources {
public:
    // Builds the shared source tree under src. a.png (80x60) holds two annotations. The first
    // annotation has one class, cat, with two of the schema's three keypoints (nose is missing).
    // The second has two classes, cat at 0.5 and dog at 0.8. sub/b.jpg (64x64) has one dog, and
    // c.png has an empty annotation file. d.png has no annotation file at all. Each outline's
    // extremes give back its box: for the first outline, x runs 0.2..0.4 and y runs 0.25..0.55,
    // which gives centre (0.3, 0.4) and size 0.2 by 0.3.
    Sources()
    {
        AnnotationList a;
        a.insert(makeAnnotation({ 0.3f, 0.4f, 0.2f, 0.3f },
            { classEntry("cat", 0.9f, { { "left_eye", 0.8f, 0.28f, 0.35f }, { "right_eye", 0.7f, 0.32f, 0.35f } }) },
            { { { 0.2f, 0.25f }, { 0.4f, 0.25f }, { 0.4f, 0.55f }, { 0.2f, 0.55f }, { 0.3f, 0.4f } } }));
        // Each class entry is counted as one exported object, so this two-class annotation
        // accounts for two of the four objects the round-trip test expects.
        a.insert(makeAnnotation({ 0.7f, 0.6f, 0.3f, 0.4f },
            { classEntry("cat", 0.5f), classEntry("dog", 0.8f, { { "nose", 1.0f, 0.7f, 0.5f } }) },
            { { { 0.55f, 0.4f }, { 0.85f, 0.4f }, { 0.7f, 0.8f } } }));
        folder.writeAnnotated("src/a.png", a, { 80, 60 });
        AnnotationList b;
        // The outline's extremes are 0.25..0.75 on both axes, which gives centre (0.5, 0.5) and
        // size 0.5 by 0.5, matching the box.
        b.insert(makeAnnotation({ 0.5f, 0.5f, 0.5f, 0.5f }, { classEntry("dog", 1.0f) },
            { { { 0.25f, 0.5f }, { 0.5f, 0.25f }, { 0.75f, 0.5f }, { 0.5f, 0.75f } } }));
        folder.writeAnnotated("src/sub/b.jpg", b, { 64, 64 });
        // An empty annotation list still writes an annotation file, so c.png is exported by
        // default, with no objects.
        folder.writeAnnotated("src/c.png", AnnotationList());
        // Only the image is written here. d.png reaches a dataset only when includeEmpty is set,
        // and it is what withoutAnnotations counts.
        folder.writeImage("src/d.png");

        DetectorMeta meta;
        KeypointSchema schema;
        schema.Names = { "nose", "left_eye", "right_eye" };
        schema.Connections = { { "nose", "left_eye" }, { "nose", "right_eye" } };
        // dog is listed before cat on purpose, so that exports using this meta get ids "0 dog", "1
        // cat" instead of the sorted "0 cat", "1 dog".
        meta.Classes = { { "dog", schema }, { "cat", schema } };
        metaPath = folder.path("classes.meta.json");
        EXPECT_TRUE(writeMetaFile(metaPath, meta).ok);
    }

    // Every export reads the whole src tree. recursive is set so that sub/b.jpg is included. An
    // empty metaPath means no meta file is used.
    DatasetExportReport exportTo(const QString& out, DatasetFormat format, DatasetTask task, bool withMeta, bool copy,
        DatasetSplit split = DatasetSplit())
    {
        DatasetExportOptions options;
        options.format = format;
        options.task = task;
        options.outDir = out;
        options.metaPath = withMeta ? metaPath : QString();
        options.copyImages = copy;
        options.recursive = true;
        options.split = split;
        options.paths = QStringList { folder.path("src") };
        return exportDataset(options);
    }

    // The annotations as the exporter read them.
    AnnotationList original(const QString& relative) const
    {
        // Reads the annotation file that sits beside the source image. These are the annotations
        // that an imported dataset image must reproduce.
        return readAnnotationFile(annotationFilePath(folder.path("src/" + relative))).annotations;
    }

    DatasetFolder folder;
    QString metaPath;
};

// The dataset's copy (or link) of a source image, in whichever split it went to.
QString datasetImage(const QString& dataset, const QString& relative)
{
    // The relative path keeps its sub-folders, so b is looked for as images/<split>/sub/b.jpg. An
    // empty result means the image is in no split; callers assert against that before using the
    // path.
    for (const char* split : { "train", "val", "test" }) {
        const QString path = dataset + "/images/" + split + "/" + relative;
        if (QFileInfo(path).exists())
            return path;
    }
    return QString();
}

// Describes one export/import combination. The last two flags say whether the format and task
// carry keypoints and outlines back. When a flag is false, the checker requires the imported lists
// to be empty.
struct RoundTripCase {
    DatasetFormat format;
    DatasetTask task;
    bool withMeta;
    bool copy;
    bool keepsKeypoints;
    bool keepsOutlines;
};

// Compares by position, so the import must give annotations and classes back in the order that the
// source file holds them. The ASSERTs inside this helper return only from the helper; the caller's
// loop keeps running.
void expectSameAnnotations(const AnnotationList& expected, const AnnotationList& actual, const RoundTripCase& c)
{
    // The size check only passes if the import regroups the per-class rows of a multi-class
    // annotation into one annotation again.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("annotation " + std::to_string(i));
        const Annotation& e = expected[i];
        const Annotation& a = actual[i];
        EXPECT_TRUE(near(a.rect.x_c, e.rect.x_c) && near(a.rect.y_c, e.rect.y_c) && near(a.rect.width, e.rect.width)
            && near(a.rect.height, e.rect.height))
            << a.rect.x_c << " " << a.rect.y_c << " " << a.rect.width << " " << a.rect.height;
        ASSERT_EQ(a.classes.size(), e.classes.size());
        for (std::size_t k = 0; k < e.classes.size(); ++k) {
            const ClassEntry& ec = e.classes[k];
            const ClassEntry& ac = a.classes[k];
            EXPECT_EQ(ac.name, ec.name);
            // When the case drops keypoints, each imported class must have none. The continue
            // skips only the keypoint comparison for this class.
            if (!c.keepsKeypoints) {
                EXPECT_TRUE(ac.keypoints.empty());
                continue;
            }
            ASSERT_EQ(ac.keypoints.size(), ec.keypoints.size()) << ec.name;
            for (std::size_t j = 0; j < ec.keypoints.size(); ++j) {
                EXPECT_EQ(ac.keypoints[j].key, ec.keypoints[j].key);
                EXPECT_TRUE(near(ac.keypoints[j].x, ec.keypoints[j].x) && near(ac.keypoints[j].y, ec.keypoints[j].y))
                    << ec.keypoints[j].key;
            }
        }
        // The continue moves on to the next annotation, so outline points are only compared when
        // the format keeps them.
        if (!c.keepsOutlines) {
            EXPECT_TRUE(a.contours.empty());
            continue;
        }
        ASSERT_EQ(a.contours.size(), e.contours.size());
        for (std::size_t k = 0; k < e.contours.size(); ++k) {
            ASSERT_EQ(a.contours[k].size(), e.contours[k].size());
            for (std::size_t p = 0; p < e.contours[k].size(); ++p)
                EXPECT_TRUE(
                    near(a.contours[k][p].x, e.contours[k][p].x) && near(a.contours[k][p].y, e.contours[k][p].y))
                    << "contour " << k << " point " << p;
        }
    }
}

TEST(DatasetRoundTrip, ExportThenImportGivesTheSameAnnotations)
{
    // COCO carries the outlines in every task; YOLO only in segment rows.
    const RoundTripCase cases[] = {
        { DatasetFormat::Yolo, DatasetTask::Detect, false, false, false, false },
        { DatasetFormat::Yolo, DatasetTask::Segment, false, true, false, true },
        { DatasetFormat::Yolo, DatasetTask::Pose, true, false, true, false },
        { DatasetFormat::Yolo, DatasetTask::Pose, false, true, true, false },
        { DatasetFormat::Coco, DatasetTask::Detect, true, true, false, true },
        { DatasetFormat::Coco, DatasetTask::Segment, false, false, false, true },
        { DatasetFormat::Coco, DatasetTask::Pose, true, false, true, true },
        { DatasetFormat::Coco, DatasetTask::Pose, false, true, true, true },
    };
    // Each case builds a fresh Sources inside its own temporary folder, so no export sees an
    // earlier case's dataset.
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(QString("%1 %2 meta %3 copy %4")
                         .arg(datasetFormatName(c.format), datasetTaskName(c.task))
                         .arg(c.withMeta)
                         .arg(c.copy)
                         .toStdString());
        Sources sources;
        const QString out = sources.folder.path("dataset");
        const DatasetExportReport exported = sources.exportTo(out, c.format, c.task, c.withMeta, c.copy);
        ASSERT_TRUE(exported.ok) << exported.error.toStdString() << exported.errors.join("\n").toStdString();
        EXPECT_EQ(exported.images, 3); // d.png has no annotation file
        EXPECT_EQ(exported.withoutAnnotations, 1);
        EXPECT_EQ(exported.objects, 4);
        // With the meta file, ids follow the meta's order (dog first). Without it, the names in
        // use are sorted.
        EXPECT_EQ(
            exported.classIds, c.withMeta ? QStringList({ "0 dog", "1 cat" }) : QStringList({ "0 cat", "1 dog" }));

        // Exported again over itself: byte for byte the same dataset.
        const QMap<QString, QByteArray> first = folderSnapshot(out);
        // The second export writes over the first. The snapshot comparison requires every file,
        // including label and JSON bytes, to come out identical.
        ASSERT_TRUE(sources.exportTo(out, c.format, c.task, c.withMeta, c.copy).ok);
        EXPECT_EQ(folderSnapshot(out), first);
        // A copy export places real files in the dataset; any other export places symbolic links
        // to the source images.
        EXPECT_EQ(QFileInfo(datasetImage(out, "a.png")).isSymLink(), !c.copy);

        // Imports from the dataset root. The annotation files are written next to the dataset's
        // images, which is where the loop below reads them.
        DatasetImportOptions options;
        options.format = c.format;
        options.source = out;
        const DatasetImportReport imported = importDataset(options);
        ASSERT_TRUE(imported.error.isEmpty()) << imported.error.toStdString();
        EXPECT_EQ(imported.messages, QStringList());
        EXPECT_EQ(imported.failed, 0);
        EXPECT_EQ(imported.images, 3);
        EXPECT_EQ(imported.objects, 4);
        // The three exported images include c.png, whose annotations are empty on both sides.
        for (const QString& relative : { QString("a.png"), QString("sub/b.jpg"), QString("c.png") }) {
            SCOPED_TRACE(relative.toStdString());
            const QString image = datasetImage(out, relative);
            ASSERT_FALSE(image.isEmpty());
            const AnnotationFileRead read = readAnnotationFile(annotationFilePath(image));
            ASSERT_TRUE(read.ok) << read.error;
            expectSameAnnotations(sources.original(relative), read.annotations, c);
        }
        // d.png had no annotation file and includeEmpty was not set, so it must not appear among
        // the images.
        EXPECT_FALSE(QFileInfo::exists(out + "/images/train/d.png"));
    }
}

TEST(DatasetRoundTrip, ImportWritesWhatTheEditorWouldSaveAndLeavesExistingFilesAlone)
{
    Sources sources;
    const QString out = sources.folder.path("dataset");
    // Setting none puts every image into train. That is why the COCO file below is the train one.
    DatasetSplit all;
    all.none = true;
    ASSERT_TRUE(sources.exportTo(out, DatasetFormat::Coco, DatasetTask::Pose, true, true, all).ok);
    DatasetImportOptions options;
    options.format = DatasetFormat::Coco;
    // The source here is a single COCO JSON file rather than the dataset folder.
    options.source = out + "/annotations/person_keypoints_train.json";
    const QString image = datasetImage(out, "a.png");
    ASSERT_FALSE(image.isEmpty());
    const QString annotations = annotationFilePath(image);

    DatasetImportReport imported = importDataset(options);
    ASSERT_TRUE(imported.error.isEmpty()) << imported.error.toStdString();
    const AnnotationFileRead read = readAnnotationFile(annotations);
    ASSERT_TRUE(read.ok);
    // The imported file must match, byte for byte, the text that annotationFileText produces for
    // the same annotations.
    EXPECT_EQ(fileBytes(annotations).toStdString(), annotationFileText(read.annotations, true));
    const int written = imported.images;
    EXPECT_GT(written, 0);

    // Replaces the imported annotation file with an empty list. The path is made relative to the
    // fixture root because writeText takes relative paths.
    sources.folder.writeText(QDir(sources.folder.path()).relativeFilePath(annotations), "[]\n");
    imported = importDataset(options);
    EXPECT_EQ(imported.images, 0);
    // Without overwrite, every image that already has an annotation file is skipped. The count
    // equals the first import's count, and the file keeps its "[]" bytes.
    EXPECT_EQ(imported.skipped, written);
    EXPECT_EQ(fileBytes(annotations), QByteArray("[]\n"));

    // With overwrite set, the import writes the same images again and restores the same bytes.
    options.overwrite = true;
    imported = importDataset(options);
    EXPECT_EQ(imported.images, written);
    EXPECT_EQ(fileBytes(annotations).toStdString(), annotationFileText(read.annotations, true));
}

TEST(DatasetRoundTrip, LowConfidenceClassesAndEmptyImagesFollowTheOptions)
{
    Sources sources;
    DatasetExportOptions options;
    options.format = DatasetFormat::Yolo;
    options.outDir = sources.folder.path("dataset");
    options.paths = QStringList { sources.folder.path("src") };
    options.recursive = true;
    options.split.none = true;
    // 0.6 drops only the cat scored 0.5 in a.png's second annotation. The first annotation's cat
    // at 0.9 and the dog at 0.8 stay.
    options.minConfidence = 0.6f;
    // includeEmpty brings in d.png, which has no annotation file, so four images are counted: a,
    // b, c and d.
    options.includeEmpty = true;
    const DatasetExportReport report = exportDataset(options);
    ASSERT_TRUE(report.ok) << report.error.toStdString();
    EXPECT_EQ(report.images, 4);
    EXPECT_EQ(report.objects, 3); // the cat of confidence 0.5 is left out
    // The class ids follow the names in use: both are still used.
    EXPECT_EQ(report.classIds, QStringList({ "0 cat", "1 dog" }));
    // A YOLO row is the class id followed by x centre, y centre, width and height, each with six
    // decimals. Row 2 is the surviving dog of the two-class annotation.
    EXPECT_EQ(fileBytes(options.outDir + "/labels/train/a.txt"),
        QByteArray("0 0.300000 0.400000 0.200000 0.300000\n1 0.700000 0.600000 0.300000 0.400000\n"));
    // Empty images get an empty label file. d.png gets one because of includeEmpty, and c.png gets
    // one because its annotation file is empty.
    EXPECT_EQ(fileBytes(options.outDir + "/labels/train/d.txt"), QByteArray());
    EXPECT_EQ(fileBytes(options.outDir + "/labels/train/c.txt"), QByteArray());
}

// The output folder sits inside the recursively scanned source folder, so a second export would
// find the dataset's own image copies.
TEST(DatasetRoundTrip, ADatasetInsideTheSourceFolderIsNotExportedAgain)
{
    Sources sources;
    const QString out = sources.folder.path("src/dataset");
    ASSERT_TRUE(sources.exportTo(out, DatasetFormat::Yolo, DatasetTask::Detect, false, true).ok);
    const QMap<QString, QByteArray> first = folderSnapshot(out);
    const DatasetExportReport again = sources.exportTo(out, DatasetFormat::Yolo, DatasetTask::Detect, false, true);
    ASSERT_TRUE(again.ok) << again.error.toStdString();
    EXPECT_EQ(again.images, 3);
    EXPECT_EQ(again.withoutAnnotations, 1); // d.png, not the dataset's copies
    // The copies are counted in a note rather than exported, and the unchanged snapshot shows that
    // the dataset did not grow.
    EXPECT_TRUE(again.notes.contains(QString("3 image(s) inside the output folder %1 left out.").arg(out)))
        << again.notes.join("\n").toStdString();
    EXPECT_EQ(folderSnapshot(out), first);
}

// The confidence floor applies to what a model scored: a class made by a drag
// or a click (confidence 0) or with a number key or an import (1.0) stays.
TEST(DatasetExportChoices, TheConfidenceFloorKeepsHandMadeClassesAndLeavesOutEmptiedImages)
{
    // The floor is 0.5. The classes at 0.0 and 1.0 stay. The model's 0.4 is dropped, and so are
    // weak.png's 0.3 and 0.2, which makes belowConfidence 3.
    DatasetFolder folder;
    AnnotationList hand;
    hand.insert(makeAnnotation({ 0.3f, 0.3f, 0.2f, 0.2f }, { classEntry("drawn", 0.0f) }));
    hand.insert(makeAnnotation({ 0.7f, 0.7f, 0.2f, 0.2f }, { classEntry("keyed", 1.0f) }));
    hand.insert(makeAnnotation({ 0.5f, 0.5f, 0.2f, 0.2f }, { classEntry("model", 0.4f) }));
    folder.writeAnnotated("src/hand.png", hand);
    AnnotationList weak;
    weak.insert(makeAnnotation({ 0.5f, 0.5f, 0.3f, 0.3f }, { classEntry("model", 0.3f), classEntry("other", 0.2f) }));
    folder.writeAnnotated("src/weak.png", weak);
    folder.writeAnnotated("src/empty.png", AnnotationList());

    DatasetExportOptions options;
    options.format = DatasetFormat::Yolo;
    options.outDir = folder.path("dataset");
    options.paths = QStringList { folder.path("src") };
    options.split.none = true;
    options.minConfidence = 0.5f;
    const DatasetExportReport report = exportDataset(options);
    ASSERT_TRUE(report.ok) << report.error.toStdString();
    // Class ids come only from the names kept after the floor, so model and other get no id.
    EXPECT_EQ(report.classIds, QStringList({ "0 drawn", "1 keyed" }));
    EXPECT_EQ(report.objects, 2);
    EXPECT_EQ(report.belowConfidence, 3);
    // Only weak.png loses every object to the floor. That image is left out entirely, with neither
    // a label file nor an image.
    EXPECT_EQ(report.imagesBelowConfidence, 1);
    // empty.png is exported without includeEmpty because its annotation file exists and is empty.
    EXPECT_EQ(report.images, 2); // hand.png, and empty.png: it never had objects
    EXPECT_EQ(fileBytes(options.outDir + "/labels/train/hand.txt"),
        QByteArray("0 0.300000 0.300000 0.200000 0.200000\n1 0.700000 0.700000 0.200000 0.200000\n"));
    EXPECT_EQ(fileBytes(options.outDir + "/labels/train/empty.txt"), QByteArray());
    EXPECT_FALSE(QFileInfo::exists(options.outDir + "/labels/train/weak.txt"));
    EXPECT_FALSE(QFileInfo::exists(options.outDir + "/images/train/weak.png"));
    EXPECT_TRUE(report.notes.join("\n").contains("1 image(s) left out: every object in them is scored below"))
        << report.notes.join("\n").toStdString();
}

// --reviewed-only exports what a person confirmed and nothing else: an image
// whose annotation file changed after its review, an unreviewed one and one
// without annotations are left out and counted.
TEST(DatasetExportChoices, ReviewedOnlyExportsExactlyTheReviewedImages)
{
    DatasetFolder folder;
    AnnotationList one;
    one.insert(makeAnnotation({ 0.5f, 0.5f, 0.2f, 0.2f }, { classEntry("car", 0.8f) }));
    for (const char* name : { "src/kept.png", "src/changed.png", "src/open.png" })
        folder.writeAnnotated(name, one);
    folder.writeImage("src/bare.png");
    // The review log lives in the source folder, and its entries are keyed by annotation file
    // name.
    ReviewLog log(folder.path("src"));
    ASSERT_TRUE(log.load().ok());
    ASSERT_TRUE(log.markReviewed("kept.anns.json").ok());
    ASSERT_TRUE(log.markReviewed("changed.anns.json").ok());
    AnnotationList edited = one;
    edited.insert(makeAnnotation({ 0.2f, 0.2f, 0.1f, 0.1f }, { classEntry("car", 0.3f) }));
    // The file is rewritten after markReviewed, so its review no longer matches the file. The
    // export must then treat changed.png as unreviewed.
    ASSERT_TRUE(writeAnnotationFile(folder.path("src/changed.anns.json"), edited, true).ok);

    DatasetExportOptions options;
    options.format = DatasetFormat::Yolo;
    options.outDir = folder.path("dataset");
    options.paths = QStringList { folder.path("src") };
    options.split.none = true;
    // includeEmpty is set, yet bare.png stays out: with reviewedOnly it counts under
    // withoutAnnotations instead of being exported.
    options.includeEmpty = true;
    options.reviewedOnly = true;
    const DatasetExportReport report = exportDataset(options);
    ASSERT_TRUE(report.ok) << report.error.toStdString();
    EXPECT_EQ(report.images, 1);
    // The two unreviewed images are changed.png, stale since its edit, and open.png, which was
    // never marked.
    EXPECT_EQ(report.notReviewed, 2);
    EXPECT_EQ(report.withoutAnnotations, 1);
    EXPECT_TRUE(QFileInfo::exists(options.outDir + "/labels/train/kept.txt"));
    for (const char* left : { "changed", "open", "bare" })
        EXPECT_FALSE(QFileInfo::exists(options.outDir + QString("/labels/train/%1.txt").arg(left))) << left;
}

// A segment dataset needs outlines: objects without one are left out, named
// and counted, and no COCO entry carries an empty outline list.
TEST(DatasetExportChoices, SegmentExportsNameWhatHasNoOutline)
{
    DatasetFolder folder;
    AnnotationList mixed;
    mixed.insert(makeAnnotation({ 0.3f, 0.3f, 0.2f, 0.2f }, { classEntry("cat", 1.0f) },
        { { { 0.2f, 0.2f }, { 0.4f, 0.2f }, { 0.3f, 0.4f } } }));
    // This annotation has no outline, so it is dropped from the segment export while its sibling
    // is kept.
    mixed.insert(makeAnnotation({ 0.7f, 0.7f, 0.2f, 0.2f }, { classEntry("cat", 1.0f) }));
    folder.writeAnnotated("src/mixed.png", mixed);
    AnnotationList boxes;
    boxes.insert(makeAnnotation({ 0.5f, 0.5f, 0.2f, 0.2f }, { classEntry("dog", 1.0f) }));
    folder.writeAnnotated("src/boxes.png", boxes);

    for (const DatasetFormat format : { DatasetFormat::Yolo, DatasetFormat::Coco }) {
        SCOPED_TRACE(datasetFormatName(format).toStdString());
        DatasetExportOptions options;
        options.format = format;
        options.task = DatasetTask::Segment;
        // Each format writes to its own folder, so the COCO pass does not see the YOLO output.
        options.outDir = folder.path("dataset-" + datasetFormatName(format));
        options.paths = QStringList { folder.path("src") };
        options.split.none = true;
        const DatasetExportReport report = exportDataset(options);
        ASSERT_TRUE(report.ok) << report.error.toStdString();
        EXPECT_EQ(report.objects, 1);
        // Two objects are dropped for lack of an outline: one in mixed.png and one in boxes.png.
        // Only boxes.png loses all its objects, so it alone is counted in imagesWithoutOutline.
        EXPECT_EQ(report.withoutOutline, 2);
        EXPECT_EQ(report.imagesWithoutOutline, 1);
        EXPECT_EQ(report.images, 1);
        const QString notes = report.notes.join("\n");
        EXPECT_TRUE(notes.contains(folder.path("src/mixed.png") + ": 1 object(s) without an outline left out"))
            << notes.toStdString();
        EXPECT_TRUE(notes.contains(folder.path("src/boxes.png")
            + ": 1 object(s) without an outline left out of the "
              "segment dataset; the image is left out too"))
            << notes.toStdString();
        if (format == DatasetFormat::Coco) {
            const QByteArray coco = fileBytes(options.outDir + "/annotations/instances_train.json");
            // A COCO entry must carry its outline points. An object without an outline is left out
            // rather than written with an empty segmentation list.
            EXPECT_FALSE(coco.contains("\"segmentation\":[]")) << coco.toStdString();
            EXPECT_FALSE(coco.contains("boxes.png"));
        } else {
            // A YOLO segment row is the class id followed by the outline's x y pairs in order,
            // with no box. Here the pairs are (0.2, 0.2), (0.4, 0.2) and (0.3, 0.4).
            EXPECT_EQ(fileBytes(options.outDir + "/labels/train/mixed.txt"),
                QByteArray("0 0.200000 0.200000 0.400000 0.200000 0.300000 0.400000\n"));
            EXPECT_FALSE(QFileInfo::exists(options.outDir + "/labels/train/boxes.txt"));
        }
    }
}

// Without a meta file, keypoints come in COCO order when they are COCO
// keypoints, else in the order of the first detector meta that names them
// all, else sorted with a warning.
TEST(DatasetExportChoices, PoseKeypointOrderWithoutAMetaFile)
{
    DetectorMeta animal;
    KeypointSchema schema;
    schema.Names = { "snout", "tail", "ear" };
    schema.Connections = { { "snout", "ear" } };
    // The fox schema names all three points, and its one connection, snout to ear, becomes index
    // pair (0, 2) in this order.
    animal.Classes = { { "fox", schema } };
    DetectorMeta unrelated;
    KeypointSchema other;
    other.Names = { "snout", "wing" };
    // The bird schema lacks tail and ear, so it cannot order the second and third cases even
    // though it is listed first.
    unrelated.Classes = { { "bird", other } };
    const struct {
        const char* what;
        std::vector<Keypoint> keypoints;
        std::vector<std::string> order;
        std::vector<std::pair<int, int>> skeleton;
        bool warned;
    } cases[] = {
        { "COCO keypoints", { { "left_eye", 1.0f, 0.4f, 0.4f }, { "nose", 1.0f, 0.5f, 0.5f } }, cocoKeypointNames(),
            cocoSkeleton(), false },
        { "named by the second detector meta", { { "tail", 1.0f, 0.4f, 0.4f }, { "ear", 1.0f, 0.5f, 0.5f } },
            { "snout", "tail", "ear" }, { { 0, 2 } }, false },
        { "named by none", { { "tail", 1.0f, 0.4f, 0.4f }, { "hoof", 1.0f, 0.5f, 0.5f } }, { "hoof", "tail" }, {},
            true },
    };
    // Each case gets a fresh folder, because the export writes dataset.meta.json and the label
    // files into the same outDir every time.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DatasetFolder folder;
        AnnotationList list;
        list.insert(makeAnnotation({ 0.5f, 0.5f, 0.4f, 0.4f }, { classEntry("animal", 1.0f, c.keypoints) }));
        folder.writeAnnotated("src/a.png", list);
        EXPECT_TRUE(writeMetaFile(folder.path("bird.meta.json"), unrelated).ok);
        EXPECT_TRUE(writeMetaFile(folder.path("fox.meta.json"), animal).ok);
        DatasetExportOptions options;
        options.format = DatasetFormat::Coco;
        options.task = DatasetTask::Pose;
        options.outDir = folder.path("dataset");
        options.paths = QStringList { folder.path("src") };
        options.split.none = true;
        // The order of the meta paths matters: bird is tried first and fox second. This is what
        // the second case's name refers to.
        options.keypointMetaPaths = QStringList { folder.path("bird.meta.json"), folder.path("fox.meta.json") };
        const DatasetExportReport report = exportDataset(options);
        ASSERT_TRUE(report.ok) << report.error.toStdString();
        // The exporter writes its own meta file with the one class, animal, whose keypoint names
        // and connections are checked below.
        const DetectorMeta written = readMetaFile(options.outDir + "/dataset.meta.json");
        ASSERT_EQ(written.Classes.size(), 1u);
        EXPECT_EQ(written.Classes[0].Keypoints.Names, c.order);
        std::vector<std::pair<int, int>> skeleton;
        for (const auto& [a, b] : written.Classes[0].Keypoints.Connections) {
            const auto& names = written.Classes[0].Keypoints.Names;
            // Each connection's names are turned into indices in the written name list. A name
            // that is absent would give names.size().
            skeleton.emplace_back(static_cast<int>(std::find(names.begin(), names.end(), a) - names.begin()),
                static_cast<int>(std::find(names.begin(), names.end(), b) - names.begin()));
        }
        EXPECT_EQ(skeleton, c.skeleton);
        // The warning is expected only when no source supplies an order and the names end up
        // sorted ("hoof" before "tail").
        EXPECT_EQ(report.notes.join("\n").contains("The keypoint names are not the COCO keypoints"), c.warned)
            << report.notes.join("\n").toStdString();
    }
}

// data.yaml names no absolute root: a copied dataset imports into the copy.
TEST(DatasetExportChoices, ACopiedYoloDatasetImportsIntoTheCopy)
{
    Sources sources;
    const QString out = sources.folder.path("dataset");
    ASSERT_TRUE(sources.exportTo(out, DatasetFormat::Yolo, DatasetTask::Detect, false, true).ok);
    const QByteArray yaml = fileBytes(out + "/data.yaml");
    // data.yaml must not hold a path key or the absolute output folder, so that label lookup
    // resolves against wherever the yaml lies.
    EXPECT_FALSE(yaml.contains("path:")) << yaml.toStdString();
    EXPECT_FALSE(yaml.contains(out.toUtf8())) << yaml.toStdString();

    const QString copy = sources.folder.path("moved/dataset");
    // The copy is a real file copy. It works because this export used copy images, so the dataset
    // holds files rather than links. QDir::Files returns files only, so each parent folder is made
    // first.
    QDirIterator it(out, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = copy + "/" + QDir(out).relativeFilePath(file);
        QDir().mkpath(QFileInfo(target).absolutePath());
        ASSERT_TRUE(QFile::copy(file, target));
    }
    DatasetImportOptions options;
    options.format = DatasetFormat::Yolo;
    options.source = copy;
    const DatasetImportReport imported = importDataset(options);
    ASSERT_TRUE(imported.error.isEmpty()) << imported.error.toStdString();
    EXPECT_EQ(imported.images, 3);
    EXPECT_TRUE(QFileInfo::exists(annotationFilePath(datasetImage(copy, "a.png"))));
    // The import wrote annotation files next to the copy's images and none next to the original
    // dataset's images. This shows that nothing in the copy points back to the first export.
    EXPECT_FALSE(QFileInfo::exists(annotationFilePath(datasetImage(out, "a.png"))));
}

// Exporting again into an earlier export keeps its class ids; new classes get
// the next ids, even where sorting would put them first.
TEST(DatasetExportChoices, ReExportingKeepsTheEarlierClassIds)
{
    DatasetFolder folder;
    AnnotationList cats;
    cats.insert(makeAnnotation({ 0.5f, 0.5f, 0.2f, 0.2f }, { classEntry("cat", 1.0f), classEntry("dog", 1.0f) }));
    folder.writeAnnotated("src/a.png", cats);
    DatasetExportOptions options;
    options.format = DatasetFormat::Yolo;
    options.outDir = folder.path("dataset");
    options.paths = QStringList { folder.path("src") };
    options.split.none = true;
    // The first export sorts the names in use: cat gets 0 and dog gets 1.
    ASSERT_EQ(exportDataset(options).classIds, QStringList({ "0 cat", "1 dog" }));

    AnnotationList ants;
    ants.insert(makeAnnotation({ 0.5f, 0.5f, 0.2f, 0.2f }, { classEntry("ant", 1.0f), classEntry("dog", 1.0f) }));
    // The rewritten a.png uses ant and dog. Sorting would give ant id 0, but the earlier ids must
    // win.
    folder.writeAnnotated("src/a.png", ants);
    const DatasetExportReport report = exportDataset(options);
    ASSERT_TRUE(report.ok) << report.error.toStdString();
    EXPECT_EQ(report.classIds, QStringList({ "0 cat", "1 dog", "2 ant" }));
    // Rows follow the annotation's class order, ant then dog, each tagged with its kept id. cat
    // keeps id 0 although it is no longer used.
    EXPECT_EQ(fileBytes(options.outDir + "/labels/train/a.txt"),
        QByteArray("2 0.500000 0.500000 0.200000 0.200000\n1 0.500000 0.500000 0.200000 0.200000\n"));

    // A meta file of another order does not shift them either, and says so.
    DetectorMeta meta;
    // The empty braces give each class an empty keypoint schema. Only the order, dog before cat,
    // matters here.
    meta.Classes = { { "dog", {} }, { "cat", {} } };
    options.metaPath = folder.path("order.meta.json");
    ASSERT_TRUE(writeMetaFile(options.metaPath, meta).ok);
    const DatasetExportReport withMeta = exportDataset(options);
    ASSERT_TRUE(withMeta.ok) << withMeta.error.toStdString();
    // The ids are the same as without the meta file, and a note says that the earlier export
    // decided them.
    EXPECT_EQ(withMeta.classIds, QStringList({ "0 cat", "1 dog", "2 ant" }));
    EXPECT_TRUE(withMeta.notes.join("\n").contains("Class ids follow the earlier export"))
        << withMeta.notes.join("\n").toStdString();
}

// A split that gets no image is said.
TEST(DatasetExportChoices, EmptySplitsAreReported)
{
    DatasetFolder folder;
    AnnotationList one;
    one.insert(makeAnnotation({ 0.5f, 0.5f, 0.2f, 0.2f }, { classEntry("cat", 1.0f) }));
    // Without options.split set, the export uses this same default split, so splitOf predicts
    // where each image goes.
    DatasetSplit split; // 80/10/10
    QStringList expected { "train", "val", "test" };
    for (const char* name : { "one.png", "two.png", "three.png" }) {
        folder.writeAnnotated(QString("src/") + name, one, { 16, 16 });
        // splitOf is given the same relative path the exporter uses, so removing each image's
        // split leaves exactly the splits that should be reported empty.
        expected.removeAll(splitOf(split, name));
    }
    // This guards the test's premise. If the three names landed in three different splits, there
    // would be nothing left to check.
    ASSERT_FALSE(expected.isEmpty()) << "three images cannot fill three splits here";
    DatasetExportOptions options;
    options.format = DatasetFormat::Yolo;
    options.outDir = folder.path("dataset");
    options.paths = QStringList { folder.path("src") };
    const DatasetExportReport report = exportDataset(options);
    ASSERT_TRUE(report.ok) << report.error.toStdString();
    // The empty splits are reported in train, val, test order, matching the order of the expected
    // list.
    EXPECT_EQ(report.emptySplits, expected);
    for (const QString& name : expected)
        EXPECT_TRUE(
            report.notes.join("\n").contains(QString("The %1 split has no images (3 image(s) at 80/10/10)").arg(name)))
            << report.notes.join("\n").toStdString();
}

TEST(DatasetSplit, AnImageKeepsItsSplitWhenOthersAreAdded)
{
    DatasetFolder folder;
    AnnotationList one;
    one.insert(makeAnnotation({ 0.5f, 0.5f, 0.2f, 0.2f }, { classEntry("cat", 1.0f) }));
    // Each image is 16x16 with one cat, so every one is exported and its split alone decides its
    // folder.
    for (int i = 0; i < 40; ++i)
        folder.writeAnnotated(QString("src/img%1.png").arg(i), one, { 16, 16 });
    DatasetExportOptions options;
    options.format = DatasetFormat::Yolo;
    options.outDir = folder.path("dataset");
    options.paths = QStringList { folder.path("src") };
    ASSERT_TRUE(exportDataset(options).ok);
    QMap<QString, QString> before;
    for (int i = 0; i < 40; ++i) {
        const QString name = QString("img%1.png").arg(i);
        // The split is read from the image's parent folder name under images/.
        before.insert(name, QFileInfo(datasetImage(options.outDir, name)).dir().dirName());
    }
    // Checks that the first 40 images are spread over at least two splits, so that a later move
    // could actually be detected.
    EXPECT_GE(QSet<QString>(before.begin(), before.end()).size(), 2) << "40 images all in one split";

    for (int i = 40; i < 100; ++i)
        folder.writeAnnotated(QString("src/img%1.png").arg(i), one, { 16, 16 });
    const DatasetExportReport report = exportDataset(options);
    ASSERT_TRUE(report.ok) << report.error.toStdString();
    EXPECT_EQ(report.images, 100);
    // After adding 60 more images and exporting again, each of the first 40 must stay in the same
    // split folder. This holds because a path's split depends only on the path itself.
    for (auto it = before.constBegin(); it != before.constEnd(); ++it)
        EXPECT_EQ(QFileInfo(datasetImage(options.outDir, it.key())).dir().dirName(), it.value())
            << it.key().toStdString();
}

// The split of a path must never change between versions: a dataset
// exported again would move images between training and validation. The
// buckets were computed apart from this code (FNV-1a over the UTF-8 bytes,
// then MurmurHash3's 64-bit finaliser, modulo 100). A split of b/1/99-b puts
// exactly the paths of bucket b into "val".
TEST(DatasetSplit, BucketsArePinned)
{
    // The table holds each path's bucket and its split under the default 80/10/10. It is
    // consistent with buckets 0–79 going to train, 80–89 to val and 90–99 to test: 79 gives train,
    // 83 gives val and 91 gives test.
    const struct {
        const char* path;
        int bucket;
        const char* of801010;
    } cases[] = {
        { "a.jpg", 23, "train" },
        { "img0001.png", 79, "train" },
        { "img0002.png", 91, "test" },
        { "img0004.png", 83, "val" },
        { "sub/frame.0001.png", 41, "train" },
        { "straße/bild 7.jpg", 41, "train" },
    };
    for (const auto& c : cases) {
        const QString path = QString::fromUtf8(c.path);
        SCOPED_TRACE(c.path);
        EXPECT_EQ(splitOf(DatasetSplit(), path), c.of801010);
        // For a.jpg in bucket 23, the split 22/1/77 must not put it in val, 23/1/76 must, and
        // 24/1/75 must not. Checking the neighbours makes an off-by-one bucket fail.
        for (const int bucket : { c.bucket - 1, c.bucket, c.bucket + 1 }) {
            DatasetSplit exactly;
            exactly.train = bucket;
            exactly.val = 1;
            exactly.test = 99 - bucket;
            EXPECT_EQ(splitOf(exactly, path) == "val", bucket == c.bucket) << "bucket " << bucket;
        }
    }
}

TEST(DatasetSplit, SharesFollowThePercentages)
{
    DatasetSplit split;
    split.train = 70;
    split.val = 20;
    split.test = 10;
    QMap<QString, int> counts;
    // The 10000 paths are zero-padded to six digits. Only their spread over the splits is
    // measured.
    for (int i = 0; i < 10000; ++i)
        ++counts[splitOf(split, QString("folder/frame_%1.jpg").arg(i, 6, 10, QChar('0')))];
    EXPECT_NEAR(counts["train"], 7000, 250);
    EXPECT_NEAR(counts["val"], 2000, 200);
    EXPECT_NEAR(counts["test"], 1000, 150);

    const struct {
        const char* text;
        bool valid;
    } texts[] = { { "80/10/10", true }, { "100/0/0", true }, { "none", true }, { "80/10", false },
        { "80/10/20", false }, { "0/50/50", false }, { "a/b/c", false }, { "-10/60/50", false } };
    for (const auto& t : texts) {
        const Result<DatasetSplit> split = parseDatasetSplit(t.text);
        EXPECT_EQ(split.ok(), t.valid) << t.text;
        // A parse result carries an error message exactly when it fails.
        EXPECT_EQ(split.error().isEmpty(), t.valid) << t.text;
    }
}

} // namespace

namespace {

// The annotation is taken by value, so the caller's annotation stays as it was and the returned
// copy carries the id.
Annotation withId(Annotation annotation, int id)
{
    annotation.id = id;
    return annotation;
}

// Frames of a clip in a folder whose natural order (frame1, frame2, frame10)
// is not the byte order: two tracks (ids 3 and 7; 7 with two classes), an
// object without id, and a frame without an annotation file.
class TrackedFrames {
public:
    // frame1 holds track 3, track 7 (with two classes) and one object without an id. frame2 has
    // only an image. frame10 holds track 3 again. Natural order makes the frames numbers 1, 2 and
    // 3, whereas byte order would place frame10 before frame2.
    TrackedFrames()
    {
        AnnotationList first;
        first.insert(withId(makeAnnotation({ 0.25f, 0.5f, 0.25f, 0.5f }, { classEntry("car", 1.0f) }), 3));
        first.insert(withId(
            makeAnnotation({ 0.75f, 0.25f, 0.25f, 0.25f }, { classEntry("car", 1.0f), classEntry("truck", 0.0f) }), 7));
        first.insert(makeAnnotation({ 0.5f, 0.75f, 0.125f, 0.25f }, { classEntry("car", 1.0f) }));
        folder.writeAnnotated("clip/frame1.png", first);
        folder.writeImage("clip/frame2.png");
        AnnotationList last;
        last.insert(withId(makeAnnotation({ 0.375f, 0.5f, 0.25f, 0.5f }, { classEntry("car", 1.0f) }), 3));
        // The image is written at the fixtures' default size, 80x60 according to seqinfo.ini. The
        // box centre 0.375 with width 0.25 puts the left edge at (0.375 - 0.125) * 80 = 20 pixels.
        folder.writeAnnotated("clip/frame10.png", last);
    }

    // No task is set. split.none is set so that COCO places every frame in train.
    DatasetExportReport exportTo(const QString& out, DatasetFormat format)
    {
        DatasetExportOptions options;
        options.format = format;
        options.outDir = out;
        options.split.none = true;
        options.paths = QStringList { folder.path("clip") };
        return exportDataset(options);
    }

    DatasetFolder folder;
};

} // namespace

// MOT ground truth: frames numbered from 1 in natural order, a line per
// annotation with an id (one for an annotation of two classes), none for an
// annotation without id; import gives the ids and boxes back to the frames.
TEST(DatasetRoundTrip, MotSequenceCarriesTheTracksBothWays)
{
    TrackedFrames frames;
    const QString out = frames.folder.path("sequence");
    const DatasetExportReport exported = frames.exportTo(out, DatasetFormat::Mot);
    ASSERT_TRUE(exported.ok) << exported.error.toStdString() << exported.errors.join("\n").toStdString();
    // Three objects are exported: track 3 in frame 1, track 7 once despite its two classes, and
    // track 3 in frame 3. The object without an id is counted in withoutTrackId instead.
    EXPECT_EQ(exported.images, 3) << "a frame without annotations is still a frame";
    EXPECT_EQ(exported.objects, 3);
    EXPECT_EQ(exported.withoutTrackId, 1);
    EXPECT_TRUE(exported.notes.join("\n").contains("1 object(s) without an instance id left out"))
        << exported.notes.join("\n").toStdString();
    // Each line holds the frame number, track id, then left, top, width and height in pixels,
    // followed by 1,-1,-1,-1. For track 7, left = (0.75 - 0.125) * 80 = 50, top = (0.25 - 0.125) *
    // 60 = 7.5, width = 0.25 * 80 = 20 and height = 0.25 * 60 = 15.
    EXPECT_EQ(fileBytes(out + "/gt/gt.txt"),
        QByteArray("1,3,10.000000,15.000000,20.000000,30.000000,1,-1,-1,-1\n"
                   "1,7,50.000000,7.500000,20.000000,15.000000,1,-1,-1,-1\n"
                   "3,3,20.000000,15.000000,20.000000,30.000000,1,-1,-1,-1\n"));
    const QByteArray seqinfo = fileBytes(out + "/seqinfo.ini");
    for (const char* line : { "[Sequence]\n", "name=sequence\n", "imDir=img1\n", "seqLength=3\n", "imWidth=80\n",
             "imHeight=60\n", "imExt=.png\n" })
        EXPECT_TRUE(seqinfo.contains(line)) << line << seqinfo.toStdString();
    // img1 holds the frames under their numbers, in natural order.
    EXPECT_EQ(QFileInfo(out + "/img1/000003.png").symLinkTarget(),
        QFileInfo(frames.folder.path("clip/frame10.png")).absoluteFilePath());
    // Frame numbers come from natural order: frame2 is 000002 and frame10 is 000003, each a link
    // to its absolute source path.
    EXPECT_EQ(QFileInfo(out + "/img1/000002.png").symLinkTarget(),
        QFileInfo(frames.folder.path("clip/frame2.png")).absoluteFilePath());

    // Exported again over itself: the same bytes.
    const QMap<QString, QByteArray> first = folderSnapshot(out);
    ASSERT_TRUE(frames.exportTo(out, DatasetFormat::Mot).ok);
    EXPECT_EQ(folderSnapshot(out), first);

    // The import is run twice, once from the sequence folder and once from gt.txt directly.
    for (const QString& source : { out, out + "/gt/gt.txt" }) {
        SCOPED_TRACE(source.toStdString());
        // Annotation files from the previous pass are removed first. Without this, the import
        // would skip frames that already have a file and report fewer images.
        for (const QString& name : QDir(out + "/img1").entryList({ "*.anns.json" }))
            QFile::remove(out + "/img1/" + name);
        DatasetImportOptions options;
        options.format = DatasetFormat::Mot;
        options.source = source;
        const DatasetImportReport imported = importDataset(options);
        ASSERT_TRUE(imported.error.isEmpty()) << imported.error.toStdString();
        EXPECT_EQ(imported.failed, 0);
        // Two images are imported, frames 1 and 3. Frame 2 has no lines in gt.txt, so it gets no
        // annotation file.
        EXPECT_EQ(imported.images, 2);
        EXPECT_EQ(imported.objects, 3);
        // Two classes were exported; the lines carry none, so the objects are "object".
        EXPECT_TRUE(imported.messages.join("\n").contains("names 2 classes"))
            << imported.messages.join("\n").toStdString();
        const AnnotationFileRead frame1 = readAnnotationFile(out + "/img1/000001.anns.json");
        ASSERT_TRUE(frame1.ok) << frame1.error;
        ASSERT_EQ(frame1.annotations.size(), 2u);
        // frame1 gets tracks 3 and 7 back, in that order. The object without an id was never
        // exported, so it does not come back.
        EXPECT_EQ(frame1.annotations[0].id, 3);
        EXPECT_EQ(frame1.annotations[1].id, 7);
        EXPECT_TRUE(near(frame1.annotations[1].rect.x_c, 0.75f) && near(frame1.annotations[1].rect.y_c, 0.25f)
            && near(frame1.annotations[1].rect.width, 0.25f) && near(frame1.annotations[1].rect.height, 0.25f));
        // The lines carry no class names, so every imported object is named "object".
        EXPECT_EQ(frame1.annotations[0].classes.begin()->name, "object");
        EXPECT_FALSE(QFileInfo::exists(out + "/img1/000002.anns.json"));
        const AnnotationFileRead frame3 = readAnnotationFile(out + "/img1/000003.anns.json");
        ASSERT_TRUE(frame3.ok) << frame3.error;
        ASSERT_EQ(frame3.annotations.size(), 1u);
        EXPECT_EQ(frame3.annotations[0].id, 3);
        EXPECT_TRUE(near(frame3.annotations[0].rect.x_c, 0.375f));
    }
}

// COCO export writes track_id for annotations with an id, and import gives
// it back as the id; annotations without one stay without.
TEST(DatasetRoundTrip, CocoCarriesInstanceIdsAsTrackIds)
{
    TrackedFrames frames;
    const QString out = frames.folder.path("coco");
    const DatasetExportReport exported = frames.exportTo(out, DatasetFormat::Coco);
    ASSERT_TRUE(exported.ok) << exported.error.toStdString();
    const QByteArray coco = fileBytes(out + "/annotations/instances_train.json");
    EXPECT_TRUE(coco.contains("\"track_id\":3")) << coco.toStdString();
    EXPECT_TRUE(coco.contains("\"track_id\":7"));
    // Track 7 is written twice, once for car and once for truck, and track 3 twice, once per
    // frame. The annotation without an id gets no track_id.
    EXPECT_EQ(coco.count("\"track_id\""), 4) << "two objects of id 7 (car, truck), two of id 3, none without id";

    DatasetImportOptions options;
    options.format = DatasetFormat::Coco;
    options.source = out;
    const DatasetImportReport imported = importDataset(options);
    ASSERT_TRUE(imported.error.isEmpty()) << imported.error.toStdString();
    // With split none, frame1 lies under images/train, and its annotation file is written next to
    // it.
    const AnnotationFileRead frame1 = readAnnotationFile(annotationFilePath(out + "/images/train/frame1.png"));
    ASSERT_TRUE(frame1.ok) << frame1.error;
    ASSERT_EQ(frame1.annotations.size(), 3u);
    EXPECT_EQ(frame1.annotations[0].id, 3);
    // An id of -1 marks the imported annotation that had no track_id.
    EXPECT_EQ(frame1.annotations[1].id, -1);
    EXPECT_EQ(frame1.annotations[2].id, 7);
    // The two COCO entries sharing track 7 and one box come back as one annotation with both
    // classes.
    EXPECT_EQ(frame1.annotations[2].classes.size(), 2u);
}
