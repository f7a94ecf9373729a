/*
 * Turns the annotate subcommand's arguments into BatchOptions. Qt's parser reads the options,
 * including any written after the paths. Help returns at once, and merge mode only needs its
 * summary files. Otherwise the checks run in order: exclusive flags, path options, percentages,
 * run id, shard, thread count, pixel budget, and at least one input. The first failure sets
 * options.error and returns, so later fields keep their defaults. Environment variables are read
 * through the lookup passed in, and processEnvironment supplies the process's own.
 */
#include "batch/BatchOptions.h"

#include "annotation/ImageHeader.h"

#include <QCommandLineParser>

namespace {

// Holding the option, its minimum and a pointer-to-member target lets one loop register and read
// all three percentage options.
struct PercentOption {
    QCommandLineOption option;
    int minimum;
    std::optional<int> BatchOptions::*target;
};

// A whole percentage within [minimum, 100]; empty with error set otherwise.
std::optional<int> percentValue(const QString& name, const QString& text, int minimum, QString* error)
{
    // The text is trimmed, so " 50 " is accepted. "50%" fails toInt and so gives the error.
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    // With minimum 0, "--iou 0" is accepted, while "--confidence 0" (minimum 1) is refused.
    if (ok && value >= minimum && value <= 100)
        return value;
    *error = QString("--%1 takes a whole percentage from %2 to 100, not \"%3\".").arg(name).arg(minimum).arg(text);
    return std::nullopt;
}

// A whole number within [minimum, maximum]; empty with error set otherwise.
std::optional<int> wholeNumber(const QString& name, const QString& text, int minimum, int maximum, QString* error)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (ok && value >= minimum && value <= maximum)
        return value;
    *error
        = QString("--%1 takes a whole number from %2 to %3, not \"%4\".").arg(name).arg(minimum).arg(maximum).arg(text);
    return std::nullopt;
}

using PathOption = std::pair<const QCommandLineOption*, QString BatchOptions::*>;

// The options that name a file or folder: each given one must not be empty.
// False with the error set at the first that is.
bool readPathOptions(const QCommandLineParser& parser, const std::vector<PathOption>& paths, BatchOptions* options)
{
    // Options that are not given leave their target empty. A given option with an empty value,
    // such as --detector=, stops the loop with an error.
    for (const auto& [option, target] : paths) {
        if (!parser.isSet(*option))
            continue;
        options->*target = parser.value(*option);
        if ((options->*target).isEmpty()) {
            // Each path option has a single name, so names().first() is its long name.
            options->error = QString("--%1 needs a path.").arg(option->names().first());
            return false;
        }
    }
    return true;
}

// The percentage options; false with the error set at the first bad one.
bool readPercentOptions(
    const QCommandLineParser& parser, const std::vector<PercentOption>& percents, BatchOptions* options)
{
    for (const PercentOption& percent : percents) {
        if (!parser.isSet(percent.option))
            continue;
        // Checking error works because every earlier step returns as soon as it sets an error, so
        // error is still empty on entry.
        options->*percent.target = percentValue(
            percent.option.names().first(), parser.value(percent.option), percent.minimum, &options->error);
        if (!options->error.isEmpty())
            return false;
    }
    return true;
}

// A whole-number option within [minimum, maximum] into target when it is
// given; false with the error set when it is out of range.
bool readWholeNumberOption(const QCommandLineParser& parser, const QCommandLineOption& option, int minimum, int maximum,
    std::optional<int>* target, QString* error)
{
    // An absent option leaves target untouched and counts as success.
    if (!parser.isSet(option))
        return true;
    *target = wholeNumber(option.names().first(), parser.value(option), minimum, maximum, error);
    // wholeNumber sets the error only on failure, so an empty result is what signals it here.
    return target->has_value();
}

} // namespace

// qEnvironmentVariable gives an empty string for an unset variable, and the run-id and shard code
// treat that as "not given".
QString processEnvironment(const char* name)
{
    return qEnvironmentVariable(name);
}

QString batchHelpText()
{
    return QStringLiteral(
        "Usage: lumitag annotate [options] PATH...\n"
        "       lumitag annotate --merge-summaries FILE...\n"
        "\n"
        "Pre-annotates images with the detector and the segment-anything models, as the editor's\n"
        "\"Auto Annotate\" does, and writes <base>.anns.json beside every image. PATH is an image file or a\n"
        "folder (png, bmp, tif, tiff, jpg, jpeg, webp, in natural order). Needs no display.\n"
        "\n"
        "Options:\n"
        "  -r, --recursive             Descend into the sub-folders of every folder.\n"
        "  --skip-existing             Leave images that have an annotation file untouched (default).\n"
        "  --overwrite                 Replace existing annotation files.\n"
        "  --save-embeddings           Write the segment-anything embedding to <base>.embed.bin.\n"
        "  --no-segment                Keep the detector's boxes; no segment-anything outlines.\n"
        "  --no-contours               Write the annotation files without contours.\n"
        "  --detector FILE             Detector meta file, or a model file (.onnx) whose own metadata names\n"
        "                              its classes (default: the editor's detector).\n"
        "  --sam-encoder FILE          Segment-anything encoder model (default: the editor's).\n"
        "  --sam-decoder FILE          Segment-anything decoder model (default: the editor's).\n"
        "  --confidence PCT            Detection confidence threshold, 1 to 100 (default: the editor's).\n"
        "  --iou PCT                   Overlap suppression threshold, 0 to 100 (default: the editor's).\n"
        "  --keypoint-confidence PCT   Keypoint confidence threshold, 1 to 100 (default: the editor's).\n"
        "  --data-root DIR             Data root for the default models (default: the editor's).\n"
        "  --files-from FILE           Also annotate the paths listed in FILE, one a line (- for standard input).\n"
        "  --shard K/N                 Annotate only share K (0 to N-1) of N. Every image belongs to one share,\n"
        "                              chosen by its path relative to the folder it was found in.\n"
        "  --shard auto/N              Take K from SLURM_ARRAY_TASK_ID or JOB_COMPLETION_INDEX.\n"
        "  --summary-json FILE         Also write the summary as JSON to FILE (at the start as \"running\").\n"
        "  --run-id ID                 The run the summary belongs to (default: SLURM_ARRAY_JOB_ID, else\n"
        "                              SLURM_JOB_ID). A share run again in a new job takes its first job's id.\n"
        "  --threads N                 Threads of each model run (default: the runtime's choice).\n"
        "  --max-megapixels N          Refuse images that declare more than N million pixels (default: the\n"
        "                              editor's setting MaxImageMegapixels, 250).\n"
        "  --merge-summaries FILE...   Combine the JSON summaries of the shards of a run and exit 1 if any\n"
        "                              image failed, a share is missing or did not finish. Summaries of\n"
        "                              different runs (paths, list, N or run id) are refused.\n"
        "  -v, --verbose               Say how the detector's outputs are read before the run.\n"
        "  -h, --help                  Show this help and exit.\n"
        "\n"
        "Progress goes to standard error, the summary to standard output. Ctrl+C stops after the current\n"
        "image (a second Ctrl+C stops at once). Exit code: 0 every image done, 1 some image failed,\n"
        "2 wrong arguments or models that cannot load, 130 or 143 stopped by SIGINT or SIGTERM.\n");
}

BatchOptions parseBatchOptions(const QStringList& arguments, const EnvironmentLookup& environment)
{
    QCommandLineParser parser;
    // This lets options follow the paths, as in "annotate dir -r".
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    // The help shown to the user is batchHelpText; this parser's own help text is never produced,
    // so these descriptions are not read.
    const QCommandLineOption help({ "h", "help" }, "help");
    const QCommandLineOption recursive({ "r", "recursive" }, "recursive");
    const QCommandLineOption skipExisting("skip-existing", "skip");
    const QCommandLineOption overwrite("overwrite", "overwrite");
    const QCommandLineOption saveEmbeddings("save-embeddings", "embeddings");
    const QCommandLineOption noSegment("no-segment", "no segment");
    const QCommandLineOption noContours("no-contours", "no contours");
    const QCommandLineOption detector("detector", "detector", "META");
    const QCommandLineOption encoder("sam-encoder", "encoder", "FILE");
    const QCommandLineOption decoder("sam-decoder", "decoder", "FILE");
    const QCommandLineOption dataRoot("data-root", "data root", "DIR");
    const QCommandLineOption shard("shard", "shard", "K/N");
    const QCommandLineOption filesFrom("files-from", "list", "FILE");
    const QCommandLineOption summaryJson("summary-json", "summary", "FILE");
    const QCommandLineOption runId("run-id", "run", "ID");
    const QCommandLineOption threads("threads", "threads", "N");
    // A plain flag: the summary files to merge arrive as positional arguments.
    const QCommandLineOption mergeSummaries("merge-summaries", "merge");
    const QCommandLineOption verbose({ "v", "verbose" }, "verbose");
    const QCommandLineOption maxMegapixels("max-megapixels", "pixel budget", "N");
    const std::vector<PercentOption> percents = {
        { QCommandLineOption("confidence", "confidence", "PCT"), 1, &BatchOptions::confidencePercent },
        { QCommandLineOption("iou", "iou", "PCT"), 0, &BatchOptions::iouPercent },
        { QCommandLineOption("keypoint-confidence", "keypoint", "PCT"), 1, &BatchOptions::keypointPercent },
    };
    parser.addOptions(
        { help, recursive, skipExisting, overwrite, saveEmbeddings, noSegment, noContours, detector, encoder, decoder,
            dataRoot, shard, filesFrom, summaryJson, runId, threads, mergeSummaries, verbose, maxMegapixels });
    for (const PercentOption& percent : percents)
        parser.addOption(percent.option);

    BatchOptions options;
    // Unknown options and options missing their value end here with Qt's own message.
    if (!parser.parse(arguments)) {
        options.error = parser.errorText();
        return options;
    }
    // Help is checked before any other validation, so -h shows help even alongside conflicting
    // flags. A parse error still comes first.
    options.help = parser.isSet(help);
    if (options.help)
        return options;

    options.recursive = parser.isSet(recursive);
    options.overwrite = parser.isSet(overwrite);
    options.saveEmbeddings = parser.isSet(saveEmbeddings);
    // Segmenting and contours are on unless their --no- flags are given.
    options.segment = !parser.isSet(noSegment);
    options.contours = !parser.isSet(noContours);
    options.paths = parser.positionalArguments();
    options.mergeSummaries = parser.isSet(mergeSummaries);
    options.verbose = parser.isSet(verbose);
    // Merge mode returns here, so no later option is checked, including --overwrite with
    // --skip-existing.
    if (options.mergeSummaries) {
        if (options.paths.isEmpty())
            options.error = "--merge-summaries needs the summary files to combine.";
        return options;
    }
    // Skipping is already the default, so --skip-existing only matters as a conflict with
    // --overwrite.
    if (options.overwrite && parser.isSet(skipExisting)) {
        options.error = "--skip-existing and --overwrite exclude each other.";
        return options;
    }
    const std::vector<PathOption> paths = {
        { &detector, &BatchOptions::detectorMetaPath },
        { &encoder, &BatchOptions::encoderPath },
        { &decoder, &BatchOptions::decoderPath },
        { &dataRoot, &BatchOptions::dataRoot },
        { &filesFrom, &BatchOptions::filesFrom },
        { &summaryJson, &BatchOptions::summaryJsonPath },
    };
    // Because of short-circuiting, the percentages are read only once every path option is valid.
    if (!readPathOptions(parser, paths, &options) || !readPercentOptions(parser, percents, &options))
        return options;
    // An example: without --run-id and with SLURM_ARRAY_JOB_ID unset, the id falls to
    // SLURM_JOB_ID. With "--run-id '  '", it trims to empty and is refused below, without falling
    // back to the environment.
    options.runId = parser.isSet(runId) ? parser.value(runId).trimmed() : environment("SLURM_ARRAY_JOB_ID").trimmed();
    if (options.runId.isEmpty() && !parser.isSet(runId))
        options.runId = environment("SLURM_JOB_ID").trimmed();
    // Only an id given on the command line is length-checked; an id taken from the environment is
    // used as it is.
    if (parser.isSet(runId) && (options.runId.isEmpty() || options.runId.size() > 200)) {
        options.error = "--run-id needs a name of 1 to 200 characters.";
        return options;
    }
    if (parser.isSet(shard)) {
        // The environment is passed on so that "auto/N" can take K from the scheduler's variables.
        options.shard = parseShard(parser.value(shard), environment);
        if (!options.shard.error.isEmpty()) {
            options.error = options.shard.error;
            return options;
        }
    }
    // For example, "--threads 0" or "--threads 300" stops here with the range in the message.
    if (!readWholeNumberOption(parser, threads, 1, 256, &options.threads, &options.error)
        || !readWholeNumberOption(
            parser, maxMegapixels, 1, kLargestMaxImageMegapixels, &options.maxMegapixels, &options.error))
        return options;
    // --files-from alone is enough input; positional paths are not required then.
    if (options.paths.isEmpty() && options.filesFrom.isEmpty())
        options.error = "No image file or folder given.";
    return options;
}
