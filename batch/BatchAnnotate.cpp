#include "batch/BatchAnnotate.h"

#include "annotation/FileWrite.h"
#include "annotation/ImageHeader.h"
#include "annotation/PrintablePath.h"
#include "batch/BatchAnnotator.h"
#include "batch/BatchConfiguration.h"
#include "batch/BatchImages.h"
#include "batch/BatchOptions.h"
#include "batch/BatchPathList.h"
#include "batch/BatchProgress.h"
#include "batch/BatchSummaryFile.h"
#include "batch/StopSignal.h"
#include "inference/InferenceSession.h"
#include "inference/ModelLoading.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstring>
#include <optional>

namespace {

void say(const QString& message)
{
    std::fprintf(stderr, "lumitag annotate: %s\n", qPrintable(message));
}

int fail(const QString& message)
{
    say(message);
    return 2;
}

// lumitag annotate --merge-summaries FILE...
int mergeSummaryFiles(const QStringList& files)
{
    QList<BatchRunRecord> records;
    for (const QString& file : files) {
        Result<BatchRunRecord> record = readSummaryFile(file);
        if (!record)
            return fail(record.error());
        records.append(std::move(record).value());
    }
    const MergedSummaries merged = mergeSummaries(records, files);
    if (!merged.error.isEmpty())
        return fail("Cannot merge: " + merged.error);
    std::fputs(qPrintable(mergedSummaryText(merged)), stdout);
    std::fflush(stdout);
    return mergedExitCode(merged);
}

// The arguments after "annotate", with the program's name first as the
// parser wants it; empty with the exit code set for a name that is not UTF-8.
std::optional<QStringList> commandArguments(int argc, char** argv, int* exitCode)
{
    QStringList arguments { QStringLiteral("lumitag annotate") };
    for (int i = 2; i < argc; ++i) {
        // Qt turns bytes that are not UTF-8 into replacement characters, so
        // such a name could not be opened; say so rather than "no such file".
        if (!isDecodableFileName(QByteArray(argv[i]))) {
            *exitCode = fail(QString("%1: the name is not valid UTF-8, and this program can only open names that are; "
                                     "rename the file or folder.")
                                 .arg(printableNativePath(QByteArray(argv[i]))));
            return std::nullopt;
        }
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    return arguments;
}

// The images of the paths given and listed, the share of this task taken;
// what is left out is said on standard error.
Result<BatchImageList> imagesToAnnotate(const BatchOptions& options)
{
    BatchImageList list = collectBatchImages(options.paths, options.recursive);
    if (!list.error.isEmpty())
        return Result<BatchImageList>::failure(list.error);
    for (const QString& path : list.notImages)
        say(QString("%1 is not an image file (png, bmp, tif, tiff, jpg, jpeg, webp); left out.")
                .arg(printablePath(path)));
    if (options.shard.active()) {
        const int listed = list.images.size();
        list = keepShare(list, options.shard.index, options.shard.count);
        say(QString("%1: %2 of %3 images.").arg(shardDescription(options.shard)).arg(list.images.size()).arg(listed));
    }
    for (const BatchDuplicate& duplicate : list.duplicates)
        say(QString("%1: skipped: the same image as %2")
                .arg(printablePath(duplicate.path), printablePath(duplicate.sameAs)));
    return list;
}

// Annotates the images, stopping after the current one at SIGINT or SIGTERM.
BatchRunRecord annotateImages(BatchAnnotator& annotator, const BatchImageList& list, BatchRunRecord record)
{
    BatchProgress progress(stderr, stderrIsTerminal());
    record.running = false;
    progress.start(list.images.size());
    catchStopSignals("\nlumitag annotate: stopping after the current image (again to stop at once)\n");
    record.summary = annotator.run(
        list.images, [] { return stopSignalNumber() != 0; },
        [&progress, &record](const BatchImageReport& report, const BatchSummary& sofar) {
            progress.imageDone(report, sofar);
            if (report.outcome == BatchImageOutcome::Failed)
                record.failures.append({ report.imagePath, report.message });
        });
    progress.finish();
    releaseStopSignals();
    record.finished = QDateTime::currentDateTimeUtc();
    record.summary.duplicates = list.duplicates.size();
    // Image files whose names Qt cannot spell count as failed: they were
    // asked for and not annotated.
    const QString undecodableReason = "the name is not valid UTF-8, and this program can only open names that are; "
                                      "rename the file";
    for (const QString& name : list.undecodable) {
        say(QString("%1: FAILED: %2").arg(name, undecodableReason));
        record.failures.append({ name, undecodableReason });
    }
    record.summary.failed += list.undecodable.size();
    return record;
}

// Writes the record to the --summary-json file (its folder made first: the
// tasks of a job often share a fresh summary folder); an empty text on
// success, else why not.
QString writeSummaryFile(const QString& path, const BatchRunRecord& record)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const FileWriteResult written = writeFileAtomically(path, summaryJson(record), FileMode::Binary);
    return written ? QString() : written.error;
}

// The summary on standard output and, when asked, as JSON; the exit code.
int reportRun(
    const BatchRunRecord& record, const BatchOptions& options, const BatchImageList& list, const BatchModels& models)
{
    if (list.images.isEmpty())
        std::fputs(options.shard.active() ? "No image files in this share.\n" : "No image files found.\n", stdout);
    if (options.shard.active())
        std::fprintf(stdout, "Share:                %d/%d\n", options.shard.index, options.shard.count);
    std::fputs(qPrintable(detectorLayoutText(models.detector) + "\n"), stdout);
    std::fputs(qPrintable(summaryText(record.summary)), stdout);
    std::fflush(stdout);

    int exitCode = record.summary.failed > 0 ? 1 : 0;
    if (!options.summaryJsonPath.isEmpty()) {
        const QString error = writeSummaryFile(options.summaryJsonPath, record);
        if (!error.isEmpty()) {
            say(error);
            exitCode = 1;
        }
    }
    if (record.summary.interrupted)
        return 128 + stopSignalNumber();
    return exitCode;
}

} // namespace

int runBatchAnnotate(int argc, char** argv)
{
    QCoreApplication application(argc, argv);

    int exitCode = 0;
    const std::optional<QStringList> arguments = commandArguments(argc, argv, &exitCode);
    if (!arguments)
        return exitCode;
    BatchOptions options = parseBatchOptions(*arguments);
    if (options.help) {
        std::fputs(qPrintable(batchHelpText()), stdout);
        return 0;
    }
    if (!options.error.isEmpty())
        return fail(options.error + "\nSee lumitag annotate --help.");
    if (options.mergeSummaries)
        return mergeSummaryFiles(options.paths);

    QStringList listedPaths;
    if (!options.filesFrom.isEmpty()) {
        const Result<QStringList> listed = readPathList(options.filesFrom);
        if (!listed)
            return fail(listed.error());
        listedPaths = listed.value();
    }
    // The summary says "running" from the start, so that a task killed later
    // leaves that rather than the finished summary of an earlier run.
    BatchRunRecord record;
    record.run = batchRunIdentity(options.paths, listedPaths, options.recursive, options.runId);
    record.shard = options.shard;
    record.started = record.finished = QDateTime::currentDateTimeUtc();
    record.running = true;
    if (!options.summaryJsonPath.isEmpty()) {
        const QString error = writeSummaryFile(options.summaryJsonPath, record);
        if (!error.isEmpty())
            return fail(error);
    }
    options.paths += listedPaths;
    const BatchConfiguration configuration = batchConfiguration(options);
    if (!configuration.error.isEmpty())
        return fail(configuration.error);
    const Result<BatchImageList> list = imagesToAnnotate(options);
    if (!list)
        return fail(list.error());

    if (options.threads)
        setInferenceThreadCount(*options.threads);
    BatchModels models;
    if (const Result<bool> loaded
        = loadBatchModels(models, configuration.detectorMetaPath, configuration.encoderPath, configuration.decoderPath);
        !loaded)
        return fail(loaded.error());
    if (!models.detectorNote.isEmpty())
        say(models.detectorNote);
    if (options.verbose)
        say(detectorLayoutText(models.detector));

    BatchRunSettings settings;
    settings.annotation = configuration.annotation;
    settings.overwrite = options.overwrite;
    settings.withContours = options.contours;
    settings.saveEmbeddings = options.saveEmbeddings;
    settings.pixelBudget = pixelBudget(configuration.maxImageMegapixels);
    BatchAnnotator annotator(models, settings);
    return reportRun(annotateImages(annotator, list.value(), record), options, list.value(), models);
}
