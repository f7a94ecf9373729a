/*
 * Implements `lumitag status`. runReviewStatusCommand turns argv into a command line and collects
 * a report, then prints the report's problems to standard error and its counts to standard output
 * as aligned text or as JSON. countStates folds the rows into one StatusCounts that both printers
 * share, and mostDoubtful supplies the optional list of the least certain unreviewed images. The
 * exit code follows the order of the checks: help, argument error, listing error, and then whether
 * any problem was reported.
 */
#include "batch/StatusCommand.h"

#include "annotation/PrintablePath.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLocale>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

// A list of more than this many doubtful images is not read by anyone.
constexpr int kMaxDoubtful = 1000000;

// Totals over all rows. classes is an ordered map, so classes come out sorted by name in both the
// text and the JSON.
struct StatusCounts {
    int images = 0;
    int none = 0;
    int annotated = 0;
    int annotatedWithModelEntries = 0;
    int reviewed = 0;
    int unreadable = 0;
    qint64 annotations = 0;
    std::map<std::string, qint64> classes;
};

StatusCounts countStates(const ReviewStatusReport& report)
{
    StatusCounts counts;
    for (const ImageReviewRow& row : report.rows) {
        ++counts.images;
        // unreadable is counted beside the state, not instead of it, so the three state counts
        // still add up to images.
        if (!row.error.isEmpty())
            ++counts.unreadable;
        switch (row.state) {
        case ReviewState::NoAnnotationFile:
            ++counts.none;
            break;
        case ReviewState::Annotated:
            ++counts.annotated;
            if (row.summary.hasModelEntries())
                ++counts.annotatedWithModelEntries;
            break;
        case ReviewState::Reviewed:
            ++counts.reviewed;
            break;
        }
        counts.annotations += row.summary.annotations;
        for (const auto& [name, count] : row.summary.classes)
            counts.classes[name] += count;
    }
    return counts;
}

// A fixed English locale gives comma group separators whatever the user's locale: 20000 becomes
// "20,000".
QString number(qint64 value)
{
    return QLocale(QLocale::English).toString(value);
}

} // namespace

QString statusHelpText()
{
    return QStringLiteral(
        "Usage: lumitag status [options] PATH...\n"
        "\n"
        "Prints how far the review of the images of PATH (image files and folders) is: how many have no\n"
        "annotation file, are annotated but not reviewed (and how many of those hold model-made entries),\n"
        "or are reviewed, and the annotations per class. Needs no display. The figures of annotation files\n"
        "that did not change since the last run come from a cache in the user's cache folder.\n"
        "\n"
        "Options:\n"
        "  -r, --recursive           Descend into the sub-folders of every folder.\n"
        "  --json                    Print the figures as JSON.\n"
        "  --doubtful N              Also list the N images with the lowest model confidence.\n"
        "  -h, --help                Show this help and exit.\n"
        "\n"
        "Exit code: 0 every file read, 1 some annotation file or review record could not be read,\n"
        "2 wrong arguments or a path that does not exist.\n");
}

StatusCommandLine parseStatusCommandLine(const QStringList& arguments)
{
    StatusCommandLine line;
    QCommandLineParser parser;
    // Single-dash words such as -recursive are read as long options rather than as bundled
    // letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption recursive({ "r", "recursive" }, "");
    const QCommandLineOption json("json", "");
    const QCommandLineOption doubtful("doubtful", "", "N");
    const QCommandLineOption help({ "h", "help" }, "");
    parser.addOptions({ recursive, json, doubtful, help });
    parser.addPositionalArgument("paths", "");
    // parse rather than process, so argument errors and --help come back to the caller instead of
    // the parser ending the program.
    if (!parser.parse(arguments)) {
        line.error = parser.errorText();
        return line;
    }
    if (parser.isSet(help)) {
        line.help = true;
        return line;
    }
    line.options.recursive = parser.isSet(recursive);
    line.json = parser.isSet(json);
    if (parser.isSet(doubtful)) {
        bool ok = false;
        const int count = parser.value(doubtful).toInt(&ok);
        // toInt fails on text that is not a number and on overflow; "0", "-3" and "abc" all end
        // here.
        if (!ok || count < 1 || count > kMaxDoubtful) {
            line.error = QString("--doubtful needs a whole number from 1 to %1, not %2")
                             .arg(kMaxDoubtful)
                             .arg(printablePath(parser.value(doubtful)));
            return line;
        }
        line.doubtful = count;
    }
    line.options.paths = parser.positionalArguments();
    // The error is set but the line is still filled in; the caller checks error before using the
    // options.
    if (line.options.paths.isEmpty())
        line.error = "no PATH given";
    line.options.cacheFolder = defaultReviewStatusCacheFolder();
    return line;
}

QList<ImageReviewRow> mostDoubtful(const ReviewStatusReport& report, int count)
{
    QList<ImageReviewRow> rows;
    // Only rows that hold model entries and are not yet reviewed qualify.
    for (const ImageReviewRow& row : report.rows)
        if (row.summary.hasModelEntries() && row.state != ReviewState::Reviewed)
            rows.append(row);
    // A stable sort keeps listing order among equal confidences: for 0.4, 0.2 and 0.4, the 0.2
    // comes first, then the two 0.4 rows in the order they were found.
    std::stable_sort(rows.begin(), rows.end(), [](const ImageReviewRow& a, const ImageReviewRow& b) {
        return *a.summary.lowestModelConfidence < *b.summary.lowestModelConfidence;
    });
    // With 5 qualifying rows and count 3, the last two after sorting are dropped.
    if (rows.size() > count)
        rows.erase(rows.begin() + count, rows.end());
    return rows;
}

QString statusText(const ReviewStatusReport& report, int doubtful)
{
    const StatusCounts counts = countStates(report);
    QString text;
    const auto line
        = [&text](const QString& label, const QString& value) { text += QString("%1%2\n").arg(label, -32).arg(value); };
    line("Images:", number(counts.images));
    line("  No annotation file:", number(counts.none));
    line("  Annotated, not reviewed:", number(counts.annotated));
    line("    with model-made entries:", number(counts.annotatedWithModelEntries));
    line("  Reviewed:", number(counts.reviewed));
    if (counts.unreadable > 0)
        line("  Unreadable annotation files:", number(counts.unreadable));
    // The progress line sits between the state counts and the annotation counts.
    text += reviewProgressText(counts.reviewed, counts.images) + "\n";
    line("Annotations:", number(counts.annotations));
    for (const auto& [name, count] : counts.classes)
        line("  " + printablePath(QString::fromStdString(name)) + ":", number(count));
    if (doubtful > 0) {
        text += "Most doubtful, not reviewed (lowest model confidence first):\n";
        for (const ImageReviewRow& row : mostDoubtful(report, doubtful))
            text += QString("  %1  %2\n")
                        .arg(QString::number(*row.summary.lowestModelConfidence, 'f', 3), printablePath(row.image));
    }
    return text;
}

QByteArray statusJson(const ReviewStatusReport& report, int doubtful)
{
    const StatusCounts counts = countStates(report);
    nlohmann::ordered_json classes = nlohmann::ordered_json::object();
    for (const auto& [name, count] : counts.classes)
        classes[name] = count;
    nlohmann::ordered_json root;
    root["images"] = counts.images;
    root["no_annotation_file"] = counts.none;
    root["not_reviewed"] = counts.annotated;
    root["not_reviewed_with_model_entries"] = counts.annotatedWithModelEntries;
    root["reviewed"] = counts.reviewed;
    root["unreadable"] = counts.unreadable;
    root["annotations"] = counts.annotations;
    root["classes"] = std::move(classes);
    if (doubtful > 0) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const ImageReviewRow& row : mostDoubtful(report, doubtful))
            list.push_back(
                { { "image", row.image.toStdString() }, { "lowest_confidence", *row.summary.lowestModelConfidence } });
        root["doubtful"] = std::move(list);
    }
    nlohmann::ordered_json problems = nlohmann::ordered_json::array();
    for (const QString& problem : report.problems)
        problems.push_back(problem.toStdString());
    root["problems"] = std::move(problems);
    // With the replace handler, bytes that are not valid UTF-8 (for example in class names) are
    // replaced instead of making dump throw.
    return QByteArray::fromStdString(root.dump(2, ' ', false, nlohmann::json::error_handler_t::replace)) + '\n';
}

int runReviewStatusCommand(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // argv[0] is the program and argv[1] is "status"; they are replaced by one name for the
    // parser's messages, and the real arguments start at index 2.
    QStringList arguments { "lumitag status" };
    for (int i = 2; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const StatusCommandLine line = parseStatusCommandLine(arguments);
    if (line.help) {
        std::fputs(qPrintable(statusHelpText()), stdout);
        return 0;
    }
    if (!line.error.isEmpty()) {
        std::fprintf(stderr, "lumitag status: %s\nSee lumitag status --help.\n", qPrintable(line.error));
        return 2;
    }
    const ReviewStatusReport report = collectReviewStatus(line.options);
    if (!report.error.isEmpty()) {
        std::fprintf(stderr, "lumitag status: %s\n", qPrintable(report.error));
        return 2;
    }
    for (const QString& problem : report.problems)
        std::fprintf(stderr, "lumitag status: %s\n", qPrintable(problem));
    if (line.json) {
        const QByteArray json = statusJson(report, line.doubtful);
        std::fwrite(json.constData(), 1, static_cast<size_t>(json.size()), stdout);
    } else {
        std::fputs(qPrintable(statusText(report, line.doubtful)), stdout);
    }
    std::fflush(stdout);
    // Problems do not stop the output: the figures are still printed, and exit code 1 reports the
    // problems.
    return report.problems.isEmpty() ? 0 : 1;
}
