// lumitag import over datasets shaped like those other tools publish: what it
// writes is compared with the counts it prints, case by case.
#include "batch/DatasetFixtures.h"

#include "annotation/ImageHeader.h"
#include "annotation/MetaFile.h"
#include "batch/CocoDataset.h"
#include "batch/YoloDataset.h"

#include <QBuffer>
#include <QProcess>
#include <QRegularExpression>

#include <functional>

namespace {

struct ImportRun {
    // -1 until the process ends normally; runImport also leaves -1 after a crash.
    int exitCode = -1;
    QString out;
    QString err;

    // The number a summary line prints ("Objects:              3"); -1 when absent.
    [[nodiscard]] int count(const QString& label) const
    {
        // The label is escaped and must start a line and be followed directly by a colon, so
        // count("Objects") reads "Objects:              3" as 3 but ignores "Objects written: 3".
        const QRegularExpressionMatch match = QRegularExpression(
            "^" + QRegularExpression::escape(label) + ":\\s+(\\d+)", QRegularExpression::MultilineOption)
                                                  .match(out);
        // Absent lines give -1, which a case expecting 0 objects can tell apart from a printed 0.
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    }
};

ImportRun runImport(const QStringList& arguments)
{
    QProcess process;
    // The executable path is fixed at build time; "import" is always the first argument.
    process.start(QStringLiteral(LUMITAG_EXECUTABLE), QStringList { "import" } + arguments);
    EXPECT_TRUE(process.waitForFinished(60000));
    // A crashed process gets exit code -1, so it never matches a case that expects 0.
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError()) };
}

// What import wrote below folder: annotation files and the objects in them
// (one per class of each annotation).
struct Written {
    int files = 0;
    int objects = 0;
};

// Counts objects the way import's summary does, one per class on each annotation, so a box
// carrying cat and dog adds 2.
Written writtenBelow(const QString& folder)
{
    Written written;
    QDirIterator it(folder, { "*.anns.json" }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const AnnotationFileRead read = readAnnotationFile(it.next());
        // A file that fails to read still counts as a file, so the totals and this expectation
        // both report it.
        EXPECT_TRUE(read.ok) << read.error;
        ++written.files;
        for (const Annotation& annotation : read.annotations)
            written.objects += static_cast<int>(annotation.classes.size());
    }
    return written;
}

AnnotationList annotationsOf(const QString& image)
{
    // On a failed read the test is marked failed and whatever list the read holds is returned.
    const AnnotationFileRead read = readAnnotationFile(annotationFilePath(image));
    EXPECT_TRUE(read.ok) << read.error;
    return read.annotations;
}

// The closing brace is left off so a caller can append keypoint fields; cocoFile closes it.
const char* const kPersonCategory = R"({"id":1,"name":"person","supercategory":"person")";

// A COCO image of 100 x 50 pixels with one person whose box is [10, 5, 40, 20].
QByteArray cocoFile(const QByteArray& category, const QByteArray& annotations)
{
    // The trailing "}]}" closes the category object, the categories array and the whole file;
    // width and height here must match the image a case writes.
    return R"({"images":[{"id":1,"file_name":"a.png","width":100,"height":50}],"annotations":[)" + annotations
        + R"(],"categories":[)" + category + "}]}";
}

} // namespace

TEST(DatasetImport, WrittenObjectsMatchThePrintedCounts)
{
    struct Case {
        const char* name;
        std::function<QStringList(DatasetFolder&)> make; // builds the dataset; the arguments of import
        // The expected exit code, then the Images and Objects counts, which must hold both for the
        // printed summary and for the files found on disk.
        int exitCode;
        int images;
        int objects;
        QString says; // part of standard error or output; empty for nothing to look for
        std::function<void(DatasetFolder&)> check = {};
    };
    const Case cases[] = {
        { "YOLO rows with one box: another class joins, the same class is merged",
            [](DatasetFolder& d) {
                // Four rows: two identical cat rows at the centre, a dog on that same box, and a
                // small cat elsewhere. The duplicate cat is reported and dropped. The dog joins
                // the centre box, giving 2 annotations and 3 objects.
                d.writeText("y/data.yaml", "train: images/train\nnames: [cat, dog]\n");
                d.writeImage("y/images/train/a.png");
                d.writeText("y/labels/train/a.txt",
                    "0 0.5 0.5 0.2 0.2\n0 0.5 0.5 0.2 0.2\n1 0.5 0.5 0.2 0.2\n0 0.3 0.3 0.1 0.1\n");
                return QStringList { "--format", "yolo", d.path("y") };
            },
            0, 1, 3, "labels/train/a.txt: 1 object(s) with the same box and class as another object",
            [](DatasetFolder& d) {
                const AnnotationList list = annotationsOf(d.path("y/images/train/a.png"));
                ASSERT_EQ(list.size(), 2u);
                EXPECT_EQ(list[1].classes.size(), 2u); // cat and dog on the box at the centre
            } },
        { "COCO instances and person_keypoints of the same images",
            [](DatasetFolder& d) {
                // 100 x 50, the size the COCO records declare.
                d.writeImage("c/images/train/a.png", { 100, 50 });
                d.writeText("c/annotations/instances_train.json",
                    cocoFile(kPersonCategory,
                        R"({"id":1,"image_id":1,"category_id":1,"bbox":[10,5,40,20],"iscrowd":0,)"
                        R"("segmentation":[[10,5,50,5,50,25,10,25]]})"));
                // The same box and class appear again with keypoints: nose at (20, 10) with
                // visibility 2, left_eye with visibility 0. Both files describe one object, so 1
                // is expected.
                d.writeText("c/annotations/person_keypoints_train.json",
                    cocoFile(QByteArray(kPersonCategory) + R"(,"keypoints":["nose","left_eye"],"skeleton":[[1,2]])",
                        R"({"id":1,"image_id":1,"category_id":1,"bbox":[10,5,40,20],"iscrowd":0,)"
                        R"("keypoints":[20,10,2,0,0,0],"num_keypoints":1})"));
                // --meta-out sends the class description to its own file rather than into the
                // dataset folder.
                return QStringList { "--format", "coco", "--meta-out", d.path("people.meta.json"), d.path("c") };
            },
            0, 1, 1, "Meta file:",
            [](DatasetFolder& d) {
                const AnnotationList list = annotationsOf(d.path("c/images/train/a.png"));
                ASSERT_EQ(list.size(), 1u);
                ASSERT_EQ(list[0].classes.size(), 1u);
                EXPECT_EQ(list[0].contours.size(), 1u);
                // Only the nose survives because left_eye has visibility 0; its x of 0.2 is 20
                // divided by the image width of 100.
                ASSERT_EQ(list[0].classes[0].keypoints.size(), 1u);
                EXPECT_EQ(list[0].classes[0].keypoints[0].key, "nose");
                EXPECT_FLOAT_EQ(list[0].classes[0].keypoints[0].x, 0.2f);
                // The classes go where they were asked for, never into the dataset.
                const DetectorMeta meta = readMetaFile(d.path("people.meta.json"));
                ASSERT_EQ(meta.Classes.size(), 1u);
                // The meta file keeps both keypoint names from the category, even though no object
                // has a left_eye.
                EXPECT_EQ(meta.Classes[0].Keypoints.Names, (std::vector<std::string> { "nose", "left_eye" }));
                EXPECT_FALSE(QFileInfo::exists(d.path("c/dataset.meta.json")));
            } },
        { "COCO crowd regions are left out and counted",
            [](DatasetFolder& d) {
                d.writeImage("k/a.png", { 100, 50 });
                // The second annotation is a crowd covering the whole image, with a run-length
                // segmentation; it must be counted in its own summary line, not written.
                d.writeText("k/instances.json",
                    cocoFile(kPersonCategory,
                        R"({"id":1,"image_id":1,"category_id":1,"bbox":[10,5,40,20],"iscrowd":0},)"
                        R"({"id":2,"image_id":1,"category_id":1,"bbox":[0,0,100,50],"iscrowd":1,)"
                        R"("segmentation":{"counts":[0,5000],"size":[50,100]}})"));
                // A single instances file is given instead of a dataset folder; its images are
                // found beside it.
                return QStringList { "--format", "coco", d.path("k/instances.json") };
            },
            0, 1, 1, "Crowd regions:        1 (left out)" },
        { "WebP images",
            [](DatasetFolder& d) {
                d.writeText("w/data.yaml", "train: images/train\nnames: [cat]\n");
                // writeImage encodes by extension, so this is a real WebP file.
                d.writeImage("w/images/train/a.webp");
                d.writeText("w/labels/train/a.txt", "0 0.5 0.5 0.2 0.2\n");
                return QStringList { "--format", "yolo", d.path("w") };
            },
            0, 1, 1, "" },
        { "the usual template: comments, an empty test split, names on several lines, a byte-order mark",
            [](DatasetFolder& d) {
                // A byte-order mark at the start, comments after values, a test key with no value,
                // and a names list wrapped over two lines.
                d.writeText("t/data.yaml",
                    "\xEF\xBB\xBF# Train/val/test sets\n"
                    "path: .  # dataset root dir\n"
                    "train: images/train  # train images (relative to 'path')\n"
                    "val: images/train\n"
                    "test: # test images (optional)\n\n"
                    "# Classes\n"
                    "names: ['person', 'bicycle',\n"
                    "        'car']\n");
                d.writeImage("t/images/train/a.png");
                d.writeText("t/labels/train/a.txt",
                    "\xEF\xBB\xBF"
                    "2 0.5 0.5 0.2 0.2\n1 0.4 0.4 0.1 0.1\n");
                // The data.yaml file itself is passed instead of its folder.
                return QStringList { "--format", "yolo", d.path("t/data.yaml") };
            },
            0, 1, 2, "",
            [](DatasetFolder& d) {
                const AnnotationList list = annotationsOf(d.path("t/images/train/a.png"));
                ASSERT_EQ(list.size(), 2u);
                // Class id 2 must resolve to the third name even though the list is split across
                // lines.
                EXPECT_EQ(list[1].classes[0].name, "car");
            } },
        { "a moved dataset whose path names the old place",
            [](DatasetFolder& d) {
                // The original beside it, with its own labels: nothing there may change.
                for (const QString& at : { QString("old"), QString("moved") }) {
                    // Both copies name "old" as their root, and names are given as an id mapping.
                    // Importing "moved" must use moved's own folder and leave "old" without
                    // annotation files.
                    d.writeText(at + "/data.yaml",
                        "path: \"" + d.path("old").toUtf8() + "\"\ntrain: images/train\nnames:\n  0: cat\n");
                    d.writeImage(at + "/images/train/a.png");
                    d.writeText(at + "/labels/train/a.txt", "0 0.5 0.5 0.2 0.2\n");
                }
                return QStringList { "--format", "yolo", d.path("moved") };
            },
            0, 1, 1, "does not hold the image folders; they are taken from the file's own folder",
            [](DatasetFolder& d) {
                EXPECT_TRUE(QFileInfo::exists(d.path("moved/images/train/a.anns.json")));
                EXPECT_FALSE(QFileInfo::exists(d.path("old/images/train/a.anns.json")));
            } },
        { "a split without a labels folder is left alone",
            [](DatasetFolder& d) {
                // val lists images/val, which holds an image but has no labels/val, so b.png must
                // get no annotation file and the Images count stays 1.
                d.writeText("s/data.yaml", "train: images/train\nval: images/val\nnames: [cat]\n");
                d.writeImage("s/images/train/a.png");
                d.writeText("s/labels/train/a.txt", "0 0.5 0.5 0.2 0.2\n");
                d.writeImage("s/images/val/b.png");
                return QStringList { "--format", "yolo", d.path("s") };
            },
            0, 1, 1, "the val split has no labels folder",
            [](DatasetFolder& d) { EXPECT_FALSE(QFileInfo::exists(d.path("s/images/val/b.anns.json"))); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case; it is removed when the iteration ends.
        DatasetFolder folder;
        const ImportRun run = runImport(c.make(folder));
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        // The message may appear on either stream. An empty says is contained in any text, so
        // cases without one pass this check.
        EXPECT_TRUE(run.err.contains(c.says) || run.out.contains(c.says)) << run.err.toStdString();
        // The whole scratch folder is searched, so annotation files written anywhere, such as in
        // the "old" copy, raise the counts.
        const Written written = writtenBelow(folder.path());
        EXPECT_EQ(run.count("Images"), c.images) << run.out.toStdString();
        EXPECT_EQ(run.count("Objects"), c.objects) << run.out.toStdString();
        // One annotation file is expected per imported image.
        EXPECT_EQ(written.files, c.images);
        EXPECT_EQ(written.objects, c.objects);
        if (c.check)
            c.check(folder);
    }
}

// The readers of outside input refuse what they cannot use with a message
// that names the place, and bound what a file may declare.
TEST(DatasetImport, ReadersRefuseWhatTheyCannotUse)
{
    const struct {
        // An empty says means the text must be read without error.
        const char* text;
        QString says; // empty: read
    } yamlCases[] = {
        { "names: {0: a, 1: b}\ntrain: x\n", "" },
        { "names:\n  - a\n  - b\n", "" },
        { "train: [a, b]\nnames: [a]\n", "" },
        { "names: [a]\nkpt_shape: [1000000, 3]\n", "data.yaml line 2: kpt_shape must be [count, 2] or [count, 3]" },
        { "names: [a]\nkpt_shape: [17, 4]\n", "kpt_shape must be" },
        { "names:\n  0: a\n  2: b\n", "the class ids under names must run from 0 without gaps." },
        { "names: [a]\ntrain: train.txt\n", "train names a list of images (train.txt), which is not read" },
        { "train: x\n", "data.yaml names no classes." },
        { "names: [a\n", "not readable as YAML" },
        { "just text", "the file is not a mapping" },
    };
    for (const auto& c : yamlCases) {
        SCOPED_TRACE(c.text);
        const Result<YoloDataDescription> read = parseYoloDataYaml(c.text);
        // ok must match whether a message is expected. The second check then needs the expected
        // fragment inside the error text; an empty fragment matches anything.
        EXPECT_EQ(read.ok(), c.says.isEmpty()) << read.error().toStdString();
        EXPECT_TRUE(read.error().contains(c.says)) << read.error().toStdString();
    }
    // A flow list for train and an id mapping for names: splits keeps the list and names come out
    // in id order.
    const Result<YoloDataDescription> lists = parseYoloDataYaml("train: [a, b]\nnames: {0: x, 1: y}\n");
    ASSERT_TRUE(lists.ok());
    EXPECT_EQ(lists.value().splits.value("train"), (QStringList { "a", "b" }));
    EXPECT_EQ(lists.value().names, (std::vector<std::string> { "x", "y" }));

    const QByteArray image = R"({"id":1,"file_name":"a.png","width":100,"height":50})";
    const struct {
        QByteArray text;
        QString says;
    } cocoCases[] = {
        { R"({"images":[{"id":1,"file_name":"a.png","width":4294967297,"height":50}],"annotations":[],"categories":[]})",
            "images[0]: width is 4294967297, more than 1048576" },
        { R"({"images":[{"id":1,"file_name":"a.png","width":-3,"height":50}],"annotations":[],"categories":[]})",
            "images[0]: width is -3, outside 1..1048576" },
        { R"({"images":[],"annotations":[],"categories":[{"id":1,"name":"a"},{"id":1,"name":"b"}]})",
            "categories[1]: the category id 1 is listed twice" },
        { R"({"images":[)" + image
                + R"(],"annotations":[{"image_id":1,"category_id":1,"bbox":[1,2,3]}],"categories":[{"id":1,"name":"a"}]})",
            "annotations[0]: bbox does not hold four numbers" },
        { R"({"images":[)" + image
                + R"(],"annotations":[{"image_id":1,"category_id":4294967297,"bbox":[1,2,3,4]}],"categories":[{"id":1,"name":"a"}]})",
            "annotations[0]: category_id 4294967297 is not among the categories" },
        { R"({"images":[)" + image + R"(],"annotations":[],"categories":[{"id":1,"name":7}]})",
            "categories[0]: name is missing or not a text" },
        { "\xEF\xBB\xBF"
          R"({"images":[],"annotations":[],"categories":[]})",
            "" },
    };
    for (const auto& c : cocoCases) {
        SCOPED_TRACE(c.text.toStdString());
        // The parser takes a view over the raw bytes with an explicit length.
        const Result<CocoFile> read = parseCocoText(std::string_view(c.text.constData(), c.text.size()));
        EXPECT_EQ(read.ok(), c.says.isEmpty()) << read.error().toStdString();
        EXPECT_TRUE(read.error().contains(c.says)) << read.error().toStdString();
    }

    // A byte-order mark before the first row must not stop that row being read.
    const Result<std::vector<YoloRow>> bom = parseYoloLabels("\xEF\xBB\xBF"
                                                             "0 0.5 0.5 0.1 0.1\n",
        1, 0, 0);
    ASSERT_TRUE(bom.ok()) << bom.error().toStdString();
    EXPECT_EQ(bom.value().size(), 1u);
}

// The size a WebP declares, from each of its three kinds of first chunk.
TEST(DatasetImport, WebpHeadersGiveTheirSize)
{
    const auto webp = [](const QByteArray& chunk, const QByteArray& data) {
        // A RIFF container with its size fields left at zero, the chosen first chunk and its
        // payload. The 40 zero bytes of padding keep the buffer long enough for whatever the
        // header reader fetches.
        QByteArray bytes = "RIFF" + QByteArray(4, '\0') + "WEBP" + chunk + QByteArray(4, '\0') + data;
        return bytes + QByteArray(40, '\0');
    };
    const struct {
        QByteArray bytes;
        qint64 width;
        qint64 height;
    } cases[] = {
        // VP8X: flags, reserved, then width - 1 and height - 1 in 24 bits.
        { webp("VP8X", QByteArray("\0\0\0\0", 4) + QByteArray("\x3f\x1f\x00", 3) + QByteArray("\xdf\x0e\x00", 3)), 8000,
            3808 },
        // VP8L: 0x2f, then 14 bits width - 1 and 14 bits height - 1.
        { webp("VP8L", QByteArray("\x2f", 1) + QByteArray("\x3f\xc0\x07\x00", 4)), 64, 32 },
        // VP8: frame tag, start code, 14-bit width and height.
        { webp("VP8 ", QByteArray("\0\0\0\x9d\x01\x2a", 6) + QByteArray("\x80\x02\xe0\x01", 4)), 640, 480 },
    };
    for (const auto& c : cases) {
        // Each case reads from its own in-memory buffer, not a file.
        QBuffer buffer;
        buffer.setData(c.bytes);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        const ImageHeader header = readImageHeader(buffer);
        EXPECT_EQ(header.format, "WebP");
        EXPECT_EQ(header.width, c.width);
        EXPECT_EQ(header.height, c.height);
    }
    // A real file from the codec library.
    DatasetFolder folder;
    // A file written by OpenCV checks the reader against the codec's own layout, not just the
    // hand-built headers above.
    const QString path = folder.writeImage("real.webp", { 123, 45 });
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const ImageHeader header = readImageHeader(file);
    EXPECT_EQ(header.width, 123);
    EXPECT_EQ(header.height, 45);
}
