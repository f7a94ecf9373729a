#pragma once

#include "annotation/Annotation.h"
#include "annotation/DetectorMeta.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The classes and keypoints of an exported dataset: class ids are positions
// in names; every class shares one keypoint list (the datasets' pose layouts
// have one keypoint count for the whole dataset).
struct DatasetClasses {
    std::vector<std::string> names;
    std::vector<std::string> keypointNames;
    std::vector<std::pair<int, int>> skeleton; // 0-based positions in keypointNames

    // The id of the class name, or -1.
    [[nodiscard]] int idOf(const std::string& name) const;
    // The position of the keypoint name, or -1.
    [[nodiscard]] int keypointIndex(const std::string& key) const;
    // For every keypoint, the position of its mirror image: a "left_..." name
    // and its "right_..." twin swap, the others stay (the flip list of pose
    // datasets).
    [[nodiscard]] std::vector<int> flipIndex() const;
    // The same classes as a meta file without model.
    [[nodiscard]] DetectorMeta toMeta() const;
};

// The class and keypoint names the annotations use.
struct UsedNames {
    std::set<std::string> classes;
    std::set<std::string> keypoints;
};

// Adds the names of the class entries (and their keypoints) with a confidence
// of at least minConfidence.
void collectUsedNames(const AnnotationList& annotations, float minConfidence, UsedNames& names);

// Class ids in the order of the meta's classes, then the used names that the
// meta lacks (sorted, reported in added); without a meta, the used names
// sorted. Keypoints: those of the meta's first class with keypoints, with its
// connections, else the used keypoint names sorted.
[[nodiscard]] DatasetClasses datasetClasses(
    const std::optional<DetectorMeta>& meta, const UsedNames& used, QStringList* added = nullptr);

// One object of a dataset: one class entry of an annotation.
struct DatasetObject {
    int classId = 0;
    BoundingBox box; // clamped to the image, grown to hold the outline and placed keypoints
    // In the order of DatasetClasses::keypointNames; no value for a keypoint
    // that is not placed (or lies outside the image).
    std::vector<std::optional<ContourPoint>> keypoints;
    std::vector<Contour> contours; // points clamped to the image
};

// The objects of an image's annotations: one per class entry whose confidence
// is at least minConfidence, in annotation and class order. Boxes and outline
// points are clamped to the image; a box with nothing inside the image gives
// no object.
[[nodiscard]] std::vector<DatasetObject> datasetObjects(
    const AnnotationList& annotations, const DatasetClasses& classes, float minConfidence);
