#pragma once

#include "batch/BatchShard.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The command line of batch pre-annotation:
//   lumitag annotate [options] PATH...
//   lumitag annotate --merge-summaries FILE...
// Every model path and threshold left out here comes from the program's
// settings (see BatchConfiguration).
struct BatchOptions {
    QStringList paths; // image files and folders, in the order given
    bool recursive = false;
    bool overwrite = false; // false: images with an annotation file are skipped
    bool saveEmbeddings = false;
    bool segment = true;
    bool contours = true;
    bool help = false;
    QString detectorMetaPath;
    QString encoderPath;
    QString decoderPath;
    QString dataRoot;
    // Whole percentages, within the ranges of the panel's controls.
    std::optional<int> confidencePercent;
    std::optional<int> iouPercent;
    std::optional<int> keypointPercent;
    ShardSelection shard; // not active: every image
    QString filesFrom; // a file with one path per line, "-" for standard input
    QString summaryJsonPath;
    // What ties the summaries of one run's tasks together: --run-id, else the
    // scheduler's job (SLURM_ARRAY_JOB_ID, else SLURM_JOB_ID); empty outside
    // a scheduler.
    QString runId;
    std::optional<int> threads; // threads of each model run; the runtime's own choice when unset
    std::optional<int> maxMegapixels; // the pixel budget of an image; the setting's when unset
    bool mergeSummaries = false; // paths are summary files to combine
    bool verbose = false; // say how the detector is read before the run
    QString error; // non-empty: the command line is wrong
};

// Looks up an environment variable; an empty string when it is not set.
using EnvironmentLookup = std::function<QString(const char* name)>;
[[nodiscard]] QString processEnvironment(const char* name);

// Parses the arguments that follow "annotate" (the first element is taken as
// the program's name, like argv[0]). Needs no application object. --shard
// auto/N reads its index through environment.
[[nodiscard]] BatchOptions parseBatchOptions(
    const QStringList& arguments, const EnvironmentLookup& environment = processEnvironment);

[[nodiscard]] QString batchHelpText();
