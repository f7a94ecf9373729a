/*
 * Runs the carry subcommand. The arguments are first checked for names that are not UTF-8, then
 * parsed into a CarryCommandLine, and the folder's images are collected. The segment-anything
 * models are loaded only when both model paths are given. FolderCarry then runs over the frames,
 * with progress and lost objects written to stderr and the final summary to stdout. Stop signals
 * are caught only around the run, and the exit code comes from the summary: an interrupted run
 * returns its signal code even when frames also failed.
 */
#include "batch/CarryCommand.h"

#include "annotation/ImageHeader.h"
#include "annotation/PrintablePath.h"
#include "batch/BatchImages.h"
#include "batch/BatchProgress.h"
#include "batch/StopSignal.h"
#include "inference/ModelLoading.h"
#include "inference/SamDecoder.h"
#include "inference/SamEncoder.h"
#include "tracking/CarrySegmentation.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <memory>

namespace {

void say(const QString& message)
{
    // Messages go to stderr with the command's prefix, so stdout holds only the key-frame notice
    // and the summary.
    std::fprintf(stderr, "lumitag carry: %s\n", qPrintable(message));
}

// Every early refusal ends with 2, the code for wrong arguments, a missing folder or models that
// cannot load.
int fail(const QString& message)
{
    say(message);
    return 2;
}

// The models of re-segmentation, and the embedding of the frame being carried to.
struct CarryModels {
    SamEncoder encoder;
    SamDecoder decoder;
    // Replaced on every call of the segmenter built in runCarryCommand, so it always holds the
    // embedding of the last frame encoded.
    ImageEmbedding embedding;
};

} // namespace

QString carryHelpText()
{
    return QStringLiteral(
        "Usage: lumitag carry [--to N | --until-lost] [--backward] [options] FRAMES_FOLDER\n"
        "\n"
        "Carries the annotations of every key frame of a folder of video frames (a frame that has an\n"
        "annotation file) frame by frame through the frames after it, up to the next key frame: the\n"
        "boxes followed by optical flow, keypoints moved with the objects, classes and ids kept. Frames\n"
        "are the folder's images in natural order. A frame that has an annotation file is never written\n"
        "over, so a run that was stopped goes on where it ended when started again. An object the flow\n"
        "loses (it leaves the picture, its box collapses) is reported with its id and the frame. Needs\n"
        "no display.\n"
        "\n"
        "Options:\n"
        "  --to N                Carry no further than frame N (counted from 1 in folder order).\n"
        "  --until-lost          End a key frame's carrying at the first frame where an object is lost\n"
        "                        (otherwise the lost object drops out and the others go on).\n"
        "  --backward            Carry to the frames before each key frame instead.\n"
        "  --sam-encoder FILE    Segment-anything encoder model and\n"
        "  --sam-decoder FILE    decoder model: make the outlines again on every frame carried to,\n"
        "                        with the carried box as prompt (else outlines move with the box).\n"
        "  --no-contours         Write the annotation files without contours.\n"
        "  --max-megapixels N    The most pixels a frame may declare, in millions (default: the editor's).\n"
        "  -h, --help            Show this help and exit.\n"
        "\n"
        "Exit code: 0 every frame carried (lost objects are reported, not failures), 1 some frame could\n"
        "not be read or written, 2 wrong arguments, no such folder or models that cannot load,\n"
        "128 + the signal's number when SIGINT or SIGTERM stopped the run.\n");
}

CarryCommandLine parseCarryCommandLine(const QStringList& arguments)
{
    CarryCommandLine line;
    QCommandLineParser parser;
    // With this mode a single-dash word such as "-to 5" is read as "--to 5" rather than as the
    // letters t and o.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Descriptions stay empty because the help comes from carryHelpText, not from the parser.
    const QCommandLineOption to("to", "", "N");
    const QCommandLineOption untilLost("until-lost", "");
    const QCommandLineOption backward("backward", "");
    const QCommandLineOption encoder("sam-encoder", "", "FILE");
    const QCommandLineOption decoder("sam-decoder", "", "FILE");
    const QCommandLineOption noContours("no-contours", "");
    const QCommandLineOption maxMegapixels("max-megapixels", "", "N");
    const QCommandLineOption help({ "h", "help" }, "");
    parser.addOptions({ to, untilLost, backward, encoder, decoder, noContours, maxMegapixels, help });
    parser.addPositionalArgument("folder", "");
    // parse rather than process, so a bad argument becomes line.error and the caller decides the
    // exit code instead of Qt ending the process.
    if (!parser.parse(arguments)) {
        line.error = parser.errorText();
        return line;
    }
    // Help wins over every check below, so "--to 0 -h" prints the help rather than a range error.
    if (parser.isSet(help)) {
        line.help = true;
        return line;
    }
    // Returns 0 and sets *error for text that is not a number or is outside 1..maximum; "--to 0"
    // gives "--to needs a whole number from 1 to 100000000, not 0".
    const auto wholeNumber = [&parser](const QCommandLineOption& option, int maximum, QString* error) -> int {
        bool ok = false;
        const int value = parser.value(option).toInt(&ok);
        if (!ok || value < 1 || value > maximum) {
            *error = QString("--%1 needs a whole number from 1 to %2, not %3")
                         .arg(option.names().first())
                         .arg(maximum)
                         .arg(printablePath(parser.value(option)));
            return 0;
        }
        return value;
    };
    // Checked before either value is read, so "--to x --until-lost" reports the clash rather than
    // the bad number.
    if (parser.isSet(to) && parser.isSet(untilLost)) {
        line.error = "--to and --until-lost cannot be used together";
        return line;
    }
    if (parser.isSet(to)) {
        line.settings.toFrame = wholeNumber(to, 100000000, &line.error);
        if (!line.error.isEmpty())
            return line;
    }
    // The editor's stored limit is the default; --max-megapixels replaces it, bounded by
    // kLargestMaxImageMegapixels.
    int megapixels = storedMaxImageMegapixels();
    if (parser.isSet(maxMegapixels)) {
        megapixels = wholeNumber(maxMegapixels, kLargestMaxImageMegapixels, &line.error);
        if (!line.error.isEmpty())
            return line;
    }
    line.settings.pixelBudget = pixelBudget(megapixels);
    line.settings.untilLost = parser.isSet(untilLost);
    line.settings.backward = parser.isSet(backward);
    line.settings.withContours = !parser.isSet(noContours);
    line.encoderPath = parser.value(encoder);
    line.decoderPath = parser.value(decoder);
    // Exactly one of the two given is refused; neither means outlines move with the box.
    if (line.encoderPath.isEmpty() != line.decoderPath.isEmpty()) {
        line.error = "--sam-encoder and --sam-decoder go together";
        return line;
    }
    const QStringList folders = parser.positionalArguments();
    // Zero and several folders get different messages.
    if (folders.size() != 1) {
        line.error = folders.isEmpty() ? QString("no FRAMES_FOLDER given") : QString("give one FRAMES_FOLDER");
        return line;
    }
    line.folder = folders.first();
    return line;
}

int runCarryCommand(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // The first element stands in for argv[0] as the parser expects, and copying starts at 2 to
    // skip both the program and "carry".
    QStringList arguments { QStringLiteral("lumitag carry") };
    for (int i = 2; i < argc; ++i) {
        // A name that is not UTF-8 could not be opened under the name Qt makes of it.
        if (!isDecodableFileName(QByteArray(argv[i])))
            return fail(QString("%1: the name is not valid UTF-8, and this program can only open names that are; "
                                "rename the file or folder.")
                            .arg(printableNativePath(QByteArray(argv[i]))));
        // Only names already checked as decodable reach the parser.
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    const CarryCommandLine line = parseCarryCommandLine(arguments);
    if (line.help) {
        std::fputs(qPrintable(carryHelpText()), stdout);
        return 0;
    }
    if (!line.error.isEmpty())
        return fail(line.error + "\nSee lumitag carry --help.");
    if (!QFileInfo(line.folder).isDir())
        return fail(QString("%1 is not a folder").arg(printablePath(line.folder)));

    const BatchImageList list = collectBatchImages({ line.folder }, false);
    // A collection error ends the run before any model is loaded.
    if (!list.error.isEmpty())
        return fail(list.error);
    // Such files are only reported; they neither fail the run nor count toward the exit code.
    for (const QString& name : list.undecodable)
        say(QString("%1: left out: the name is not valid UTF-8").arg(name));

    // The segmenter lambda holds a reference to this pointer, which lives until the end of the
    // function and so outlasts carry.run.
    auto models = std::make_unique<CarryModels>();
    // Left empty without models, which leaves FolderCarry to move outlines with the box.
    FolderCarry::SegmenterFor segmenterFor;
    if (!line.encoderPath.isEmpty()) {
        if (const Result<bool> loaded
            = loadSegmentationModelPair(models->encoder, models->decoder, line.encoderPath, line.decoderPath);
            !loaded)
            return fail(loaded.error());
        // Each frame carried to is encoded anew, and the decoder is prompted against that fresh
        // embedding at the frame's size.
        segmenterFor = [&models](const cv::Mat& frame) {
            models->embedding = models->encoder.encode(frame);
            return samCarrySegmenter(models->decoder, models->embedding, frame.size());
        };
    }

    FolderCarry carry(list.images, line.settings, segmenterFor);
    BatchProgress progress(stderr, stderrIsTerminal());
    // The progress total is the number of target frames summed over all tracks, not the folder's
    // image count.
    int total = 0;
    for (const CarryTrack& track : carry.tracks())
        total += track.targets.size();
    progress.start(total);
    // A first signal lets the current frame finish; a second stops at once, as the message says.
    catchStopSignals("\nlumitag carry: stopping after the current frame (again to stop at once)\n");
    // run polls the first lambda to know when to stop, and calls the second after each frame with
    // that frame's report and the totals so far.
    const FolderCarrySummary summary = carry.run([] { return stopSignalNumber() != 0; },
        [&progress](const CarryFrameReport& report, const FolderCarrySummary& sofar) {
            for (const CarryLoss& loss : report.lost) {
                // The progress line is ended before each loss line, so a loss is not printed into
                // the middle of it.
                progress.finish();
                say(carryLossLine(report.image.imagePath, loss, report.keyFrame));
            }
            // Only frames that were written or failed advance the progress; other outcomes leave
            // it as it is.
            if (report.outcome == CarryFrameOutcome::Written || report.outcome == CarryFrameOutcome::Failed) {
                BatchSummary counts;
                counts.total = sofar.total;
                counts.seen = sofar.seen;
                counts.seconds = sofar.seconds;
                progress.imageDone(report.image, counts);
            }
        });
    progress.finish();
    // Released only after the progress line is finished, so a later signal no longer reaches the
    // run's handler.
    releaseStopSignals();

    // No tracks means no key frame was found; the summary is still printed after this notice.
    if (carry.tracks().isEmpty())
        std::fputs("No key frames: no frame of the folder has an annotation file.\n", stdout);
    std::fputs(qPrintable(folderCarrySummaryText(summary)), stdout);
    std::fflush(stdout);
    // SIGINT (2) gives 130; this is checked before failures, so a stopped run never returns 1.
    if (summary.interrupted)
        return 128 + stopSignalNumber();
    return summary.failed > 0 ? 1 : 0;
}
