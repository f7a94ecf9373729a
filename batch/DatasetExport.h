#pragma once

#include "batch/DatasetFormat.h"
#include "batch/DatasetSplit.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

// Writing a training dataset (YOLO or COCO) from images and their annotation
// files. Used by lumitag export and by the panel's export dialog. The work
// runs in three phases, each in a file of its own: the plan reads every
// input (DatasetExportPlan), the dataset is written into a staging folder
// (DatasetExportWrite), and the staging folder replaces the output folder
// (DatasetExportCommit).

struct DatasetExportOptions {
    DatasetFormat format = DatasetFormat::Yolo;
    DatasetTask task = DatasetTask::Detect;
    QString outDir;
    QString metaPath; // class order and keypoints; empty: class names sorted
    // Detector meta files that may give the order of keypoints when neither
    // metaPath nor an earlier export does and they are not the COCO keypoints.
    QStringList keypointMetaPaths;
    DatasetSplit split;
    bool copyImages = false; // false: symbolic links to the images
    bool recursive = false;
    bool includeEmpty = false; // images without an annotation file too
    // Only images a person marked reviewed (see annotation/ReviewLog) whose
    // annotation file is still the one reviewed.
    bool reviewedOnly = false;
    // Model-made class entries scored below this are left out; entries made
    // by hand always stay.
    float minConfidence = 0.0f;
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
    int notReviewed = 0; // images left out by reviewedOnly (annotated, not reviewed)
    int belowConfidence = 0; // class entries left out by the confidence floor
    int imagesBelowConfidence = 0; // images left out: every object was below the floor
    int withoutOutline = 0; // objects a segment dataset left out: no outline
    int imagesWithoutOutline = 0; // images left out: no object had an outline
    int withoutTrackId = 0; // MOT: objects left out for want of an instance id
    QStringList emptySplits; // splits that received no image
    QMap<QString, int> imagesPerSplit;
};

// done of total steps so far; returns false to stop (nothing is written).
using DatasetProgress = std::function<bool(int done, int total)>;

// The name of the dataset's meta file, beside data.yaml or the annotations
// folder: the class order and keypoint names of the dataset.
inline const char* datasetMetaFileName()
{
    return "dataset.meta.json";
}

// The name of the list of every file and folder an export wrote, at the
// dataset's top: the next export replaces the folder only when it holds
// nothing else.
inline const char* datasetManifestFileName()
{
    return "dataset.manifest.json";
}

// Reads every annotation file and decodes every image first: any file that
// cannot be used stops the export with a message per file and nothing
// written. The dataset is then written into a staging folder beside outDir,
// flushed to the disk, and swapped into place when complete. An existing
// outDir is replaced only when it is empty or holds nothing but what an
// earlier export wrote (its manifest lists it); it is otherwise left as it
// is.
[[nodiscard]] DatasetExportReport exportDataset(
    const DatasetExportOptions& options, const DatasetProgress& progress = DatasetProgress());
