#pragma once

#include "annotation/DetectorMeta.h"
#include "annotation/Result.h"
#include "batch/DatasetClasses.h"
#include "batch/DatasetExport.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The first phase of an export: every input is read, nothing is written.

// Counts the steps of an export for its progress callback; the plan and the
// write take one step per image each.
class ExportSteps {
public:
    ExportSteps(const DatasetProgress& progress, DatasetExportReport& report)
        : progress_(progress)
        , report_(report)
    {
    }

    void setTotal(int total) { total_ = total; }

    // One step done; false when the user cancelled (the report says so).
    [[nodiscard]] bool advance();

private:
    const DatasetProgress& progress_;
    DatasetExportReport& report_;
    int done_ = 0;
    int total_ = 0;
};

// One image of the dataset, with the objects it carries.
struct ExportItem {
    QString imagePath;
    QString relativePath; // "/" separators, below the folder it was found in
    QString split;
    int width = 0;
    int height = 0;
    std::vector<DatasetObject> objects;
};

struct ExportPlan {
    std::vector<ExportItem> items;
    DatasetClasses classes;
};

// The meta file given with the export, or none when path is empty; a file
// that cannot be opened or read is a failure that names it.
[[nodiscard]] Result<std::optional<DetectorMeta>> readExportMeta(const QString& path);

// Reads the images (and their annotation files) that images names, with their
// paths relative to where they were found, and decides the classes and the
// objects of each image. Files that cannot be used are listed in
// report.errors, left-out images and objects are counted and noted in the
// report; the failure says why nothing can be written.
[[nodiscard]] Result<ExportPlan> planExport(const DatasetExportOptions& options, const QStringList& images,
    const QStringList& relativePaths, ClassSources sources, ExportSteps& steps, DatasetExportReport& report);
