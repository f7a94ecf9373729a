/*
 * Runs the export and import commands without a display. Each builds a QCoreApplication, parses
 * its arguments, prints help or a usage error, runs the dataset operation, then prints a summary
 * to stdout with notes and errors to stderr. A usage error or a failure of the whole command exits
 * with 2; export exits with 1 when files could not be used, import with 1 when any item failed,
 * and both exit with 0 otherwise or after help.
 */
#include "batch/DatasetCommand.h"

#include "annotation/PrintablePath.h"
#include "batch/DatasetOptions.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

QStringList commandArguments(const char* name, int argc, char** argv)
{
    // argv[0] and the subcommand in argv[1] are replaced by one "lumitag export" or "lumitag
    // import" entry; the real arguments start at argv[2] and are decoded in the local 8-bit
    // encoding.
    QStringList arguments { QString("lumitag %1").arg(name) };
    for (int i = 2; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

void say(const char* command, const QString& message)
{
    // Every message carries the command name and goes to stderr, apart from the summary on stdout.
    std::fprintf(stderr, "lumitag %s: %s\n", command, qPrintable(message));
}

} // namespace

int runDatasetExport(int argc, char** argv)
{
    // Kept alive for the whole command, so every Qt call below runs with an application object.
    QCoreApplication application(argc, argv);
    const ExportCommandLine line = parseExportCommandLine(commandArguments("export", argc, argv));
    if (line.help) {
        std::fputs(qPrintable(exportHelpText()), stdout);
        return 0;
    }
    if (!line.error.isEmpty()) {
        say("export", line.error + "\nSee lumitag export --help.");
        return 2;
    }
    DatasetExportOptions options = line.options;
    // A pose export without a meta file is offered the detector metas found as sources of keypoint
    // order; options is a copy, so line.options stays as parsed.
    if (options.metaPath.isEmpty() && options.task == DatasetTask::Pose)
        options.keypointMetaPaths = detectorMetaCandidates();
    const DatasetExportReport report = exportDataset(options);
    for (const QString& note : report.notes)
        say("export", note);
    for (const QString& error : report.errors)
        say("export", error);
    if (!report.ok) {
        say("export", report.error);
        // Files that could not be used are the data's fault (1); the rest,
        // such as an unreadable meta file or output folder, the command's (2).
        return report.errors.isEmpty() ? 2 : 1;
    }
    std::printf("Class ids:\n");
    for (const QString& id : report.classIds)
        std::printf("  %s\n", qPrintable(id));
    std::printf("Dataset:              %s\n", qPrintable(printablePath(options.outDir)));
    std::printf("Images:               %d\n", report.images);
    // exportDataset clears the split for MOT, so per-split counts would say nothing there.
    if (options.format != DatasetFormat::Mot) {
        for (const QString& split : options.split.names())
            std::printf("  %-20s%d\n", qPrintable(split + ":"), report.imagesPerSplit.value(split));
    }
    std::printf("Objects:              %d\n", report.objects);
    if (options.format == DatasetFormat::Mot)
        std::printf("Without an id:        %d objects (left out)\n", report.withoutTrackId);
    std::printf("Without annotations:  %d (left out)\n", report.withoutAnnotations);
    if (line.options.reviewedOnly)
        std::printf("Not reviewed:         %d (left out)\n", report.notReviewed);
    if (options.minConfidence > 0.0f)
        std::printf("Below confidence:     %d class entries left out; %d images left out\n", report.belowConfidence,
            report.imagesBelowConfidence);
    if (options.task == DatasetTask::Segment)
        std::printf("Without an outline:   %d objects left out; %d images left out\n", report.withoutOutline,
            report.imagesWithoutOutline);
    std::fflush(stdout);
    return 0;
}

int runDatasetImport(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const ImportCommandLine line = parseImportCommandLine(commandArguments("import", argc, argv));
    if (line.help) {
        std::fputs(qPrintable(importHelpText()), stdout);
        return 0;
    }
    if (!line.error.isEmpty()) {
        say("import", line.error + "\nSee lumitag import --help.");
        return 2;
    }
    const DatasetImportReport report = importDataset(line.options);
    for (const QString& message : report.messages)
        say("import", message);
    // Any import error exits with 2; failed items alone decide between 1 and 0 below.
    if (!report.error.isEmpty()) {
        say("import", report.error);
        return 2;
    }
    if (!report.metaPath.isEmpty())
        std::printf("Meta file:            %s\n", qPrintable(report.metaPath));
    std::printf("Images:               %d\n", report.images);
    std::printf("Objects:              %d\n", report.objects);
    std::printf("Skipped:              %d\n", report.skipped);
    if (report.merged > 0)
        std::printf("Merged:               %d (same box and class as another object)\n", report.merged);
    if (report.crowd > 0)
        std::printf("Crowd regions:        %d (left out)\n", report.crowd);
    if (report.ignored > 0)
        std::printf("Not considered:       %d (conf 0, left out)\n", report.ignored);
    std::printf("Failed:               %d\n", report.failed);
    std::fflush(stdout);
    // Failed items give 1 even though the summary was printed.
    return report.failed > 0 ? 1 : 0;
}
