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

// Whether a class entry was made by hand: the editor gives a class made by a
// drag or a click confidence 0 and a class added with a number key 1.0, and an
// import gives 1.0; a model's score lies between. A confidence floor applies
// to model-made entries only.
[[nodiscard]] bool isHandMade(const ClassEntry& entry);

// Whether the entry stays in a dataset exported with minConfidence: made by
// hand, or scored at least minConfidence.
[[nodiscard]] bool passesConfidenceFloor(const ClassEntry& entry, float minConfidence);

// Adds the names of the class entries that pass the confidence floor (and
// their keypoints).
void collectUsedNames(const AnnotationList& annotations, float minConfidence, UsedNames& names);

// The 17 keypoints of the COCO person layout in their dataset order, and its
// skeleton (0-based positions).
[[nodiscard]] const std::vector<std::string>& cocoKeypointNames();
[[nodiscard]] const std::vector<std::pair<int, int>>& cocoSkeleton();

// Where the class order and keypoint layout of an export come from, strongest
// first.
struct ClassSources {
    // The classes of the earlier export being replaced: they keep their ids.
    std::optional<DetectorMeta> earlier;
    // The meta file the user gave.
    std::optional<DetectorMeta> meta;
    // Detector metas that may name the keypoints (when neither of the above
    // has keypoints and the names are not the COCO keypoints).
    std::vector<DetectorMeta> keypointMetas;
};

// How the keypoint order was chosen, for a warning when it is only sorted.
enum class KeypointOrigin { None, Earlier, Meta, Coco, DetectorMeta, Sorted };

// Class ids: the earlier export's classes in their order, then the meta's
// classes it lacks, then the used names that are in neither (sorted, reported
// in added when there is an earlier export or a meta); with neither, the used
// names sorted. Keypoints: those of the first class with keypoints of the
// earlier export, else of the meta, with their connections; otherwise, when
// every used keypoint name is a COCO keypoint, the COCO layout; otherwise the
// first of keypointMetas whose keypoints include every used name; otherwise
// the used keypoint names sorted without skeleton.
[[nodiscard]] DatasetClasses datasetClasses(
    const ClassSources& sources, const UsedNames& used, QStringList* added = nullptr, KeypointOrigin* origin = nullptr);

// One object of a dataset: one class entry of an annotation.
struct DatasetObject {
    int classId = 0;
    BoundingBox box; // clamped to the image, grown to hold the outline and placed keypoints
    // In the order of DatasetClasses::keypointNames; no value for a keypoint
    // that is not placed (or lies outside the image).
    std::vector<std::optional<ContourPoint>> keypoints;
    std::vector<Contour> contours; // points clamped to the image
    int trackId = -1; // the annotation's instance id; -1: none
};

// The objects of an image's annotations: one per class entry that passes the
// confidence floor, in annotation and class order. Boxes and outline
// points are clamped to the image; a box with nothing inside the image gives
// no object.
[[nodiscard]] std::vector<DatasetObject> datasetObjects(
    const AnnotationList& annotations, const DatasetClasses& classes, float minConfidence);
