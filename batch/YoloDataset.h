#pragma once

#include "annotation/Result.h"
#include "batch/DatasetClasses.h"
#include "batch/DatasetFormat.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <string>
#include <string_view>
#include <vector>

// The YOLO layout that the common trainers read: images/<split>/...,
// labels/<split>/.../<stem>.txt with one object per line, and data.yaml. All
// coordinates are relative to the image (0..1) with six decimals:
//   detect   c cx cy w h
//   segment  c x1 y1 x2 y2 ...          (one outline: the largest)
//   pose     c cx cy w h x1 y1 v1 ...   (v 2 placed, "0 0 0" not placed)

// The label file of one image.
[[nodiscard]] std::string yoloLabelText(const std::vector<DatasetObject>& objects, DatasetTask task);

// The outline a segment row carries: the contour of largest area.
[[nodiscard]] const Contour* largestContour(const std::vector<Contour>& contours);

// data.yaml for a dataset with the given splits ("train", "val", "test"):
// one line per split, names, and for pose kpt_shape and flip_idx. Without a
// "val" split, val names the training images, since trainers need one. It
// has no "path": trainers and import then take the file's own folder as the
// dataset's root, so a moved or copied dataset still works.
[[nodiscard]] std::string yoloDataYaml(const QStringList& splits, const DatasetClasses& classes, DatasetTask task);

// Bounds on what a data.yaml or label file may declare, so that a hostile
// count cannot make the reader allocate gigabytes: the largest public
// keypoint sets have a few hundred keypoints, the largest class lists a few
// tens of thousands of names.
inline constexpr int kMaxYoloKeypoints = 1000;
inline constexpr int kMaxYoloClasses = 100000;
inline constexpr int kMaxYoloRows = 500000; // objects in one label file

// What import needs of a data.yaml: the root, the image folders of the
// splits, the class names and the keypoint shape.
struct YoloDataDescription {
    QString path; // as written; empty when absent
    QMap<QString, QStringList> splits; // "train"/"val"/"test" -> image folders, as written
    std::vector<std::string> names;
    int keypointCount = 0; // kpt_shape[0]; 0 without keypoints
    int keypointDims = 0; // kpt_shape[1]: 2 or 3
};

// Parses data.yaml text (YAML, read by yaml-cpp): path; train, val and test
// as one folder or a list of folders (empty or null: absent); names as a list
// or a mapping of the ids 0..n-1; kpt_shape as [count, 2 or 3]. Other keys
// are ignored. Fails with a message naming the line of what it cannot use.
[[nodiscard]] Result<YoloDataDescription> parseYoloDataYaml(std::string_view text);

// One row of a label file.
struct YoloRow {
    int classId = 0;
    BoundingBox box; // detect and pose rows; for segment rows, the outline's box
    Contour polygon; // segment rows
    std::vector<std::optional<ContourPoint>> keypoints; // pose rows
};

// Parses a label file. keypointCount/keypointDims as in data.yaml (0 for no
// keypoints: rows are detect rows of 5 values or segment rows of an odd count
// of at least 7). A row that fits neither, a value that is not a number, a
// class id outside 0..classCount-1, or more than kMaxYoloRows rows fail the
// file with a message that names the line. A leading byte-order mark is
// skipped.
[[nodiscard]] Result<std::vector<YoloRow>> parseYoloLabels(
    std::string_view text, int classCount, int keypointCount, int keypointDims);

// The label file of an image: the last "/images/" of its path replaced by
// "/labels/" and its suffix by ".txt".
[[nodiscard]] QString yoloLabelPath(const QString& imagePath);
