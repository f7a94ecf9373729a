// The real lumitag executable running "annotate" as a process, with no display
// and no usable platform plugin (DISPLAY unset, QT_QPA_PLATFORM naming one that
// does not exist): it must never need either.
#include "batch/BatchAnnotator.h"
#include "batch/BatchConfiguration.h"

#include "annotation/EmbeddingFile.h"
#include "annotation/ImageFiles.h"
#include "annotation/ImageStream.h"
#include "editor/ImageSession.h"

#include "batch/BatchFixtures.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>

#include <csignal>
#include <map>

namespace {

struct Finished {
    int exitCode = -1;
    QString out;
    QString err;
};

// Each test runs the executable with a private home, config, data and system config folder and no
// display, so stored settings come only from what a test writes there.
class BatchCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY" })
            environment.remove(name);
        environment.insert("QT_QPA_PLATFORM", "nonexistent");
        environment.insert("HOME", home.path());
        environment.insert("XDG_CONFIG_HOME", home.path() + "/.config");
        environment.insert("XDG_DATA_HOME", home.path() + "/.local/share");
        // Pointing XDG_CONFIG_DIRS into the private home keeps system-wide configuration out of
        // the run.
        environment.insert("XDG_CONFIG_DIRS", home.path() + "/etc");
    }

    // The fixture models on the command line.
    QStringList fixtureModels() const
    {
        // The scratch folder's detector meta plus the fixture encoder and decoder, named on the
        // command line so no data root or stored settings are needed.
        return { "--detector", images.detectorMeta(), "--sam-encoder", BatchFolder::encoder(), "--sam-decoder",
            BatchFolder::decoder() };
    }

    std::unique_ptr<QProcess> start(const QStringList& arguments) const
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        process->start(LUMITAG_EXECUTABLE, QStringList { "annotate" } + arguments);
        // Waits only for the start; finish() collects output later, so a test can write to or
        // signal the running process first.
        EXPECT_TRUE(process->waitForStarted(10000));
        return process;
    }

    Finished finish(QProcess& process) const
    {
        Finished result;
        // After 120 s the process is killed and the test fails; the exit code stays -1 after a
        // crash or kill.
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "lumitag annotate did not finish";
        }
        if (process.exitStatus() == QProcess::NormalExit)
            result.exitCode = process.exitCode();
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    Finished run(const QStringList& arguments) const
    {
        auto process = start(arguments);
        return finish(*process);
    }

    // The settings file inside the private home, where the executable looks for the editor's
    // stored defaults.
    QString settingsFile() const { return home.path() + "/.config/Vantor/Lumitag.ini"; }

    // What the editor writes for the image: loaded by the image stream,
    // auto-annotated and saved by the image session, with contours.
    static QByteArray editorText(
        const QString& imagePath, BatchModels& models, const AutoAnnotationSettings& settings, bool withContours)
    {
        // The reference goes through the editor's own classes: the image stream decodes the image,
        // and the session loads it and holds the embedding passed to autoAnnotate. saveAnnotations
        // then writes the text that the command's file must equal byte for byte.
        Vantor::ImageStream stream;
        EXPECT_TRUE(stream.loadImage(imagePath));
        ImageSession session;
        (void)session.load(imagePath);
        const AnnotationList annotations = autoAnnotate(
            stream.currentImage(), settings, models.detector, models.encoder, models.decoder, session.imageEmbedding);
        // The reference is saved in a separate scratch folder, so it never lands beside the image
        // under test.
        QTemporaryDir elsewhere(scratchFolderTemplate());
        session.annotationFilePath = elsewhere.path() + "/editor.anns.json";
        EXPECT_TRUE(session.saveAnnotations(annotations, withContours));
        return readBytes(session.annotationFilePath);
    }

    // Loads the fixture models again on each call and leaves all settings at their defaults apart
    // from segmentation and contours.
    QByteArray fixtureText(const QString& imagePath, bool segment = true, bool withContours = true) const
    {
        BatchModels models;
        EXPECT_TRUE(loadBatchModels(models, images.detectorMeta(), BatchFolder::encoder(), BatchFolder::decoder()));
        AutoAnnotationSettings settings;
        settings.segment = segment;
        return editorText(imagePath, models, settings, withContours);
    }

    QTemporaryDir home { scratchFolderTemplate() };
    BatchFolder images;
    QProcessEnvironment environment;
};

// Looks for "label:" at the start of a line, followed by spaces and a number; if there is no match
// the test fails and 0 is returned.
int summaryFigure(const QString& out, const QString& label)
{
    const auto match = QRegularExpression("^" + label + ":\\s+(\\d+)", QRegularExpression::MultilineOption).match(out);
    EXPECT_TRUE(match.hasMatch()) << label.toStdString() << " in " << out.toStdString();
    return match.captured(1).toInt();
}

} // namespace

TEST_F(BatchCommand, HelpAndWrongArgumentsNeedNoDisplay)
{
    const Finished help = run({ "--help" });
    EXPECT_EQ(help.exitCode, 0) << help.err.toStdString();
    // Help goes to standard output with exit 0; wrong arguments exit with 2 and give the reason on
    // standard error.
    EXPECT_TRUE(help.out.startsWith("Usage: lumitag annotate [options] PATH...")) << help.out.toStdString();

    struct Case {
        QStringList arguments;
        const char* message;
    };
    // An --iou of 200 is outside 0 to 100; --overwrite and --skip-existing cannot be combined; a
    // path that does not exist is refused.
    const Case cases[] = {
        { {}, "No image file or folder given" },
        { { "--iou", "200", "x" }, "--iou takes a whole percentage from 0 to 100" },
        { { "--overwrite", "--skip-existing", "x" }, "exclude each other" },
        { fixtureModels() + QStringList { images.path("missing") }, "no such file or folder" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const Finished wrong = run(c.arguments);
        EXPECT_EQ(wrong.exitCode, 2);
        EXPECT_TRUE(wrong.err.contains(c.message)) << wrong.err.toStdString();
    }
}

// A folder of images, with the fixture models given on the command line: one
// annotation file each, as the editor would write it, progress per image on
// standard error (not a terminal here) and the summary on standard output.
// Nothing is written to the settings.
TEST_F(BatchCommand, FolderGetsOneAnnotationFileEachAsTheEditorWritesIt)
{
    const QString a = images.writeImage("a.png");
    const QString b = images.writeImage("b10.jpg", cv::Scalar(0, 200, 0), { 80, 64 });
    const QString c = images.writeImage("b9.bmp", cv::Scalar(5, 5, 250), { 64, 96 });

    // Only the folder is named, and every image in it is taken.
    const Finished result = run(fixtureModels() + QStringList { images.path() });
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    for (const QString& image : { a, b, c })
        EXPECT_EQ(readBytes(annotationFilePath(image)), fixtureText(image)) << image.toStdString();
    // Exactly one .anns.json is added per image, and nothing else is left in the folder.
    EXPECT_EQ(folderEntries(images.path()),
        (QStringList { "a.anns.json", "a.png", "b10.anns.json", "b10.jpg", "b9.anns.json", "b9.bmp" }));

    // Natural order: b9 before b10.
    const QStringList lines = result.err.split('\n', Qt::SkipEmptyParts);
    // One progress line per image; at 1 of 3 the line shows 33%.
    ASSERT_EQ(lines.size(), 3) << result.err.toStdString();
    EXPECT_TRUE(QRegularExpression("^\\[1/3 33% [0-9.]+ images/s [0-9:]+ left\\] .*/a.png: 3 annotations$")
                    .match(lines[0])
                    .hasMatch())
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith("/b9.bmp: 3 annotations")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith("[3/3 100% ")) << lines[2].toStdString();
    EXPECT_EQ(summaryFigure(result.out, "Images seen"), 3);
    EXPECT_EQ(summaryFigure(result.out, "Annotated"), 3);
    EXPECT_EQ(summaryFigure(result.out, "Failed"), 0);
    // 3 annotations for each of 3 images make 9.
    EXPECT_EQ(summaryFigure(result.out, "Annotations written"), 9);
    EXPECT_TRUE(result.out.contains(QRegularExpression("Time: +[0-9.]+ s \\([0-9.]+ images/s\\)")));
    // The settings file is never created, so a run does not store its options.
    EXPECT_FALSE(QFileInfo::exists(settingsFile()));
}

TEST_F(BatchCommand, SkipsExistingFilesUnlessToldToOverwrite)
{
    const QString a = images.writeImage("a.png");
    const QString b = images.writeImage("b.png");
    // a.png gets an existing annotation file holding "[]", which must survive.
    images.writeBytes("a.anns.json", "[]\n");

    // Skipping is the default without flags. The second pass, with --skip-existing, also skips b,
    // whose file the first pass wrote, so Skipped goes from 1 to 2.
    for (const QStringList& skip : { QStringList {}, QStringList { "--skip-existing" } }) {
        const Finished skipped = run(fixtureModels() + skip + QStringList { a, b });
        EXPECT_EQ(skipped.exitCode, 0) << skipped.err.toStdString();
        EXPECT_TRUE(skipped.err.contains("a.png: skipped: annotation file exists")) << skipped.err.toStdString();
        EXPECT_EQ(readBytes(images.path("a.anns.json")), "[]\n");
        EXPECT_EQ(summaryFigure(skipped.out, "Skipped"), skip.isEmpty() ? 1 : 2);
    }

    const Finished overwritten = run(fixtureModels() + QStringList { "--overwrite", a, b });
    EXPECT_EQ(overwritten.exitCode, 0);
    EXPECT_EQ(summaryFigure(overwritten.out, "Annotated"), 2);
    // With --overwrite, a's file is replaced by the editor's text.
    EXPECT_EQ(readBytes(images.path("a.anns.json")), fixtureText(a));
}

// A broken image in the middle, and two images of one base name: both
// reported with their paths, the rest done, exit code 1 for the failure.
TEST_F(BatchCommand, ACorruptImageIsReportedAndTheRestAreDone)
{
    const QString first = images.writeImage("1.png");
    // Eight fixed header bytes and 100 filler bytes make a .png that exists but cannot be decoded.
    images.writeBytes("2.png", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(100, 'x'));
    const QString third = images.writeImage("3.png");
    // 3.png and 3.jpg share the base name 3 and so one annotation file; 3.jpg is annotated and
    // 3.png is skipped.
    images.writeImage("3.jpg");

    const Finished result = run(fixtureModels() + QStringList { images.path() });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.contains(images.path("2.png") + ": FAILED: cannot read or decode the image"))
        << result.err.toStdString();
    EXPECT_TRUE(
        result.err.contains(images.path("3.png") + ": skipped: base-name conflict with " + images.path("3.jpg")))
        << result.err.toStdString();
    EXPECT_EQ(summaryFigure(result.out, "Failed"), 1);
    // 1.png and 3.jpg are annotated, 2.png fails and 3.png is skipped, so the run exits with 1.
    EXPECT_EQ(summaryFigure(result.out, "Annotated"), 2);
    EXPECT_EQ(readBytes(annotationFilePath(first)), fixtureText(first));
    // The shared 3.anns.json holds what the editor writes for 3.jpg.
    EXPECT_EQ(readBytes(annotationFilePath(third)), fixtureText(images.path("3.jpg")));
    EXPECT_FALSE(QFileInfo::exists(images.path("2.anns.json")));
}

TEST_F(BatchCommand, ModelsThatCannotLoadExitWithTwoAndWriteNothing)
{
    images.writeImage("a.png");
    images.writeBytes("broken.onnx", "not a model");
    struct Case {
        const char* name;
        QStringList arguments;
        QString message;
    };
    // Each case adds an option after the fixture models, and the messages show that the later
    // value is the one used. An empty --detector is refused outright.
    const Case cases[] = {
        { "no detector", { "--detector", images.path("none.meta.json") },
            "The detector meta file " + images.path("none.meta.json") + " does not exist." },
        { "no encoder", { "--sam-encoder", images.path("none.onnx") },
            "The segment-anything model " + images.path("none.onnx") + " does not exist." },
        { "broken decoder", { "--sam-decoder", images.path("broken.onnx") }, "Could not load the segmentation models" },
        { "no data root", { "--no-segment", "--detector", "" }, "--detector needs a path" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Finished result = run(fixtureModels() + c.arguments + QStringList { images.path() });
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(result.err.startsWith("lumitag annotate: ")) << result.err.toStdString();
        EXPECT_TRUE(result.err.contains(c.message)) << result.err.toStdString();
        // No model failure leaves an annotation file.
        EXPECT_FALSE(QFileInfo::exists(images.path("a.anns.json")));
    }

    // Without model options the defaults need a data root, which this home does not have.
    const Finished rootless = run({ images.path() });
    // With no model options, no stored settings and no data root in the private home, the run
    // stops with exit 2.
    EXPECT_EQ(rootless.exitCode, 2);
    EXPECT_TRUE(rootless.err.contains("No data root is known")) << rootless.err.toStdString();
}

// --no-segment keeps the detector's boxes (the twins stay two), without
// contours; --no-contours segments but writes no contours.
TEST_F(BatchCommand, NoSegmentWritesBoxesWithoutContours)
{
    const QString a = images.writeImage("a.png");
    const Finished boxes = run(fixtureModels() + QStringList { "--no-segment", a });
    EXPECT_EQ(boxes.exitCode, 0) << boxes.err.toStdString();
    // Without segmentation the twins stay as two boxes, giving 4 annotations, none with contours,
    // and the encoder never runs.
    EXPECT_EQ(readBytes(images.path("a.anns.json")), fixtureText(a, false));
    const AnnotationFileRead read = readAnnotationFile(images.path("a.anns.json"));
    ASSERT_EQ(read.annotations.size(), 4u);
    for (const Annotation& annotation : read.annotations)
        EXPECT_TRUE(annotation.contours.empty());
    EXPECT_EQ(summaryFigure(boxes.out, "Encoder runs"), 0);

    // --overwrite is needed because the first run left a.anns.json; with segmentation on, the
    // twins collapse and 3 annotations remain.
    const Finished plain = run(fixtureModels() + QStringList { "--overwrite", "--no-contours", a });
    EXPECT_EQ(plain.exitCode, 0);
    EXPECT_EQ(readBytes(images.path("a.anns.json")), fixtureText(a, true, false));
    EXPECT_EQ(readAnnotationFile(images.path("a.anns.json")).annotations.size(), 3u);
}

TEST_F(BatchCommand, EmbeddingCacheIsWrittenThenReusedWithoutTheEncoder)
{
    const QString a = images.writeImage("a.png");
    const QString b = images.writeImage("sub/b.png");
    // --recursive also takes sub/b.png; --save-embeddings writes a .embed.bin beside each image.
    const QStringList arguments = fixtureModels() + QStringList { "--save-embeddings", "--recursive", images.path() };

    const Finished first = run(arguments);
    EXPECT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_EQ(summaryFigure(first.out, "Encoder runs"), 2);
    EXPECT_TRUE(first.out.contains("Writing embedding to file: " + images.path("sub/b.embed.bin")));
    const QByteArray cacheA = readBytes(images.path("a.embed.bin"));
    const QByteArray cacheB = readBytes(images.path("sub/b.embed.bin"));
    // 4 * 256 * 64 * 64 = 4194304 bytes per cache file, that is 256 × 64 × 64 values of 4 bytes
    // each.
    EXPECT_EQ(cacheA.size(), 4 * 256 * 64 * 64);
    EXPECT_EQ(cacheB.size(), cacheA.size());

    // --overwrite makes the second run annotate again; the cache files are read instead of running
    // the encoder, and they stay unchanged byte for byte.
    const Finished second = run(arguments + QStringList { "--overwrite" });
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_EQ(summaryFigure(second.out, "Annotated"), 2);
    EXPECT_TRUE(second.out.contains(QRegularExpression("Encoder runs: +0 \\(embeddings from cache files: 2\\)")))
        << second.out.toStdString();
    EXPECT_FALSE(second.out.contains("Writing embedding"));
    EXPECT_EQ(readBytes(images.path("a.embed.bin")), cacheA);
    EXPECT_EQ(readBytes(images.path("sub/b.anns.json")), fixtureText(b));
}

// Models and thresholds default to the editor's settings.
TEST_F(BatchCommand, DefaultsComeFromTheEditorsSettings)
{
    const QString a = images.writeImage("a.png");
    {
        // The settings are written in their own scope, so QSettings writes them to the file when
        // it is destroyed, before the run reads them.
        QDir().mkpath(QFileInfo(settingsFile()).absolutePath());
        QSettings settings(settingsFile(), QSettings::IniFormat);
        settings.setValue("DefaultDetectorMetaFilePath", images.detectorMeta());
        settings.setValue("DefaultSamEncoderFilePath", BatchFolder::encoder());
        settings.setValue("DefaultSamDecoderFilePath", BatchFolder::decoder());
        // Only the twins (0.9) pass 86 %; they collapse into one cat.
        settings.setValue("LumitagWidget/spinBox_Proc_ObjectDetectionThresh", 86);
    }
    // No model options are given, so detector, encoder and decoder come from the stored settings.
    const Finished result = run({ a });
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    const AnnotationFileRead read = readAnnotationFile(images.path("a.anns.json"));
    ASSERT_EQ(read.annotations.size(), 1u);
    EXPECT_EQ(read.annotations[0].classes.front().name, "cat");

    // The command line wins.
    const Finished lower = run({ "--overwrite", "--confidence", "50", a });
    // --confidence 50 on the command line lets all three annotations through, against 1 with the
    // stored 86.
    EXPECT_EQ(lower.exitCode, 0);
    EXPECT_EQ(readAnnotationFile(images.path("a.anns.json")).annotations.size(), 3u);
}

// The shipped demo models with the settings of a first start (nothing stored,
// the data root given): the command's files are byte for byte those of the
// editor's auto-annotation saved with contours.
TEST_F(BatchCommand, DemoModelFilesAreByteIdenticalToTheEditors)
{
    const QString demo = LUMITAG_SOURCE_DIR "/data/Lumitag/DemoImages/PersonKeypointDetection";
    QStringList copies;
    for (const QString& name : QDir(demo).entryList({ "*.jpg" }, QDir::Files, QDir::Name)) {
        copies << images.path(name);
        ASSERT_TRUE(QFile::copy(demo + "/" + name, copies.last()));
    }
    ASSERT_FALSE(copies.isEmpty());

    // Only the data root is named; the models and thresholds are the ones the program uses when
    // nothing is stored.
    const Finished result = run({ "--data-root", LUMITAG_SOURCE_DIR "/data", images.path() });
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();

    const QString models = LUMITAG_SOURCE_DIR "/data/Lumitag/DNN-Models/";
    BatchModels editorModels;
    ASSERT_TRUE(loadBatchModels(editorModels, models + "PersonKeypointDetection/CocoPersonKeypointDetection.meta.json",
        models + "QuickSegmentation/encoder.onnx", models + "QuickSegmentation/decoder.onnx"));
    // Thresholds are converted from the default percentages, as a freshly started editor panel
    // holds them.
    AutoAnnotationSettings panel; // the panel's controls at their form defaults
    panel.confidenceThreshold = thresholdFromPercent(kDefaultConfidencePercent);
    panel.iouThreshold = thresholdFromPercent(kDefaultIouPercent);
    panel.keypointThreshold = thresholdFromPercent(kDefaultKeypointPercent);
    for (const QString& image : copies) {
        SCOPED_TRACE(image.toStdString());
        const QByteArray written = readBytes(annotationFilePath(image));
        // The command writes contours, so the comparison is with the editor's save with contours.
        EXPECT_TRUE(written.contains("\"contours\""));
        EXPECT_EQ(written, editorText(image, editorModels, panel, true));
    }
}

// SIGINT and SIGTERM stop the run after the image at hand: the summary is
// printed, every annotation file there is whole, no temporary file is left,
// and the exit code says which signal stopped it.
TEST_F(BatchCommand, AnInterruptStopsAfterTheCurrentImageLeavingWholeFiles)
{
    const QString demo = LUMITAG_SOURCE_DIR "/data/Lumitag/DemoImages/PersonKeypointDetection/demo01.jpg";
    // 16 copies, so the run is still busy when the signal arrives after the first image.
    constexpr int kImages = 16;
    for (int i = 0; i < kImages; ++i)
        ASSERT_TRUE(QFile::copy(demo, images.path(QString("img%1.jpg").arg(i))));

    for (const int signal : { SIGINT, SIGTERM }) {
        SCOPED_TRACE(signal);
        // Annotation files from the previous signal's pass are removed, so each pass starts with
        // none.
        for (const QString& name : QDir(images.path()).entryList({ "*.anns.json" }))
            QFile::remove(images.path(name));
        auto process = start({ "--data-root", LUMITAG_SOURCE_DIR "/data", images.path() });
        // Wait until the first image is done, then signal while the next one runs.
        QByteArray progress;
        process->setReadChannel(QProcess::StandardError);
        // Reads standard error until the first progress line is complete, waiting at most 60 s
        // each time.
        while (!progress.contains('\n') && process->waitForReadyRead(60000))
            progress += process->readAllStandardError();
        // Once img0.jpg's line has arrived, the signal is sent while a later image is being worked
        // on.
        ASSERT_TRUE(progress.contains("img0.jpg")) << progress.toStdString();
        ::kill(static_cast<pid_t>(process->processId()), signal);
        Finished result = finish(*process);
        // The progress already read is put back in front, so the checks see all of standard error.
        result.err.prepend(QString::fromUtf8(progress));

        // The exit code is 128 plus the signal number: 130 for SIGINT and 143 for SIGTERM.
        EXPECT_EQ(result.exitCode, 128 + signal) << result.err.toStdString();
        EXPECT_TRUE(result.err.contains("stopping after the current image")) << result.err.toStdString();
        const int annotated = summaryFigure(result.out, "Annotated");
        EXPECT_GE(annotated, 1);
        EXPECT_LT(annotated, kImages);
        // The images not reached are 16 minus those annotated.
        EXPECT_TRUE(result.out.contains(
            QString("Interrupted: %1 of %2 images not reached.").arg(kImages - annotated).arg(kImages)))
            << result.out.toStdString();

        int whole = 0;
        // Every entry other than the images must be a whole, non-empty annotation file; any
        // leftover temporary file fails the test, and the count must equal Annotated.
        for (const QString& name : folderEntries(images.path())) {
            if (name.endsWith(".jpg"))
                continue;
            ASSERT_TRUE(name.endsWith(".anns.json")) << "left behind: " << name.toStdString();
            const AnnotationFileRead read = readAnnotationFile(images.path(name));
            EXPECT_TRUE(read.ok) << name.toStdString();
            EXPECT_FALSE(read.annotations.empty()) << name.toStdString();
            ++whole;
        }
        EXPECT_EQ(whole, annotated);
    }
}

namespace {

// The annotation files of a folder tree by their relative paths.
std::map<QString, QByteArray> annotationFiles(const QString& root)
{
    // Keys are paths relative to root, since mid(root.size() + 1) drops the root and its slash;
    // the map sorts them, so two trees compare entry by entry.
    std::map<QString, QByteArray> files;
    QDirIterator it(root, { "*.anns.json" }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[path.mid(root.size() + 1)] = readBytes(path);
    }
    return files;
}

} // namespace

// The shares of a run, each its own process, write together exactly the files
// one process writes, each image once; their summaries merge into the whole,
// and a failure in one share makes the merge fail.
TEST_F(BatchCommand, SharesTogetherWriteWhatOneRunWrites)
{
    // A second folder with the same images is run in one process to give the expected files.
    BatchFolder single;
    QStringList names;
    for (int i = 0; i < 10; ++i)
        names << QString("img%1.png").arg(i);
    // 10 top-level images and 3 in sub make 13, and the broken file makes 14.
    names << "sub/a.png"
          << "sub/a.jpg"
          << "sub/frame.0001.png";
    for (int i = 0; i < names.size(); ++i) {
        // Colour and width vary with the index, so every image is different.
        const cv::Scalar colour(20 * i, 250 - 15 * i, 90);
        images.writeImage(names[i], colour, { 64 + 4 * i, 64 });
        single.writeImage(names[i], colour, { 64 + 4 * i, 64 });
    }
    const QByteArray broken = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(100, 'x');
    images.writeBytes("sub/broken.png", broken);
    single.writeBytes("sub/broken.png", broken);

    const Finished whole = run(fixtureModels() + QStringList { "-r", single.path() });
    EXPECT_EQ(whole.exitCode, 1) << whole.err.toStdString();
    const auto expected = annotationFiles(single.path());
    ASSERT_EQ(expected.size(), 12u); // sub/a.png and sub/a.jpg share one file; none for the broken one

    // Each share runs as its own process over the whole tree and writes its own summary JSON.
    constexpr int kShares = 3;
    QStringList summaries;
    int seen = 0, failingShares = 0;
    for (int k = 0; k < kShares; ++k) {
        SCOPED_TRACE(k);
        summaries << home.path() + QString("/summary-%1.json").arg(k);
        QStringList shard { "--shard", QString("%1/%2").arg(k).arg(kShares) };
        if (k == 1) { // the index as a Slurm array task gets it
            // With auto, share 1 takes its index from the environment variable, which is removed
            // afterwards so later shares do not inherit it.
            environment.insert("SLURM_ARRAY_TASK_ID", "1");
            shard = QStringList { "--shard", QString("auto/%1").arg(kShares) };
        }
        const Finished part
            = run(fixtureModels() + shard + QStringList { "--summary-json", summaries.last(), "-r", images.path() });
        environment.remove("SLURM_ARRAY_TASK_ID");
        // Only the share holding the broken image exits with 1, so the exit codes must add up to
        // exactly 1.
        EXPECT_TRUE(part.exitCode == 0 || part.exitCode == 1) << part.err.toStdString();
        failingShares += part.exitCode;
        const QString origin = k == 1 ? QString(" (index from SLURM_ARRAY_TASK_ID)") : QString();
        // Each share reports on standard error how many of the 14 images it takes, and says where
        // its index came from when it came from the environment.
        EXPECT_TRUE(
            part.err.contains(QRegularExpression(QString("^lumitag annotate: share %1/%2%3: \\d+ of 14 images\\.$")
                                                     .arg(k)
                                                     .arg(kShares)
                                                     .arg(QRegularExpression::escape(origin)),
                QRegularExpression::MultilineOption)))
            << part.err.toStdString();
        EXPECT_TRUE(part.out.contains(QString("Share:                %1/%2").arg(k).arg(kShares)));
        seen += summaryFigure(part.out, "Images seen");
        EXPECT_TRUE(QFileInfo::exists(summaries.last()));
    }
    // The shares' counts add up to 14, so each image falls in exactly one share.
    EXPECT_EQ(seen, 14);
    EXPECT_EQ(failingShares, 1);
    // Together the shares leave exactly the files of the single run.
    EXPECT_EQ(annotationFiles(images.path()), expected);

    // The merge reads all three summaries and exits with 1 because one share failed.
    const Finished merged = run(QStringList { "--merge-summaries" } + summaries);
    EXPECT_EQ(merged.exitCode, 1) << merged.err.toStdString();
    EXPECT_TRUE(merged.out.contains("Shares:               3 of 3 reported")) << merged.out.toStdString();
    EXPECT_EQ(summaryFigure(merged.out, "Images seen"), 14);
    EXPECT_EQ(summaryFigure(merged.out, "Annotated"), 12);
    EXPECT_EQ(summaryFigure(merged.out, "Failed"), 1);
    // Skipped and annotations written match the single run.
    EXPECT_EQ(summaryFigure(merged.out, "Skipped"), summaryFigure(whole.out, "Skipped"));
    EXPECT_EQ(summaryFigure(merged.out, "Annotations written"), summaryFigure(whole.out, "Annotations written"));
    EXPECT_TRUE(merged.out.contains("FAILED " + images.path("sub/broken.png") + ": cannot read or decode the image"))
        << merged.out.toStdString();

    // Without the failing image every share succeeds, and so does the merge.
    QFile::remove(images.path("sub/broken.png"));
    // With the broken image removed, each share runs again and writes a new summary over its old
    // one.
    for (int k = 0; k < kShares; ++k) {
        const Finished part = run(fixtureModels()
            + QStringList {
                "--shard", QString("%1/%2").arg(k).arg(kShares), "--summary-json", summaries[k], "-r", images.path() });
        EXPECT_EQ(part.exitCode, 0) << part.err.toStdString();
    }
    const Finished clean = run(QStringList { "--merge-summaries" } + summaries);
    EXPECT_EQ(clean.exitCode, 0) << clean.out.toStdString();
    // Every one of the 13 remaining images is skipped on this rerun.
    EXPECT_EQ(summaryFigure(clean.out, "Skipped"), 13);

    // A missing share, and files that are no summaries.
    const Finished partial = run({ "--merge-summaries", summaries[0], summaries[2] });
    // With only shares 0 and 2 given, share 1 is reported missing and the merge exits with 1.
    EXPECT_EQ(partial.exitCode, 1);
    EXPECT_TRUE(partial.out.contains("Missing shares:       1")) << partial.out.toStdString();
    // An annotation file given as a summary is refused with exit 2.
    const Finished wrong = run({ "--merge-summaries", summaries[0], images.path("img1.anns.json") });
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_TRUE(wrong.err.contains(images.path("img1.anns.json") + " is not a summary of lumitag annotate"))
        << wrong.err.toStdString();
}

TEST_F(BatchCommand, ShardArgumentsAreCheckedBeforeAnythingRuns)
{
    const QString a = images.writeImage("a.png");
    struct Case {
        QStringList arguments;
        const char* message;
    };
    // Share K must be below N; 0 shares are refused, as is a K that is not a whole number; auto
    // needs an index variable; 0 threads are refused; an unreadable path list is refused.
    const Case cases[] = {
        { { "--shard", "4/4", a }, "--shard 4/4: share 4 does not exist" },
        { { "--shard", "0/0", a }, "--shard 0/0: the number of shares N must be" },
        { { "--shard", "one/4", a }, "--shard one/4: the share K must be a whole number" },
        { { "--shard", "auto/4", a }, "neither is set" },
        { { "--threads", "0", a }, "--threads takes a whole number" },
        { { "--files-from", images.path("none.txt") }, "Cannot read the path list " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const Finished wrong = run(fixtureModels() + c.arguments);
        EXPECT_EQ(wrong.exitCode, 2);
        EXPECT_TRUE(wrong.err.contains(c.message)) << wrong.err.toStdString();
    }
    // An index from JOB_COMPLETION_INDEX is checked like one given directly: 9 is past the last
    // share, 3, of 4.
    environment.insert("JOB_COMPLETION_INDEX", "9");
    const Finished indexed = run(fixtureModels() + QStringList { "--shard", "auto/4", a });
    EXPECT_EQ(indexed.exitCode, 2);
    EXPECT_TRUE(indexed.err.contains("share 9 (from JOB_COMPLETION_INDEX) does not exist"))
        << indexed.err.toStdString();
    // None of the refused runs writes an annotation file.
    EXPECT_FALSE(QFileInfo::exists(images.path("a.anns.json")));
}

// Paths from a list on standard input, relative to the working folder, with
// the paths of the command line.
TEST_F(BatchCommand, FilesFromStandardInput)
{
    const QString a = images.writeImage("a.png");
    images.writeImage("b.png");
    const QString c = images.writeImage("sub/c d.png");
    const QString e = images.writeImage("e.png");
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    // Relative paths in the list are resolved against this working folder.
    process->setWorkingDirectory(images.path());
    // "--files-from -" reads paths from standard input, and e from the command line is added to
    // them.
    process->start(
        LUMITAG_EXECUTABLE, QStringList { "annotate" } + fixtureModels() + QStringList { "--files-from", "-", e });
    ASSERT_TRUE(process->waitForStarted(10000));
    // A CRLF line ending and an empty line are both accepted; the space in "c d.png" belongs to
    // the name.
    process->write("a.png\r\n\nsub/c d.png\n");
    // Closing standard input marks the end of the list.
    process->closeWriteChannel();
    const Finished result = finish(*process);
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(summaryFigure(result.out, "Annotated"), 3);
    for (const QString& image : { a, c, e })
        EXPECT_EQ(readBytes(annotationFilePath(image)), fixtureText(image)) << image.toStdString();
    // b.png is in the folder but was not listed, so it gets no file.
    EXPECT_FALSE(QFileInfo::exists(images.path("b.anns.json")));
}

// A file named on the command line is annotated under its own name, even when
// the folder walk reached it first through a link; the link is reported as
// skipped.
TEST_F(BatchCommand, ANamedFileIsAnnotatedUnderItsOwnNameNotThroughALink)
{
    const QString demo = images.writeImage("r/sub/demo01.jpg");
    // A symbolic link in r pointing to the image in r/sub.
    ASSERT_TRUE(QFile::link(demo, images.path("r/link.jpg")));
    // Both the walk of r and the named file reach the same image.
    const Finished result = run(fixtureModels() + QStringList { "-r", images.path("r"), demo });
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(readBytes(images.path("r/sub/demo01.anns.json")), fixtureText(demo));
    EXPECT_FALSE(QFileInfo::exists(images.path("r/link.anns.json")));
    EXPECT_TRUE(
        result.err.contains("lumitag annotate: " + images.path("r/link.jpg") + ": skipped: the same image as " + demo))
        << result.err.toStdString();
    EXPECT_EQ(summaryFigure(result.out, "Annotated"), 1);
    // The link counts once under Skipped, with the same-image reason.
    EXPECT_TRUE(result.out.contains(QRegularExpression("Skipped: +1 \\(.*same image through a link: 1\\)")))
        << result.out.toStdString();
}
