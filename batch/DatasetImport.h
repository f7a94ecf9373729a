#pragma once

#include "batch/DatasetExport.h"
#include "batch/DatasetFormat.h"

#include <QString>
#include <QStringList>

// Reading a YOLO or COCO dataset into annotation files: <base>.anns.json
// beside every image (written by the editor's writer), and a meta file with
// the classes and keypoint names in the dataset's root.

struct DatasetImportOptions {
    DatasetFormat format = DatasetFormat::Yolo;
    // YOLO: the dataset folder (holding data.yaml) or the data.yaml file.
    // COCO: an annotation file, or a folder whose annotations/ (else itself)
    // holds them.
    QString source;
    // COCO: the folder file_name is relative to. Empty: images/<split> or
    // <split> beside the annotations folder when there is one, else the
    // annotation file's folder.
    QString imageRoot;
    bool overwrite = false; // false: images with an annotation file are skipped
};

struct DatasetImportReport {
    QString error; // the dataset could not be read at all
    QStringList messages; // one per file that failed or was skipped for a reason worth knowing
    QString metaPath; // the meta file written, if any
    int images = 0; // annotation files written
    int objects = 0;
    int skipped = 0;
    int failed = 0;
};

[[nodiscard]] DatasetImportReport importDataset(
    const DatasetImportOptions& options, const DatasetProgress& progress = DatasetProgress());
