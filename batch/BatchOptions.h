#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The command line of batch pre-annotation:
//   lumitag annotate [options] PATH...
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
    QString error; // non-empty: the command line is wrong
};

// Parses the arguments that follow "annotate" (the first element is taken as
// the program's name, like argv[0]). Needs no application object.
[[nodiscard]] BatchOptions parseBatchOptions(const QStringList& arguments);

[[nodiscard]] QString batchHelpText();
