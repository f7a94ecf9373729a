#pragma once

#include "batch/DatasetExport.h"
#include "batch/DatasetImport.h"

#include <QString>
#include <QStringList>

// The command lines of the dataset commands:
//   lumitag export --format yolo|coco [options] --out DIR PATH...
//   lumitag import --format yolo|coco [options] SOURCE
// The first element of arguments is taken as the program's name.

struct ExportCommandLine {
    DatasetExportOptions options;
    bool help = false;
    QString error; // non-empty: the command line is wrong
};

struct ImportCommandLine {
    DatasetImportOptions options;
    bool help = false;
    QString error;
};

[[nodiscard]] ExportCommandLine parseExportCommandLine(const QStringList& arguments);
[[nodiscard]] ImportCommandLine parseImportCommandLine(const QStringList& arguments);
[[nodiscard]] QString exportHelpText();
[[nodiscard]] QString importHelpText();

// The detector meta files that may give the order of an export's keypoints
// when no meta file is given: the default detector of the settings, then the
// data root's detector metas (the data root of this run, else of the
// settings), in path order.
[[nodiscard]] QStringList detectorMetaCandidates();
