// Batch pre-annotation in process, on the fixture models: what each image
// gets, skipping and overwriting, conflicts, failures that do not stop the
// run, the embedding cache, stopping, and the texts of progress and summary.
#include "batch/BatchAnnotator.h"
#include "annotation/ReviewLog.h"
#include "batch/BatchProgress.h"

#include "annotation/EmbeddingFile.h"
#include "annotation/ImageFiles.h"
#include "annotation/ImageStream.h"

#include "BatchFixtures.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>

namespace {

class BatchAnnotatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(loadBatchModels(models, folder.detectorMeta(), BatchFolder::encoder(), BatchFolder::decoder()));
    }

    BatchSummary run(
        const QStringList& images, const BatchRunSettings& settings = {}, const std::function<bool()>& stop = {})
    {
        reports.clear();
        BatchAnnotator annotator(models, settings);
        return annotator.run(images, stop, [this](const BatchImageReport& r, const BatchSummary&) { reports << r; });
    }

    // The text the editor's writer gives the models' result on the image.
    QByteArray expectedText(
        const QString& imagePath, const AutoAnnotationSettings& settings = {}, bool withContours = true)
    {
        ImageEmbedding embedding;
        const AnnotationList annotations = autoAnnotate(
            Vantor::decodeImageFile(imagePath), settings, models.detector, models.encoder, models.decoder, embedding);
        return QByteArray::fromStdString(annotationFileText(annotations, withContours));
    }

    BatchFolder folder;
    BatchModels models;
    QList<BatchImageReport> reports;
};

} // namespace

TEST_F(BatchAnnotatorTest, EveryImageGetsTheEditorsFileAndAFailureDoesNotStopTheRun)
{
    const QString a = folder.writeImage("a.png");
    const QString broken = folder.writeBytes("b.png", "this is no image");
    const QString c = folder.writeImage("c.jpg", cv::Scalar(200, 10, 10), { 96, 64 });

    const BatchSummary summary = run({ a, broken, c });
    EXPECT_EQ(summary.total, 3);
    EXPECT_EQ(summary.seen, 3);
    EXPECT_EQ(summary.annotated, 2);
    EXPECT_EQ(summary.failed, 1);
    EXPECT_EQ(summary.annotationsWritten, 6);
    EXPECT_EQ(summary.encoderRuns, 2);
    EXPECT_FALSE(summary.interrupted);

    ASSERT_EQ(reports.size(), 3);
    EXPECT_EQ(reports[1].imagePath, broken);
    EXPECT_EQ(reports[1].outcome, BatchImageOutcome::Failed);
    EXPECT_EQ(reports[1].message,
        "cannot read or decode the image: not a PNG, JPEG, BMP, TIFF or WebP image, or its header is damaged");
    EXPECT_FALSE(QFileInfo::exists(folder.path("b.anns.json")));

    // Segmented cat (the twins collapsed), the sub-pixel cat and the dog, with contours.
    const QByteArray written = readBytes(folder.path("a.anns.json"));
    EXPECT_EQ(written, expectedText(a));
    const AnnotationFileRead read = readAnnotationFile(folder.path("a.anns.json"));
    ASSERT_TRUE(read.ok);
    ASSERT_EQ(read.annotations.size(), 3u);
    EXPECT_FALSE(read.annotations[0].contours.empty());
    EXPECT_EQ(readBytes(folder.path("c.anns.json")), expectedText(c));
    // No embedding cache unless asked for.
    EXPECT_FALSE(QFileInfo::exists(folder.path("a.embed.bin")));
}

TEST_F(BatchAnnotatorTest, SkipsOrOverwritesExistingFilesAndWritesWhatTheSettingsSay)
{
    const QString a = folder.writeImage("a.png");
    const QString b = folder.writeImage("b.png");
    folder.writeBytes("a.anns.json", "[]\n");

    BatchRunSettings skip;
    BatchSummary summary = run({ a, b }, skip);
    EXPECT_EQ(summary.skippedExisting, 1);
    EXPECT_EQ(summary.annotated, 1);
    EXPECT_EQ(reports[0].outcome, BatchImageOutcome::SkippedExisting);
    EXPECT_EQ(readBytes(folder.path("a.anns.json")), "[]\n");

    // Overwrite, and table the settings that change what is written.
    struct Case {
        const char* name;
        bool segment, withContours;
    };
    for (const Case& c :
        { Case { "boxes only", false, true }, Case { "no contours", true, false }, Case { "outlines", true, true } }) {
        SCOPED_TRACE(c.name);
        BatchRunSettings overwrite;
        overwrite.overwrite = true;
        overwrite.annotation.segment = c.segment;
        overwrite.withContours = c.withContours;
        summary = run({ a, b }, overwrite);
        EXPECT_EQ(summary.annotated, 2);
        EXPECT_EQ(summary.skippedExisting, 0);
        EXPECT_EQ(summary.encoderRuns, c.segment ? 2 : 0);
        EXPECT_EQ(readBytes(folder.path("a.anns.json")), expectedText(a, overwrite.annotation, c.withContours));
        const AnnotationFileRead read = readAnnotationFile(folder.path("a.anns.json"));
        // Without segmentation the twins stay apart (cat and dog); with it they collapse.
        EXPECT_EQ(read.annotations.size(), c.segment ? 3u : 4u);
        bool anyContour = false;
        for (const Annotation& annotation : read.annotations)
            anyContour = anyContour || !annotation.contours.empty();
        EXPECT_EQ(anyContour, c.segment && c.withContours);
    }
}

// A person's review is of the annotations the batch replaces: --overwrite
// withdraws it even when the model writes the same bytes again; images without
// a review, and folders without a review record, are left as they are.
TEST_F(BatchAnnotatorTest, OverwritingWithdrawsAReview)
{
    const QString a = folder.writeImage("a.png");
    const QString b = folder.writeImage("b.png");
    BatchRunSettings overwrite;
    overwrite.overwrite = true;
    run({ a, b }, overwrite);
    EXPECT_FALSE(QFileInfo::exists(ReviewLog::logPath(folder.path())));
    ReviewLog log(folder.path());
    ASSERT_TRUE(log.load().ok());
    ASSERT_TRUE(log.markReviewed("a.anns.json", "alice").ok());
    const QByteArray reviewedBytes = readBytes(folder.path("a.anns.json"));

    const BatchSummary summary = run({ a, b }, overwrite);
    EXPECT_EQ(summary.annotated, 2);
    EXPECT_EQ(readBytes(folder.path("a.anns.json")), reviewedBytes);
    ReviewLog after(folder.path());
    ASSERT_TRUE(after.load().ok());
    EXPECT_EQ(after.stateOf("a.anns.json"), ReviewState::Annotated);
    ASSERT_NE(after.entry("a.anns.json"), nullptr);
    EXPECT_EQ(after.entry("a.anns.json")->reason, "re-annotated");
    EXPECT_EQ(after.entry("b.anns.json"), nullptr);
}

// Two images of one base name in one folder would write one annotation file:
// the first is annotated, the second reported once and skipped.
TEST_F(BatchAnnotatorTest, ImagesSharingABaseNameAreAConflict)
{
    const QString jpg = folder.writeImage("shot.jpg");
    const QString png = folder.writeImage("shot.png", cv::Scalar(0, 0, 255));
    const QString other = folder.writeImage("shot.v2.png");
    const QString elsewhere = folder.writeImage("sub/shot.png");

    const BatchSummary summary = run({ jpg, png, other, elsewhere });
    EXPECT_EQ(summary.annotated, 2);
    EXPECT_EQ(summary.conflicts, 2);
    EXPECT_EQ(reports[1].outcome, BatchImageOutcome::SkippedConflict);
    EXPECT_EQ(reports[1].message, jpg);
    EXPECT_EQ(reports[2].outcome, BatchImageOutcome::SkippedConflict);
    EXPECT_EQ(reports[3].outcome, BatchImageOutcome::Annotated);
    EXPECT_EQ(
        imageOutcomeText(reports[1]), "skipped: base-name conflict with " + jpg + " (both would write shot.anns.json)");
    EXPECT_EQ(readBytes(folder.path("shot.anns.json")), expectedText(jpg));
}

namespace {

// --overwrite --save-embeddings.
BatchRunSettings savingEmbeddings()
{
    BatchRunSettings settings;
    settings.overwrite = true;
    settings.saveEmbeddings = true;
    return settings;
}

} // namespace

// With --save-embeddings the cache is written where the encoder ran, and a
// valid cache file is used instead of the encoder (and left as it is); one of
// the wrong length is computed afresh and replaced.
TEST_F(BatchAnnotatorTest, EmbeddingCacheIsWrittenThenUsedInsteadOfTheEncoder)
{
    const QString a = folder.writeImage("a.png");
    const QString b = folder.writeImage("b.png");
    BatchRunSettings settings = savingEmbeddings();

    BatchSummary summary = run({ a, b }, settings);
    EXPECT_EQ(summary.encoderRuns, 2);
    EXPECT_EQ(summary.embeddingsFromCache, 0);
    const ImageEmbedding computed = readEmbeddingFile(folder.path("a.embed.bin"));
    ASSERT_EQ(computed.size(), models.encoder.embeddingLength());
    EXPECT_EQ(computed[0], 90.0f); // the fixture encoder's top-left pixel, red first

    // A valid cache of other content proves that it, not the encoder, served.
    ImageEmbedding marked = computed;
    marked[0] = 1234.0f;
    ASSERT_TRUE(writeEmbeddingFile(folder.path("a.embed.bin"), marked));
    folder.writeBytes("b.embed.bin", QByteArray(12, '\0'));
    summary = run({ a, b }, settings);
    EXPECT_EQ(summary.encoderRuns, 1);
    EXPECT_EQ(summary.embeddingsFromCache, 1);
    EXPECT_TRUE(reports[0].embeddingFromCache);
    EXPECT_FALSE(reports[0].encoderRan);
    EXPECT_TRUE(reports[1].encoderRan);
    EXPECT_EQ(readEmbeddingFile(folder.path("a.embed.bin")), marked);
    EXPECT_EQ(readEmbeddingFile(folder.path("b.embed.bin")), computed);
    EXPECT_EQ(readBytes(folder.path("a.anns.json")), expectedText(a));

    // Without saving, a valid cache still spares the encoder when there is something to segment.
    settings.saveEmbeddings = false;
    summary = run({ a }, settings);
    EXPECT_EQ(summary.encoderRuns, 0);
    EXPECT_EQ(summary.embeddingsFromCache, 1);
}

// A picture replaced by another of the same size and name (re-extracted
// frames, re-exported photos) does not get the old picture's embedding: the
// encoder runs again and its embedding replaces the cache.
TEST_F(BatchAnnotatorTest, ACacheOfAReplacedPictureIsComputedAfresh)
{
    const QString shot = folder.writeImage("shot.png", cv::Scalar(30, 60, 90));
    const BatchRunSettings settings = savingEmbeddings();
    BatchSummary summary = run({ shot }, settings);
    EXPECT_EQ(summary.encoderRuns, 1);
    const ImageEmbedding first = readEmbeddingFile(folder.path("shot.embed.bin"));
    ASSERT_EQ(first.size(), models.encoder.embeddingLength());
    summary = run({ shot }, settings);
    EXPECT_EQ(summary.embeddingsFromCache, 1);

    // Another picture, same size; written a second later so that the time differs even
    // on file systems that keep whole seconds.
    folder.writeImage("shot.png", cv::Scalar(200, 10, 10));
    QFile file(shot);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(2), QFileDevice::FileModificationTime));
    file.close();
    summary = run({ shot }, settings);
    EXPECT_EQ(summary.encoderRuns, 1);
    EXPECT_EQ(summary.embeddingsFromCache, 0);
    const ImageEmbedding second = readEmbeddingFile(folder.path("shot.embed.bin"));
    ASSERT_EQ(second.size(), first.size());
    // The fixture encoder's first value is the top-left pixel's red: the new picture's.
    EXPECT_EQ(first[0], 90.0f);
    EXPECT_EQ(second[0], 10.0f);
}

// The frames of a video share one cache file by their base name. One that
// the editor computed for another frame (of the same size) is neither used
// for this frame nor written over while that frame is there; the run says so.
TEST_F(BatchAnnotatorTest, ACacheOfAnotherFrameIsNeitherUsedNorOverwritten)
{
    const QString first = folder.writeImage("shot.0001.png");
    const QString other = folder.writeImage("shot.0002.png");
    const BatchRunSettings settings = savingEmbeddings();
    run({ other }, settings);
    const QByteArray cache = readBytes(folder.path("shot.embed.bin"));
    const QByteArray record = readBytes(folder.path("shot.embed.size"));
    ASSERT_EQ(record.split('\n').value(1), "shot.0002.png") << record.toStdString();

    const BatchSummary summary = run({ first }, settings);
    EXPECT_EQ(summary.annotated, 1);
    EXPECT_EQ(summary.encoderRuns, 1);
    EXPECT_EQ(summary.embeddingsFromCache, 0);
    EXPECT_EQ(readBytes(folder.path("shot.embed.bin")), cache);
    EXPECT_EQ(readBytes(folder.path("shot.embed.size")), record);
    EXPECT_TRUE(reports[0].note.contains("shot.embed.bin kept")) << reports[0].note.toStdString();
    EXPECT_EQ(reports[0].outcome, BatchImageOutcome::Annotated);
}

// A file that cannot be written (here a folder stands where the annotation
// file goes) fails that image with the file's path; the old content, and the
// rest of the run, are untouched.
TEST_F(BatchAnnotatorTest, AWriteFailureIsReportedWithThePath)
{
    const QString a = folder.writeImage("a.png");
    const QString b = folder.writeImage("b.png");
    ASSERT_TRUE(QDir().mkpath(folder.path("a.anns.json")));
    BatchRunSettings settings;
    settings.overwrite = true;
    const BatchSummary summary = run({ a, b }, settings);
    EXPECT_EQ(summary.failed, 1);
    EXPECT_EQ(summary.annotated, 1);
    EXPECT_EQ(summary.annotationsWritten, 3);
    EXPECT_TRUE(reports[0].message.startsWith("cannot write " + folder.path("a.anns.json")))
        << reports[0].message.toStdString();
    EXPECT_TRUE(QFileInfo(folder.path("a.anns.json")).isDir());
    EXPECT_EQ(readBytes(folder.path("b.anns.json")), expectedText(b));
}

TEST_F(BatchAnnotatorTest, AStopRequestEndsTheRunBetweenImages)
{
    QStringList images;
    for (int i = 0; i < 4; ++i)
        images << folder.writeImage(QString("img%1.png").arg(i));
    int asked = 0;
    const BatchSummary summary = run(images, {}, [&asked] { return ++asked > 2; });
    EXPECT_TRUE(summary.interrupted);
    EXPECT_EQ(summary.seen, 2);
    EXPECT_EQ(summary.annotated, 2);
    EXPECT_TRUE(QFileInfo::exists(folder.path("img1.anns.json")));
    EXPECT_FALSE(QFileInfo::exists(folder.path("img2.anns.json")));
    EXPECT_TRUE(summaryText(summary).startsWith("Interrupted: 2 of 4 images not reached.\n"));
}

TEST_F(BatchAnnotatorTest, ModelsThatCannotLoadAreNamed)
{
    BatchModels fresh;
    const auto missing = loadBatchModels(fresh, folder.path("none.meta.json"), QString(), QString());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "The detector meta file " + folder.path("none.meta.json") + " does not exist.");
    const auto noDecoder = loadBatchModels(fresh, folder.detectorMeta(), BatchFolder::encoder(), folder.path("d.onnx"));
    ASSERT_FALSE(noDecoder);
    EXPECT_TRUE(noDecoder.error().contains(folder.path("d.onnx")));
    const auto swapped = loadBatchModels(fresh, folder.detectorMeta(), BatchFolder::decoder(), BatchFolder::encoder());
    ASSERT_FALSE(swapped);
    EXPECT_TRUE(swapped.error().startsWith("Could not load the segmentation models")) << swapped.error().toStdString();
    EXPECT_TRUE(loadBatchModels(fresh, folder.detectorMeta(), QString(), QString()));
}

TEST(BatchProgressText, StatusDurationsAndSummary)
{
    EXPECT_EQ(formatDuration(0.4), "0:00");
    EXPECT_EQ(formatDuration(65), "1:05");
    EXPECT_EQ(formatDuration(3725), "1:02:05");
    EXPECT_EQ(progressStatus(0, 10, 0.0), "0/10 0% -- images/s -- left");
    EXPECT_EQ(progressStatus(5, 200, 2.0), "5/200 2% 2.5 images/s 1:18 left");
    EXPECT_EQ(progressStatus(3, 3, 1.0), "3/3 100% 3.0 images/s 0:00 left");

    BatchImageReport report;
    report.outcome = BatchImageOutcome::Annotated;
    report.annotations = 1;
    EXPECT_EQ(imageOutcomeText(report), "1 annotation");
    report.annotations = 7;
    EXPECT_EQ(imageOutcomeText(report), "7 annotations");
    report.outcome = BatchImageOutcome::Failed;
    report.message = "model error: x";
    EXPECT_EQ(imageOutcomeText(report), "FAILED: model error: x");

    BatchSummary summary;
    summary.total = summary.seen = 10;
    summary.annotated = 6;
    summary.skippedExisting = 2;
    summary.conflicts = 1;
    summary.failed = 1;
    summary.annotationsWritten = 42;
    summary.encoderRuns = 5;
    summary.embeddingsFromCache = 1;
    summary.duplicates = 2;
    summary.seconds = 4.0;
    EXPECT_EQ(summaryText(summary),
        "Images seen:          10\n"
        "Annotated:            6\n"
        "Skipped:              5 (annotation file exists: 2, base-name conflict: 1, same image through a link: 2)\n"
        "Failed:               1\n"
        "Annotations written:  42\n"
        "Encoder runs:         5 (embeddings from cache files: 1)\n"
        "Time:                 4.0 s (2.50 images/s)\n");
}

// On a terminal one status line is kept in place; elsewhere every image gets a line.
TEST(BatchProgressText, TerminalAndPlainStreams)
{
    BatchImageReport failed;
    failed.imagePath = "/x/b.png";
    failed.message = "cannot read or decode the image";
    BatchImageReport done;
    done.imagePath = "/x/c.png";
    done.outcome = BatchImageOutcome::Annotated;
    done.annotations = 2;
    BatchSummary summary;
    summary.total = 4;
    summary.seconds = 1.0;

    for (const bool terminal : { false, true }) {
        char* buffer = nullptr;
        size_t size = 0;
        std::FILE* stream = open_memstream(&buffer, &size);
        ASSERT_NE(stream, nullptr);
        {
            BatchProgress progress(stream, terminal);
            progress.start(summary.total);
            summary.seen = 1;
            progress.imageDone(failed, summary);
            summary.seen = 2;
            progress.imageDone(done, summary);
            progress.finish();
        }
        std::fclose(stream);
        const std::string text(buffer, size);
        std::free(buffer);
        if (terminal) {
            EXPECT_EQ(text,
                "0/4 0% -- images/s -- left"
                "\r\033[K/x/b.png: FAILED: cannot read or decode the image\n"
                "1/4 25% 1.0 images/s 0:03 left  b.png"
                "\r\033[K2/4 50% 2.0 images/s 0:01 left  c.png\n");
        } else {
            EXPECT_EQ(text,
                "[1/4 25% 1.0 images/s 0:03 left] /x/b.png: FAILED: cannot read or decode the image\n"
                "[2/4 50% 2.0 images/s 0:01 left] /x/c.png: 2 annotations\n");
        }
    }
}
