// Bad input to export and import: a clear message per file, a non-zero exit
// code, and never a half-written dataset.
#include "batch/DatasetFixtures.h"

#include "batch/DatasetExport.h"
#include "batch/DatasetImport.h"

#include <QProcess>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// One annotation of class "cat" at confidence 1.0, enough to make an image count as annotated.
AnnotationList oneCat()
{
    AnnotationList list;
    list.insert(makeAnnotation({ 0.5f, 0.5f, 0.4f, 0.4f }, { classEntry("cat", 1.0f) }));
    return list;
}

// COCO export of the src folder into out/dataset; tests change the format or the output folder
// from here.
DatasetExportOptions exportOptions(const DatasetFolder& folder)
{
    DatasetExportOptions options;
    options.format = DatasetFormat::Coco;
    options.outDir = folder.path("out/dataset");
    options.paths = QStringList { folder.path("src") };
    return options;
}

// Nothing of the dataset, and no temporary folder, is left in the parent.
void expectNothingWritten(const DatasetFolder& folder)
{
    // Hidden entries are listed too, so a leftover staging folder such as ".dataset.partial-..."
    // would also fail the check.
    EXPECT_FALSE(QFileInfo::exists(folder.path("out/dataset")));
    EXPECT_EQ(
        QDir(folder.path("out")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

// Images a and c are sound and b is damaged in each case, so exactly one error is expected, naming
// b's file and what went wrong, and the report must say nothing was written.
TEST(DatasetExportFailure, BadFilesStopTheExportWithOneMessageEach)
{
    // mentions is a path relative to the folder, checked as a full path in the error; says is a
    // fragment of its reason.
    const struct {
        const char* what;
        std::function<void(DatasetFolder&)> damage;
        QString mentions; // relative to the folder
        QString says;
    } cases[] = {
        { "unreadable annotation file",
            [](DatasetFolder& f) {
                f.writeImage("src/b.png");
                // The JSON stops in the middle of an object.
                f.writeText("src/b.anns.json", "[ { \"rect\": ");
            },
            "src/b.anns.json", "cannot read the annotation file" },
        { "annotation file of the wrong shape",
            [](DatasetFolder& f) {
                f.writeImage("src/b.png");
                // Valid JSON, but the entry has no rect, so the file is still refused.
                f.writeText("src/b.anns.json", "[ { \"classes\": {} } ]");
            },
            "src/b.anns.json", "cannot read the annotation file" },
        { "image that does not decode",
            [](DatasetFolder& f) {
                // The image file is text, and the annotation file beside it is valid.
                f.writeText("src/b.png", "not a picture at all");
                EXPECT_TRUE(writeAnnotationFile(f.path("src/b.anns.json"), oneCat(), true).ok);
            },
            "src/b.png", "cannot be decoded" },
        { "image whose header reads but whose pixels do not decode",
            [](DatasetFolder& f) {
                std::vector<uchar> png;
                // The first 33 bytes of a PNG are its 8-byte signature and its 25-byte header
                // chunk (length, type, 13 data bytes and CRC), so the size can be read while the
                // pixels cannot.
                ASSERT_TRUE(cv::imencode(".png", cv::Mat(60, 80, CV_8UC3, cv::Scalar(1, 2, 3)), png));
                // The signature and the header chunk, then no image data.
                f.writeText(
                    "src/b.png", QByteArray(reinterpret_cast<const char*>(png.data()), 33) + QByteArray(4000, '\x5a'));
                EXPECT_TRUE(writeAnnotationFile(f.path("src/b.anns.json"), oneCat(), true).ok);
            },
            "src/b.png", "cannot be decoded" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DatasetFolder folder;
        folder.writeAnnotated("src/a.png", oneCat());
        folder.writeAnnotated("src/c.png", oneCat());
        c.damage(folder);
        // The parent folder exists before the export so expectNothingWritten can check that it
        // stays empty.
        QDir().mkpath(folder.path("out"));
        const DatasetExportReport report = exportDataset(exportOptions(folder));
        EXPECT_FALSE(report.ok);
        ASSERT_EQ(report.errors.size(), 1) << report.errors.join("\n").toStdString();
        EXPECT_TRUE(report.errors[0].contains(folder.path(c.mentions))) << report.errors[0].toStdString();
        EXPECT_TRUE(report.errors[0].contains(c.says)) << report.errors[0].toStdString();
        EXPECT_TRUE(report.error.contains("nothing was written")) << report.error.toStdString();
        expectNothingWritten(folder);
    }
}

// out/dataset holds a file but no export manifest, so it is refused and its file keeps its bytes.
TEST(DatasetExportFailure, AFolderThatIsNotAnEarlierExportIsNeverReplaced)
{
    DatasetFolder folder;
    folder.writeAnnotated("src/a.png", oneCat());
    const QString precious = folder.writeText("out/dataset/notes.txt", "mine");
    const DatasetExportOptions options = exportOptions(folder);
    DatasetExportReport report = exportDataset(options);
    EXPECT_FALSE(report.ok);
    EXPECT_TRUE(report.error.contains("is not a dataset written by lumitag export")) << report.error.toStdString();
    EXPECT_EQ(fileBytes(precious), QByteArray("mine"));
    EXPECT_EQ(QDir(folder.path("out")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList { "dataset" });

    // An earlier export is replaced as a whole: what it wrote for an image
    // that is gone since goes with it.
    QFile::remove(precious);
    folder.writeAnnotated("src/gone.png", oneCat());
    ASSERT_TRUE(exportDataset(options).ok);
    // gone.png is exported once, then removed from the sources before the next export.
    ASSERT_TRUE(QFile::remove(folder.path("src/gone.png")));
    const QString goneLabel = "out/dataset/annotations/instances_train.json";
    ASSERT_TRUE(fileBytes(folder.path(goneLabel)).contains("gone.png"));
    // The second export replaces the dataset as a whole, so gone.png's entry disappears from the
    // COCO file.
    report = exportDataset(options);
    ASSERT_TRUE(report.ok) << report.error.toStdString();
    EXPECT_FALSE(fileBytes(folder.path(goneLabel)).contains("gone.png"));
    EXPECT_TRUE(QFileInfo::exists(folder.path("out/dataset/annotations/instances_train.json")));
    EXPECT_TRUE(QFileInfo::exists(folder.path("out/dataset/dataset.manifest.json")));
}

// An earlier export with anything beside what it wrote is refused and left
// byte for byte as it was.
TEST(DatasetExportFailure, AnEarlierExportWithOtherFilesIsLeftAsItWas)
{
    // Each case changes a finished YOLO export without a split, then adds a new source image, so a
    // second export that went through would have changed the files; the refusal must name what it
    // found.
    const struct {
        const char* what;
        std::function<void(DatasetFolder&)> change;
        QString says;
    } cases[] = {
        { "a file beside the dataset's files", [](DatasetFolder& f) { f.writeText("out/dataset/notes.txt", "mine"); },
            "notes.txt" },
        { "annotation files an import wrote beside the images",
            [](DatasetFolder& f) { f.writeText("out/dataset/images/train/a.anns.json", "[]\n"); },
            "images/train/a.anns.json" },
        { "a label file edited since",
            [](DatasetFolder& f) { f.writeText("out/dataset/labels/train/a.txt", "0 0.5 0.5 0.1 0.1\n"); },
            "labels/train/a.txt" },
        { "a folder made in it", [](DatasetFolder& f) { QDir().mkpath(f.path("out/dataset/runs/exp1")); }, "runs" },
        { "no manifest (a dataset.meta.json alone does not make an export)",
            [](DatasetFolder& f) { QFile::remove(f.path("out/dataset/dataset.manifest.json")); },
            "dataset.manifest.json" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DatasetFolder folder;
        folder.writeAnnotated("src/a.png", oneCat());
        DatasetExportOptions options = exportOptions(folder);
        options.format = DatasetFormat::Yolo;
        options.split.none = true;
        ASSERT_TRUE(exportDataset(options).ok);
        c.change(folder);
        // The snapshot covers every file under out, with its bytes, so any change the refused
        // export made would show.
        const QMap<QString, QByteArray> before = folderSnapshot(folder.path("out"));
        const QStringList entries = QDir(folder.path("out/dataset")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        folder.writeAnnotated("src/b.png", oneCat());

        const DatasetExportReport report = exportDataset(options);
        EXPECT_FALSE(report.ok);
        EXPECT_TRUE(report.error.contains(c.says)) << report.error.toStdString();
        EXPECT_TRUE(report.error.contains("it is left as it is")) << report.error.toStdString();
        EXPECT_EQ(folderSnapshot(folder.path("out")), before);
        EXPECT_EQ(QDir(folder.path("out/dataset")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), entries);
        EXPECT_EQ(QDir(folder.path("out")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList { "dataset" });
    }
}

// --out naming a link to an earlier export replaces the folder it names; the
// link stays and the folder is never emptied.
TEST(DatasetExportFailure, AnOutputLinkToAnEarlierExportIsFollowed)
{
    // The first export goes to real/dataset; out/dataset is then a symbolic link to it.
    DatasetFolder folder;
    folder.writeAnnotated("src/a.png", oneCat());
    DatasetExportOptions options = exportOptions(folder);
    options.outDir = folder.path("real/dataset");
    ASSERT_TRUE(exportDataset(options).ok);
    QDir().mkpath(folder.path("out"));
    ASSERT_TRUE(QFile::link(folder.path("real/dataset"), folder.path("out/dataset")));
    folder.writeAnnotated("src/b.png", oneCat());

    options.outDir = folder.path("out/dataset");
    const DatasetExportReport report = exportDataset(options);
    ASSERT_TRUE(report.ok) << report.error.toStdString();
    // The export goes through the link, says so in its notes, and leaves the link in place.
    EXPECT_TRUE(report.notes.join("\n").contains("is a symbolic link")) << report.notes.join("\n").toStdString();
    EXPECT_TRUE(QFileInfo(folder.path("out/dataset")).isSymLink());
    EXPECT_EQ(report.images, 2);
    // Which split each image went to is not fixed, so the three COCO files are read together to
    // find both names.
    const QByteArray coco = fileBytes(folder.path("real/dataset/annotations/instances_train.json"))
        + fileBytes(folder.path("real/dataset/annotations/instances_val.json"))
        + fileBytes(folder.path("real/dataset/annotations/instances_test.json"));
    EXPECT_TRUE(coco.contains("a.png") && coco.contains("b.png"));
    // Nothing else is left beside real/dataset, so no staging or set-aside folder remains.
    EXPECT_EQ(QDir(folder.path("real")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList { "dataset" });
}

// What a killed export leaves beside the output folder is cleared by the
// next export into it, and said.
TEST(DatasetExportFailure, WhatAKilledExportLeftIsClearedAndSaid)
{
    // The first export gives the snapshot that the later run must reproduce.
    DatasetFolder folder;
    folder.writeAnnotated("src/a.png", oneCat());
    const DatasetExportOptions options = exportOptions(folder);
    ASSERT_TRUE(exportDataset(options).ok);
    const QMap<QString, QByteArray> exported = folderSnapshot(folder.path("out/dataset"));

    // Killed while writing: a staging folder. Killed between the two renames
    // of a file system that cannot exchange folders: the old dataset aside.
    folder.writeText("out/.dataset.partial-AbC123/images/train/a.png", "half a copy");
    // The finished dataset is moved aside under a hidden name, so out/dataset does not exist when
    // the export starts.
    ASSERT_TRUE(QDir().rename(folder.path("out/dataset"), folder.path("out/.dataset.previous-XyZ789")));
    const DatasetExportReport report = exportDataset(options);
    ASSERT_TRUE(report.ok) << report.error.toStdString();
    const QString notes = report.notes.join("\n");
    // The notes must name the removed staging folder and say the set-aside dataset was put back.
    EXPECT_TRUE(notes.contains("Removed " + folder.path("out/.dataset.partial-AbC123") + ", left by an export"))
        << notes.toStdString();
    EXPECT_TRUE(notes.contains(folder.path("out/dataset") + " was put back")) << notes.toStdString();
    EXPECT_EQ(QDir(folder.path("out")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList { "dataset" });
    // The sources have not changed, so the new export matches the first one file for file.
    EXPECT_EQ(folderSnapshot(folder.path("out/dataset")), exported);
}

// Runs the real program, as another user than root when we are root (root
// writes everywhere, so a folder without write permission would not stop it).
struct CommandRun {
    // exitCode stays -1 when the program did not finish normally.
    int exitCode = -1;
    QString out;
    QString err;
};

// Starts the built program and waits up to 60 seconds. With unprivileged set and a root effective
// user id, it is run through setpriv as nobody/nogroup with no extra groups.
CommandRun runLumitag(const QStringList& arguments, bool unprivileged = false)
{
    QProcess process;
    QString program = QStringLiteral(LUMITAG_EXECUTABLE);
    QStringList args = arguments;
    // The setpriv options go in front of the program path, which goes in front of the original
    // arguments.
    if (unprivileged && ::geteuid() == 0) {
        args.prepend(program);
        args = QStringList { "--reuid=nobody", "--regid=nogroup", "--clear-groups" } + args;
        program = QStandardPaths::findExecutable("setpriv");
    }
    process.start(program, args);
    EXPECT_TRUE(process.waitForFinished(60000));
    // A crash or a timeout gives -1, never the exit code of an unfinished process.
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        QString::fromLocal8Bit(process.readAllStandardOutput()),
        QString::fromLocal8Bit(process.readAllStandardError()) };
}

// If root cannot drop its privileges, the permission check cannot fail, so the test is skipped.
TEST(DatasetExportFailure, AnOutputFolderWithoutWritePermissionIsReported)
{
    if (::geteuid() == 0 && QStandardPaths::findExecutable("setpriv").isEmpty())
        GTEST_SKIP() << "running as root without setpriv to drop the privilege";
    DatasetFolder folder;
    folder.writeAnnotated("src/a.png", oneCat());
    QDir().mkpath(folder.path("out"));
    // Everything readable; the output's parent not writable.
    for (const QString& path : { folder.path(), folder.path("src"), folder.path("out") })
        QFile::setPermissions(path,
            QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup
                | (path == folder.path("src") ? QFile::WriteOwner : QFile::Permissions()));
    // The source files are made read-only for everyone; the export only needs to read them.
    for (const QString& file : QDir(folder.path("src")).entryList(QDir::Files))
        QFile::setPermissions(folder.path("src/" + file), QFile::ReadOwner | QFile::ReadOther | QFile::ReadGroup);

    const CommandRun run
        = runLumitag({ "export", "--format", "yolo", "--out", folder.path("out/dataset"), folder.path("src") }, true);
    // Exit code 2 is expected, with the folder that cannot be written to named in the message.
    EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("Cannot write in " + folder.path("out"))) << run.err.toStdString();
    expectNothingWritten(folder);
    // Gives the owner write access back, without which the entries of these folders could not be
    // deleted when the test ends.
    QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(folder.path("out"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(DatasetImportFailure, BadLabelsAndMissingImagesFailTheirFilesOnly)
{
    DatasetFolder folder;
    // YOLO: two classes; one label names class 2.
    folder.writeText("yolo/data.yaml", "path: .\ntrain: images/train\nval: images/train\nnames: [cat, dog]\n");
    folder.writeImage("yolo/images/train/good.png");
    folder.writeImage("yolo/images/train/bad.png");
    folder.writeText("yolo/labels/train/good.txt", "1 0.5 0.5 0.2 0.2\n");
    folder.writeText("yolo/labels/train/bad.txt", "0 0.5 0.5 0.2 0.2\n2 0.4 0.4 0.1 0.1\n");
    // COCO: two images listed, one missing on disk.
    folder.writeImage("coco/images/there.png");
    // Of the three images, one exists, one is missing, and one names a path outside the images
    // folder; only the first two have annotations, under category 7.
    folder.writeText("coco/instances.json",
        R"({"images":[{"id":1,"file_name":"there.png","width":80,"height":60},
                       {"id":2,"file_name":"gone.png","width":80,"height":60},
                       {"id":3,"file_name":"../../escape.png","width":80,"height":60}],
            "annotations":[{"id":1,"image_id":1,"category_id":7,"bbox":[8,6,40,30],"area":1200,"iscrowd":0},
                           {"id":2,"image_id":2,"category_id":7,"bbox":[8,6,40,30],"area":1200,"iscrowd":0}],
            "categories":[{"id":7,"name":"crate","supercategory":"thing"}]})");

    const struct {
        DatasetFormat format;
        QString source;
        QStringList extra;
        QString written;
        QString notWritten;
        int failed;
        QString says;
    } cases[] = {
        { DatasetFormat::Yolo, "yolo", {}, "yolo/images/train/good.anns.json", "yolo/images/train/bad.anns.json", 1,
            "labels/train/bad.txt: line 2: class id 2 is beyond the 2 class names of data.yaml." },
        { DatasetFormat::Coco, "coco/instances.json", { "--images", "coco/images" }, "coco/images/there.anns.json",
            "coco/images/gone.anns.json", 2, "images/gone.png does not exist." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        // Option names in extra are passed as they are, and every other entry is turned into a
        // path inside the folder.
        QStringList args { "import", "--format", datasetFormatName(c.format) };
        for (const QString& e : c.extra)
            args << (e.startsWith("--") ? e : folder.path(e));
        args << folder.path(c.source);
        const CommandRun run = runLumitag(args);
        // Exit code 1 is expected, not 2: some files failed, but the command itself was accepted.
        EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.says)) << run.err.toStdString();
        // The summary labels are padded to one width, so the expected text includes the spaces.
        EXPECT_TRUE(run.out.contains(QString("Failed:               %1").arg(c.failed))) << run.out.toStdString();
        // Each case writes exactly one image's annotation file.
        EXPECT_TRUE(run.out.contains("Images:               1")) << run.out.toStdString();
        EXPECT_TRUE(QFileInfo::exists(folder.path(c.written)));
        EXPECT_FALSE(QFileInfo::exists(folder.path(c.notWritten)));
    }
    // The "../../escape.png" entry must not produce a file outside the images folder.
    EXPECT_FALSE(QFileInfo::exists(folder.path("escape.anns.json")));
    const AnnotationFileRead crate = readAnnotationFile(folder.path("coco/images/there.anns.json"));
    ASSERT_TRUE(crate.ok);
    ASSERT_EQ(crate.annotations.size(), 1u);
    EXPECT_EQ(crate.annotations[0].classes[0].name, "crate");
    // bbox [8, 6, 40, 30] on an 80×60 image gives a centre x of (8 + 40 / 2) / 80 = 28/80 and a
    // height of 30/60 = 0.5, so the stored rect is relative to the image.
    EXPECT_FLOAT_EQ(crate.annotations[0].rect.x_c, 28.0f / 80.0f);
    EXPECT_FLOAT_EQ(crate.annotations[0].rect.height, 0.5f);
}

// A meta file that cannot be read is a message and exit code 2, never an
// abort, and nothing is written.
TEST(DatasetCommands, AMetaFileThatCannotBeReadIsAMessage)
{
    DatasetFolder folder;
    folder.writeAnnotated("src/a.png", oneCat());
    QDir().mkpath(folder.path("out"));
    QDir().mkpath(folder.path("a-folder.meta.json"));
    // A named pipe is made with mode 0600 so the meta check meets a special file that is not a
    // device.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.path("pipe.meta.json")).constData(), 0600), 0);
    folder.writeText("broken.meta.json", "{ \"Classes\": [");
    // Each path meets a different check: it does not exist, it is a folder, it is a FIFO, it is a
    // device, or its JSON is cut off; each must be named in the message.
    const struct {
        QString meta;
        QString says;
    } cases[] = {
        { folder.path("missing.meta.json"), "Cannot open the meta file " + folder.path("missing.meta.json") },
        { folder.path("a-folder.meta.json"), "a folder, not a regular file" },
        { folder.path("pipe.meta.json"), "a named pipe (FIFO), not a regular file" },
        { "/dev/zero", "a device, not a regular file" },
        { folder.path("broken.meta.json"), "Cannot read the meta file " + folder.path("broken.meta.json") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meta.toStdString());
        const CommandRun run = runLumitag({ "export", "--format", "yolo", "--meta", c.meta, "--out",
            folder.path("out/dataset"), folder.path("src") });
        EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.says)) << run.err.toStdString();
        expectNothingWritten(folder);
    }
}

// Each bad command line must give exit code 2 and a message naming the problem, before any work
// starts.
TEST(DatasetCommands, WrongCommandLinesExitWithTwo)
{
    const struct {
        QStringList args;
        QString says;
    } cases[] = {
        { { "export", "--out", "x", "." }, "--format yolo, coco or mot is required." },
        { { "export", "--format", "voc", "--out", "x", "." }, "--format takes yolo, coco or mot, not \"voc\"." },
        { { "export", "--format", "yolo", "--task", "classify", "--out", "x", "." }, "--task takes detect" },
        { { "export", "--format", "yolo", "." }, "--out DIR is required" },
        { { "export", "--format", "yolo", "--out", "x", "--split", "90/20/0", "." }, "--split takes three" },
        { { "export", "--format", "yolo", "--out", "x", "--min-confidence", "2", "." }, "--min-confidence takes" },
        { { "export", "--format", "yolo", "--out", "x" }, "No image file or folder given." },
        { { "import", "--format", "coco" }, "No dataset given." },
        { { "import", "--format", "coco", "/no/such/dataset" }, "/no/such/dataset: no such file or folder." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CommandRun run = runLumitag(c.args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.contains(c.says)) << run.err.toStdString();
    }
    // --help gives exit code 0, not 2.
    EXPECT_EQ(runLumitag({ "export", "--help" }).exitCode, 0);
    EXPECT_EQ(runLumitag({ "import", "--help" }).exitCode, 0);
}

} // namespace
