#pragma once

#include "batch/DatasetFormat.h"
#include "batch/DatasetSplit.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

// Writing a training dataset (YOLO or COCO) from images and their annotation
// files. Used by lumitag export and by the panel's export dialog.

struct DatasetExportOptions {
    DatasetFormat format = DatasetFormat::Yolo;
    DatasetTask task = DatasetTask::Detect;
    QString outDir;
    QString metaPath; // class order and keypoints; empty: class names sorted
    DatasetSplit split;
    bool copyImages = false; // false: symbolic links to the images
    bool recursive = false;
    bool includeEmpty = false; // images without an annotation file too
    float minConfidence = 0.0f; // class entries below this are left out
    QStringList paths; // image files and folders
};

struct DatasetExportReport {
    bool ok = false; // the dataset is complete at outDir
    bool cancelled = false;
    QString error; // why nothing was written (beside errors)
    QStringList errors; // one per file that could not be used
    QStringList notes; // things the user should know, one per line
    QStringList classIds; // "0 person", one per class
    int images = 0;
    int objects = 0;
    int withoutAnnotations = 0; // images left out (no annotation file)
    QMap<QString, int> imagesPerSplit;
};

// done of total steps so far; returns false to stop (nothing is written).
using DatasetProgress = std::function<bool(int done, int total)>;

// The folder name the dataset's meta file gets, beside data.yaml or the
// annotations folder: the class order and keypoint names of the dataset.
inline const char* datasetMetaFileName()
{
    return "dataset.meta.json";
}

// Reads every annotation file first: any file that cannot be read, or image
// whose size cannot be found, stops the export with a message per file and
// nothing written. The dataset is then written into a temporary folder beside
// outDir and moved into place when complete. An existing outDir is replaced
// only when it is empty or holds a dataset we wrote (it has the dataset's meta
// file).
[[nodiscard]] DatasetExportReport exportDataset(
    const DatasetExportOptions& options, const DatasetProgress& progress = DatasetProgress());
