#pragma once

#include "annotation/Result.h"
#include "batch/DatasetExportPlan.h"

#include <QString>

// The second phase of an export: the planned dataset is written into the
// staging folder root (images or links to them, label files or COCO files,
// data.yaml, the dataset's meta file and, last, the manifest of everything
// written). Counts go to the report; the value is the number of images.
[[nodiscard]] Result<int> writeDataset(const DatasetExportOptions& options, ExportPlan& plan, const QString& root,
    ExportSteps& steps, DatasetExportReport& report);
