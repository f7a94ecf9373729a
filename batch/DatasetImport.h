#pragma once

#include "batch/DatasetExport.h"
#include "batch/DatasetFormat.h"

#include <QString>
#include <QStringList>

// Reading a YOLO or COCO dataset into annotation files: <base>.anns.json
// beside every image (written by the editor's writer). Nothing else is
// written into the dataset; the classes and keypoint names go into a meta
// file only where the caller asks for one.

struct DatasetImportOptions {
    DatasetFormat format = DatasetFormat::Yolo;
    // YOLO: the dataset folder (holding data.yaml) or the data.yaml file.
    // COCO: an annotation file, or a folder whose annotations/ (else itself)
    // holds them. MOT: a sequence folder (seqinfo.ini, gt/gt.txt) or its
    // gt.txt.
    QString source;
    // COCO: the folder file_name is relative to. Empty: images/<split> or
    // <split> beside the annotations folder when there is one, else the
    // annotation file's folder.
    QString imageRoot;
    bool overwrite = false; // false: images with an annotation file are skipped
    // Where to write a meta file with the dataset's classes and keypoint
    // names (for the editor, or for export's --meta); empty: none is written.
    QString metaOut;
};

struct DatasetImportReport {
    QString error; // the dataset could not be read at all
    QStringList messages; // one per file that failed or was skipped for a reason worth knowing
    QString metaPath; // the meta file written, if any
    int images = 0; // annotation files written
    int objects = 0; // objects written: one per class of each annotation written
    int skipped = 0; // images whose annotation file exists (without overwrite) or is taken by another image
    int failed = 0;
    // Objects of the dataset not written as objects of their own: a second
    // object with the same box and class as another of its image (an
    // annotation holds one entry per class), merged into the first; and COCO
    // crowd regions (iscrowd 1), which mark many objects at once.
    int merged = 0;
    int crowd = 0;
    int ignored = 0; // MOT lines marked not to be considered (conf 0)
};

// The largest input files read: data.yaml and label files are small by
// nature; COCO files of large datasets reach several hundred megabytes.
inline constexpr qint64 kMaxDataYamlBytes = 4LL << 20;
inline constexpr qint64 kMaxLabelFileBytes = 64LL << 20;
inline constexpr qint64 kMaxCocoFileBytes = 1536LL << 20;
inline constexpr qint64 kMaxMotFileBytes = 1024LL << 20;
inline constexpr qint64 kMaxSeqinfoBytes = 1LL << 20;

[[nodiscard]] DatasetImportReport importDataset(
    const DatasetImportOptions& options, const DatasetProgress& progress = DatasetProgress());
