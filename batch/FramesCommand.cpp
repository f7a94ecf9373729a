/*
 * Runs the frames command. It checks and converts the arguments, parses them into a frames
 * request, and runs extractFrames with a stop flag that a signal handler sets and a progress
 * callback that draws on standard error. Afterwards it closes the progress line, restores default
 * signal handling, prints the summary to standard output and turns the outcome into the exit code.
 */
#include "batch/FramesCommand.h"

#include "annotation/ImageHeader.h"
#include "annotation/PrintablePath.h"
#include "batch/BatchProgress.h"
#include "batch/FramesOptions.h"
#include "batch/VideoFrames.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <csignal>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// Zero until a stop signal arrives, then that signal's number, which also forms the exit code.
volatile std::sig_atomic_t stopSignal = 0;

// The first SIGINT or SIGTERM asks the extraction to stop after the current
// frame; the handler then steps aside, so a second one ends the process at
// once (a frame is renamed into place only when whole).
extern "C" void requestFramesStop(int signal)
{
    // Only a sig_atomic_t store, signal and write are used here, because stdio functions are not
    // safe to call in a signal handler.
    stopSignal = signal;
    std::signal(signal, SIG_DFL);
#ifdef Q_OS_UNIX
    static const char note[] = "\nlumitag frames: stopping after the current frame (again to stop at once)\n";
    (void)!::write(STDERR_FILENO, note, sizeof note - 1);
#endif
}

bool stderrIsTerminal()
{
#ifdef Q_OS_UNIX
    return ::isatty(STDERR_FILENO) != 0;
#else
    return false;
#endif
}

void say(const QString& message)
{
    std::fprintf(stderr, "lumitag frames: %s\n", qPrintable(message));
}

// The progress of the frames on standard error: one line kept in place on a
// terminal, a line per frame elsewhere.
class FramesProgress {
public:
    explicit FramesProgress(bool terminal)
        : terminal_(terminal)
    {
    }

    void frameDone(const QString& path, bool written, const FramesSummary& sofar)
    {
        // done can pass toWrite, so the larger of the two is the total, and the status never shows
        // more done than total.
        const int total = static_cast<int>(std::max(sofar.toWrite, sofar.done()));
        const QString status = progressStatus(static_cast<int>(sofar.done()), total, sofar.seconds);
        const QString name = QFileInfo(path).fileName();
        if (terminal_) {
            // A carriage return and an erase-line sequence redraw the same terminal line;
            // lineOpen_ records that this line is not finished.
            std::fprintf(stderr, "\r\033[K%s  %s", qPrintable(status), qPrintable(printablePath(name)));
            lineOpen_ = true;
        } else {
            std::fprintf(stderr, "[%s] %s: %s\n", qPrintable(status), qPrintable(printablePath(name)),
                written ? "written" : "skipped: already there");
        }
        std::fflush(stderr);
    }

    void finish()
    {
        // Ends an open progress line so that the summary starts on a line of its own.
        if (lineOpen_)
            std::fputs("\n", stderr);
        lineOpen_ = false;
    }

private:
    bool terminal_;
    bool lineOpen_ = false;
};

void printSummary(const FramesSummary& s, const QString& outDir)
{
    if (s.interrupted)
        std::printf("Interrupted: %lld of %lld frames not reached.\n",
            static_cast<long long>(std::max<qint64>(0, s.toWrite - s.done())), static_cast<long long>(s.toWrite));
    else if (!s.complete())
        std::printf(
            "Incomplete: the extraction stopped at frame %lld (see above).\n", static_cast<long long>(s.decoded));
    std::printf("Video:                %d x %d, %.3g frames/s, %lld frames declared\n", s.info.width, s.info.height,
        s.info.fps, static_cast<long long>(s.info.frameCount));
    std::printf("Frames:               %s\n", qPrintable(printablePath(outDir)));
    std::printf("Selected:             %lld\n", static_cast<long long>(s.toWrite));
    std::printf("Written:              %lld\n", static_cast<long long>(s.written));
    std::printf("Already there:        %lld (skipped)\n", static_cast<long long>(s.existing));
    // The rate counts decoded video frames, not frames written.
    const double rate = s.seconds > 0.0 ? s.decoded / s.seconds : 0.0;
    std::printf("Time:                 %.1f s (%.1f video frames/s decoded)\n", s.seconds, rate);
    if (!s.complete())
        std::printf("Marker:               %s (run the command again to finish)\n",
            qPrintable(printablePath(incompleteMarkerPath(outDir, s.stem))));
    std::fflush(stdout);
}

} // namespace

int runFramesCommand(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // This first element takes the program name's place for the parser. argv[1] is the word
    // frames, so the real arguments start at argv[2].
    QStringList arguments { QStringLiteral("lumitag frames") };
    for (int i = 2; i < argc; ++i) {
        // A name that is not valid UTF-8 is refused with exit code 2 before it is converted.
        if (!isDecodableFileName(QByteArray(argv[i]))) {
            say(QString("%1: the name is not valid UTF-8, and this program can only open names that are; rename the "
                        "file or folder.")
                    .arg(printableNativePath(QByteArray(argv[i]))));
            return 2;
        }
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    const FramesOptions options = parseFramesOptions(arguments);
    if (options.help) {
        std::fputs(qPrintable(framesHelpText()), stdout);
        return 0;
    }
    if (!options.error.isEmpty()) {
        say(options.error + "\nSee lumitag frames --help.");
        return 2;
    }

    FramesRequest request;
    request.video = options.video;
    request.outDir = options.outDir;
    request.selection = options.selection;
    request.pixelBudget = pixelBudget(options.maxMegapixels.value_or(storedMaxImageMegapixels()));

    FramesProgress progress(stderrIsTerminal());
    // The handlers are set only around the extraction and reset to the defaults after it.
    std::signal(SIGINT, requestFramesStop);
    std::signal(SIGTERM, requestFramesStop);
    const FramesSummary summary = extractFrames(
        request, [] { return stopSignal != 0; },
        [&progress](const QString& path, bool written, const FramesSummary& sofar) {
            progress.frameDone(path, written, sofar);
        });
    progress.finish();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);

    // An unusable input ends with code 2 and no summary; a partial failure prints its message and
    // then the summary.
    if (summary.failure == FramesFailure::Input) {
        say(summary.error);
        return 2;
    }
    if (summary.failure == FramesFailure::Partial)
        say(summary.error);
    printSummary(summary, request.outDir);
    if (summary.interrupted)
        return 128 + static_cast<int>(stopSignal);
    return summary.complete() ? 0 : 1;
}
