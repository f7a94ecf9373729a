/*
 * Parses the frames command line into FramesOptions and provides its help text and the parser for
 * video times. parseFramesOptions checks the options one by one and returns at the first problem,
 * with its message in error, so at most one error is reported. Help returns at once without
 * checking the rest. parseVideoTime turns seconds, M:SS or H:MM:SS into seconds.
 */
#include "batch/FramesOptions.h"

#include "annotation/ImageHeader.h"

#include <QCommandLineParser>

#include <cmath>

std::optional<double> parseVideoTime(const QString& text)
{
    // At most three colon-separated parts are allowed; more are refused.
    const QStringList parts = text.trimmed().split(':');
    if (parts.size() > 3)
        return std::nullopt;
    double seconds = 0.0;
    for (int i = 0; i < parts.size(); ++i) {
        bool ok = false;
        const bool last = i == parts.size() - 1;
        // Hours and minutes are whole numbers; the seconds may have decimals.
        const double value = last ? parts[i].toDouble(&ok) : parts[i].toInt(&ok);
        // Empty parts, as in "1:", negative or infinite values, and a leading + are refused.
        if (!ok || parts[i].isEmpty() || value < 0.0 || !std::isfinite(value) || parts[i].startsWith('+'))
            return std::nullopt;
        // Minutes and seconds after a colon stay below 60.
        if (i > 0 && value >= 60.0)
            return std::nullopt;
        // Each part multiplies the total so far by 60 and adds itself: "1:02:03.5" gives 1, then
        // 62, then 3723.5 seconds. A single part has no upper limit, so "90" is 90 seconds.
        seconds = seconds * 60.0 + value;
    }
    return seconds;
}

QString framesHelpText()
{
    return QStringLiteral(
        "Usage: lumitag frames [options] VIDEO --out DIR\n"
        "\n"
        "Writes the frames of a video file as JPEG images (quality 95) into DIR, to annotate them as a\n"
        "folder of images. Frame i of clip.mp4 becomes clip_f<i>.jpg with i in six digits or more\n"
        "(clip_f000000.jpg is the first frame): the number is the frame's place in the video, so the\n"
        "names never collide and their natural order is the order of the video. Needs no display.\n"
        "\n"
        "Options:\n"
        "  --out DIR                   The folder of the frames (made when missing).\n"
        "  --every N                   Only every N-th frame of the range (default 1: all).\n"
        "  --fps F                     About F frames per second of video instead (all frames when the\n"
        "                              video has no more).\n"
        "  --start T                   Begin at time T (seconds, or M:SS, or H:MM:SS; default 0).\n"
        "  --end T                     Stop before time T (default: the video's end).\n"
        "  --max-megapixels N          Refuse a video whose frames have more than N million pixels\n"
        "                              (default: the editor's setting MaxImageMegapixels, 250).\n"
        "  -h, --help                  Show this help and exit.\n"
        "\n"
        "Progress goes to standard error, the summary to standard output. Ctrl+C stops after the current\n"
        "frame; running the same command again finishes the work without writing any frame twice.\n"
        "Until every frame is written, DIR holds <stem>.frames-incomplete. Exit code: 0 every frame\n"
        "written, 1 the video ends early or breaks part way (or a frame could not be written), 2 wrong\n"
        "arguments or a file that is not a readable video, 130 or 143 stopped by SIGINT or SIGTERM.\n");
}

FramesOptions parseFramesOptions(const QStringList& arguments)
{
    QCommandLineParser parser;
    // Options may come after the video path as well as before it.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const QCommandLineOption help({ "h", "help" }, "help");
    const QCommandLineOption out("out", "out", "DIR");
    const QCommandLineOption every("every", "every", "N");
    const QCommandLineOption fps("fps", "fps", "F");
    const QCommandLineOption start("start", "start", "T");
    const QCommandLineOption end("end", "end", "T");
    const QCommandLineOption maxMegapixels("max-megapixels", "max", "N");
    parser.addOptions({ help, out, every, fps, start, end, maxMegapixels });

    FramesOptions options;
    // Unknown options or a missing option value end here with the parser's message.
    if (!parser.parse(arguments)) {
        options.error = parser.errorText() + ".";
        return options;
    }
    if (parser.isSet(help)) {
        options.help = true;
        return options;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1) {
        // Exactly one positional argument is allowed: the video.
        options.error = positional.isEmpty() ? "Name the video file." : "Name one video file.";
        return options;
    }
    options.video = positional.first();
    options.outDir = parser.value(out);
    if (options.outDir.isEmpty()) {
        options.error = "--out needs the folder the frames go to.";
        return options;
    }
    if (parser.isSet(every) && parser.isSet(fps)) {
        options.error = "--every and --fps choose the frames in two ways; give one of them.";
        return options;
    }
    if (parser.isSet(every)) {
        bool ok = false;
        options.selection.every = parser.value(every).toInt(&ok);
        if (!ok || options.selection.every < 1) {
            options.error = QString("--every takes a whole number of 1 or more, not \"%1\".").arg(parser.value(every));
            return options;
        }
    }
    if (parser.isSet(fps)) {
        bool ok = false;
        const double value = parser.value(fps).toDouble(&ok);
        // !(value > 0.0) also refuses NaN, which fails every comparison.
        if (!ok || !(value > 0.0) || !std::isfinite(value)) {
            options.error
                = QString("--fps takes a number of frames per second above 0, not \"%1\".").arg(parser.value(fps));
            return options;
        }
        options.selection.fps = value;
    }
    // start and end share the time parsing; the option's first name gives start or end in the
    // message.
    for (const QCommandLineOption* option : { &start, &end }) {
        if (!parser.isSet(*option))
            continue;
        const std::optional<double> time = parseVideoTime(parser.value(*option));
        if (!time) {
            options.error = QString("--%1 takes a time in seconds, M:SS or H:MM:SS, not \"%2\".")
                                .arg(option->names().first(), parser.value(*option));
            return options;
        }
        if (option == &start)
            options.selection.start = *time;
        else
            options.selection.end = *time;
    }
    // This is checked only when --end is given; equal times are refused too.
    if (options.selection.end && *options.selection.end <= options.selection.start) {
        options.error = "--end must lie after --start.";
        return options;
    }
    if (parser.isSet(maxMegapixels)) {
        bool ok = false;
        const int value = parser.value(maxMegapixels).toInt(&ok);
        // Values outside 1 to kLargestMaxImageMegapixels are refused; without the option,
        // maxMegapixels stays empty.
        if (!ok || value < 1 || value > kLargestMaxImageMegapixels) {
            options.error = QString("--max-megapixels takes a whole number from 1 to %1, not \"%2\".")
                                .arg(kLargestMaxImageMegapixels)
                                .arg(parser.value(maxMegapixels));
            return options;
        }
        options.maxMegapixels = value;
    }
    return options;
}
