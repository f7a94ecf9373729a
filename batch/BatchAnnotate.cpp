#include "batch/BatchAnnotate.h"

#include "batch/BatchAnnotator.h"
#include "batch/BatchConfiguration.h"
#include "batch/BatchImages.h"
#include "batch/BatchOptions.h"
#include "batch/BatchProgress.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

volatile std::sig_atomic_t stopSignal = 0;

// The first SIGINT or SIGTERM asks the run to stop after the current image;
// the handler then steps aside, so a second one ends the process at once
// (every file written so far is whole: the writers replace files atomically).
extern "C" void requestStop(int signal)
{
    stopSignal = signal;
    std::signal(signal, SIG_DFL);
#ifdef Q_OS_UNIX
    static const char note[] = "\nlumitag annotate: stopping after the current image (again to stop at once)\n";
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

int fail(const QString& message)
{
    std::fprintf(stderr, "lumitag annotate: %s\n", qPrintable(message));
    return 2;
}

} // namespace

int runBatchAnnotate(int argc, char** argv)
{
    QCoreApplication application(argc, argv);

    QStringList arguments { QStringLiteral("lumitag annotate") };
    for (int i = 2; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const BatchOptions options = parseBatchOptions(arguments);
    if (options.help) {
        std::fputs(qPrintable(batchHelpText()), stdout);
        return 0;
    }
    if (!options.error.isEmpty())
        return fail(options.error + "\nSee lumitag annotate --help.");

    const BatchConfiguration configuration = batchConfiguration(options);
    if (!configuration.error.isEmpty())
        return fail(configuration.error);
    const BatchImageList list = collectBatchImages(options.paths, options.recursive);
    if (!list.error.isEmpty())
        return fail(list.error);
    for (const QString& path : list.notImages)
        std::fprintf(stderr, "lumitag annotate: %s is not an image file (png, bmp, tif, tiff, jpg, jpeg); left out.\n",
            qPrintable(path));

    BatchModels models;
    if (const auto failure
        = loadBatchModels(models, configuration.detectorMetaPath, configuration.encoderPath, configuration.decoderPath))
        return fail(*failure);

    BatchRunSettings settings;
    settings.annotation = configuration.annotation;
    settings.overwrite = options.overwrite;
    settings.withContours = options.contours;
    settings.saveEmbeddings = options.saveEmbeddings;
    BatchAnnotator annotator(models, settings);
    BatchProgress progress(stderr, stderrIsTerminal());

    progress.start(list.images.size());
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    const BatchSummary summary = annotator.run(
        list.images, [] { return stopSignal != 0; },
        [&progress](const BatchImageReport& report, const BatchSummary& sofar) { progress.imageDone(report, sofar); });
    progress.finish();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);

    if (list.images.isEmpty())
        std::fputs("No image files found.\n", stdout);
    std::fputs(qPrintable(summaryText(summary)), stdout);
    std::fflush(stdout);
    if (summary.interrupted)
        return 128 + static_cast<int>(stopSignal);
    return summary.failed > 0 ? 1 : 0;
}
