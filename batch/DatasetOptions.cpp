/*
 * Parses the command lines of the export and import commands into option structs and supplies
 * their help texts. Each parse function declares its options on a QCommandLineParser.
 * parsedForMore then handles parse errors and --help, takeFormat checks the required --format, and
 * the remaining options are validated in a fixed order. The first error found is stored in the
 * returned line and returned at once. detectorMetaCandidates gathers detector meta files from the
 * settings and the data root, in order of preference.
 */
#include "batch/DatasetOptions.h"

#include "annotation/DataRoot.h"
#include "annotation/SettingsKeys.h"
#include "annotation/SettingsStore.h"

#include <QCommandLineParser>
#include <QDirIterator>
#include <QFileInfo>

#include <cmath>

// Returned unchanged by the caller when --help is given. It must be kept in step with the options
// declared in parseExportCommandLine.
QString exportHelpText()
{
    return QStringLiteral(
        "Usage: lumitag export --format yolo|coco|mot --out DIR [options] PATH...\n"
        "\n"
        "Writes the annotated images of PATH (image files and folders) as a training dataset. Needs no display.\n"
        "YOLO: images/<split>/, labels/<split>/<stem>.txt and data.yaml. COCO: images/<split>/ and\n"
        "annotations/instances_<split>.json (person_keypoints_<split>.json for pose). Both also get\n"
        "dataset.meta.json with the classes and keypoint names, and dataset.manifest.json listing what was\n"
        "written. COCO objects with an instance id carry it as track_id.\n"
        "MOT: one sequence of the frames in natural order: img1/000001.jpg on, gt/gt.txt with a line\n"
        "frame,id,left,top,width,height,1,-1,-1,-1 per annotation with an instance id (annotations without\n"
        "one are left out and counted), and seqinfo.ini. Every image is a frame, annotated or not.\n"
        "\n"
        "Options:\n"
        "  --format yolo|coco|mot    Dataset format (required).\n"
        "  --task detect|segment|pose  What the labels describe (default: detect).\n"
        "  --out DIR                 The dataset folder (required). It is written completely or not at all;\n"
        "                            an existing folder is replaced only if it is empty or holds nothing but\n"
        "                            an earlier export (whose class ids are kept).\n"
        "  --meta FILE               Meta file (a detector's or any *.meta.json): class ids in its class order,\n"
        "                            keypoints in its keypoint order. Default: class names sorted; keypoints\n"
        "                            in COCO order when they are COCO keypoints, else in the order of the\n"
        "                            first detector meta of the data root that names them.\n"
        "  --split T/V/E | none      Percentages of train, val and test (default: 80/10/10). An image's split\n"
        "                            depends on its relative path only, so it keeps it when images are added.\n"
        "                            none: every image in train.\n"
        "  --copy-images             Copy the images (default: symbolic links to them).\n"
        "  --min-confidence C        Leave out model-made class entries scored below C, 0 to 1 (default: 0);\n"
        "                            entries made by hand stay. Images left without objects are left out.\n"
        "  --include-empty           Export images without an annotation file too, as background images.\n"
        "  --reviewed-only           Export only images a person marked reviewed whose annotation file did not\n"
        "                            change since; the others are counted as left out.\n"
        "  -r, --recursive           Descend into the sub-folders of every folder.\n"
        "  -h, --help                Show this help and exit.\n"
        "\n"
        "Exit code: 0 dataset written, 1 some file could not be used (nothing written), 2 wrong arguments,\n"
        "a meta file that cannot be read or an output folder that may not be replaced (nothing written).\n");
}

QString importHelpText()
{
    // The text for import mirrors the options declared in parseImportCommandLine.
    return QStringLiteral(
        "Usage: lumitag import --format yolo|coco|mot [options] SOURCE\n"
        "\n"
        "Writes <base>.anns.json beside every image of a dataset, and nothing else into it. SOURCE: for YOLO\n"
        "the dataset folder or its data.yaml; for COCO an annotation file, or a dataset folder (its\n"
        "annotations/*.json); for MOT a sequence folder (seqinfo.ini, gt/gt.txt, img1/) or its gt.txt.\n"
        "Instance ids (COCO track_id, MOT ids) become the annotations' ids. MOT lines carry no class: the\n"
        "objects take the class of the sequence's dataset.meta.json when it names one, else \"object\".\n"
        "\n"
        "Options:\n"
        "  --format yolo|coco|mot    Dataset format (required).\n"
        "  --images DIR              COCO: the folder file_name is relative to (default: images/<split> or\n"
        "                            <split> beside the annotations folder, else the file's own folder).\n"
        "  --overwrite               Replace existing annotation files (default: leave them alone).\n"
        "  --meta-out FILE           Also write a meta file with the dataset's classes and keypoint names\n"
        "                            (for the editor, or for export --meta).\n"
        "  -h, --help                Show this help and exit.\n"
        "\n"
        "Exit code: 0 every image done, 1 some file failed, 2 wrong arguments or a dataset that cannot be read.\n");
}

namespace {

// Both commands require --format. A value that parseDatasetFormat rejects is echoed back in the
// error message.
bool takeFormat(
    const QCommandLineParser& parser, const QCommandLineOption& option, DatasetFormat* format, QString* error)
{
    if (!parser.isSet(option)) {
        *error = "--format yolo, coco or mot is required.";
        return false;
    }
    const auto parsed = parseDatasetFormat(parser.value(option));
    if (!parsed) {
        *error = QString("--format takes yolo, coco or mot, not \"%1\".").arg(parser.value(option));
        return false;
    }
    *format = *parsed;
    return true;
}

// Parses the arguments; true when the command line is read and the caller
// goes on, false when it is wrong (error set) or asks for help.
template <typename CommandLine>
bool parsedForMore(
    QCommandLineParser& parser, const QStringList& arguments, const QCommandLineOption& help, CommandLine& line)
{
    // A parse error, such as an unknown option or a value-taking option with no value, takes the
    // parser's own message.
    if (!parser.parse(arguments)) {
        line.error = parser.errorText();
        return false;
    }
    // Help is checked before --format, so "--help" alone shows help instead of reporting the
    // missing format.
    line.help = parser.isSet(help);
    return !line.help;
}

} // namespace

ExportCommandLine parseExportCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    // ParseAsOptions accepts options after the paths, as in "a.jpg --format yolo".
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const QCommandLineOption help({ "h", "help" }, "help");
    const QCommandLineOption format("format", "format", "FORMAT");
    const QCommandLineOption task("task", "task", "TASK");
    const QCommandLineOption out("out", "out", "DIR");
    const QCommandLineOption meta("meta", "meta", "FILE");
    const QCommandLineOption split("split", "split", "SPLIT");
    const QCommandLineOption copyImages("copy-images", "copy");
    const QCommandLineOption minConfidence("min-confidence", "confidence", "C");
    const QCommandLineOption includeEmpty("include-empty", "empty");
    const QCommandLineOption recursive({ "r", "recursive" }, "recursive");
    const QCommandLineOption reviewedOnly("reviewed-only", "reviewed");
    parser.addOptions(
        { help, format, task, out, meta, split, copyImages, minConfidence, includeEmpty, recursive, reviewedOnly });

    ExportCommandLine line;
    // Returning early leaves every option after the error at its default, so the caller must check
    // error and help first.
    if (!parsedForMore(parser, arguments, help, line))
        return line;
    DatasetExportOptions& options = line.options;
    if (!takeFormat(parser, format, &options.format, &line.error))
        return line;
    // --task is optional; without it options.task keeps its default.
    if (parser.isSet(task)) {
        const auto parsed = parseDatasetTask(parser.value(task));
        if (!parsed) {
            line.error = QString("--task takes detect, segment or pose, not \"%1\".").arg(parser.value(task));
            return line;
        }
        options.task = *parsed;
    }
    // An unset --out gives an empty value, which is reported the same way as an empty one.
    options.outDir = parser.value(out);
    if (options.outDir.isEmpty()) {
        line.error = "--out DIR is required: the folder the dataset is written to.";
        return line;
    }
    options.metaPath = parser.value(meta);
    // Only an explicit empty value such as --meta "" is rejected; a missing --meta means no meta
    // file.
    if (parser.isSet(meta) && options.metaPath.isEmpty()) {
        line.error = "--meta needs a path.";
        return line;
    }
    if (parser.isSet(split)) {
        const Result<DatasetSplit> parsed = parseDatasetSplit(parser.value(split));
        if (!parsed) {
            line.error = parsed.error();
            return line;
        }
        options.split = parsed.value();
    }
    if (parser.isSet(minConfidence)) {
        bool ok = false;
        // The value is trimmed first. isfinite rejects "nan" and "inf", which toFloat may accept.
        // "0.5" passes, while "1.5" and "-0.1" fail the range check.
        const float value = parser.value(minConfidence).trimmed().toFloat(&ok);
        if (!ok || !std::isfinite(value) || value < 0.0f || value > 1.0f) {
            line.error
                = QString("--min-confidence takes a number from 0 to 1, not \"%1\".").arg(parser.value(minConfidence));
            return line;
        }
        options.minConfidence = value;
    }
    // These four are plain flags that take no value.
    options.copyImages = parser.isSet(copyImages);
    options.includeEmpty = parser.isSet(includeEmpty);
    options.reviewedOnly = parser.isSet(reviewedOnly);
    options.recursive = parser.isSet(recursive);
    options.paths = parser.positionalArguments();
    // Checks that concern the whole line come after the per-option checks, in order: no paths,
    // then MOT with segment or pose, then MOT with --split or --reviewed-only. When both --split
    // and --reviewed-only are given, the message names --split.
    if (options.paths.isEmpty())
        line.error = "No image file or folder given.";
    else if (options.format == DatasetFormat::Mot && options.task != DatasetTask::Detect)
        line.error = "--format mot writes boxes with ids only: --task detect.";
    else if (options.format == DatasetFormat::Mot && (parser.isSet(split) || options.reviewedOnly))
        line.error = QString("--format mot writes every image as a frame of one sequence; %1 would leave frames out.")
                         .arg(parser.isSet(split) ? "--split" : "--reviewed-only");
    return line;
}

ImportCommandLine parseImportCommandLine(const QStringList& arguments)
{
    // The import command takes a smaller set of options. --images and --meta-out are stored as
    // given, and an empty value means none.
    QCommandLineParser parser;
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const QCommandLineOption help({ "h", "help" }, "help");
    const QCommandLineOption format("format", "format", "FORMAT");
    const QCommandLineOption images("images", "images", "DIR");
    const QCommandLineOption overwrite("overwrite", "overwrite");
    const QCommandLineOption metaOut("meta-out", "meta-out", "FILE");
    parser.addOptions({ help, format, images, overwrite, metaOut });

    ImportCommandLine line;
    if (!parsedForMore(parser, arguments, help, line))
        return line;
    if (!takeFormat(parser, format, &line.options.format, &line.error))
        return line;
    line.options.imageRoot = parser.value(images);
    line.options.overwrite = parser.isSet(overwrite);
    line.options.metaOut = parser.value(metaOut);
    const QStringList sources = parser.positionalArguments();
    // Exactly one source is accepted. No source and several sources get different messages.
    if (sources.size() != 1) {
        line.error = sources.isEmpty() ? "No dataset given." : "Give one dataset to import.";
        return line;
    }
    line.options.source = sources.first();
    return line;
}

// Candidates are ordered by preference: the stored default detector meta path first, then
// DefaultPaths::DetectorMeta under the data root, then every *.meta.json under the models folder,
// sorted.
QStringList detectorMetaCandidates()
{
    QStringList candidates;
    const QString stored = SettingsStore::value(SettingsKeys::DefaultDetectorMetaFilePath).toString();
    if (!stored.isEmpty())
        candidates << stored;
    // The data root comes from dataRoot(). If that is empty, the root stored in the settings is
    // tried, then the default location; each is used only if isDataRoot accepts it. With no root,
    // only the stored path can be returned.
    QString root = dataRoot();
    if (root.isEmpty()) {
        const QString settingsRoot = SettingsStore::value(SettingsKeys::DataRoot).toString();
        root = isDataRoot(settingsRoot)
            ? settingsRoot
            : (isDataRoot(defaultDataRootLocation()) ? defaultDataRootLocation() : QString());
    }
    if (root.isEmpty())
        return candidates;
    // The models folder is the first two components of DefaultPaths::DetectorMeta's directory; for
    // example, a directory a/b/c gives root/a/b.
    const QString models = root + "/" + QFileInfo(DefaultPaths::DetectorMeta).path().section('/', 0, 1);
    candidates << root + "/" + DefaultPaths::DetectorMeta;
    QStringList found;
    // The search is recursive and takes files only. Sorting fixes the order, which the iterator
    // does not guarantee.
    QDirIterator it(models, { "*.meta.json" }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    found.sort();
    candidates << found;
    // removeDuplicates keeps the first occurrence, so a stored path that is found again keeps its
    // place at the front.
    candidates.removeDuplicates();
    return candidates;
}
