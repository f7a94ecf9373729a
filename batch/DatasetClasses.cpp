/*
 * Builds the class and keypoint layout of an exported dataset and turns annotations into dataset
 * objects against it. collectUsedNames must run over every annotation first, since datasetClasses
 * reads the UsedNames it fills. datasetClasses lays down the class names of the earlier export and
 * the user's meta, appends the missing used names, then has chooseKeypoints pick one keypoint
 * layout from the earlier export, the meta, the COCO person layout, the keypoint metas, or the
 * sorted used names, in that order. datasetObjects then maps each annotation's class entries to
 * ids and keypoint slots of that result, clamping to the image and growing each box to hold
 * outline and keypoints.
 */
#include "batch/DatasetClasses.h"

#include <algorithm>
#include <cmath>

int DatasetClasses::idOf(const std::string& name) const
{
    const auto found = std::find(names.begin(), names.end(), name);
    // A linear search where the id is the position, so the order in which names were appended
    // decides every class id.
    return found == names.end() ? -1 : static_cast<int>(found - names.begin());
}

int DatasetClasses::keypointIndex(const std::string& key) const
{
    const auto found = std::find(keypointNames.begin(), keypointNames.end(), key);
    return found == keypointNames.end() ? -1 : static_cast<int>(found - keypointNames.begin());
}

std::vector<int> DatasetClasses::flipIndex() const
{
    std::vector<int> flip;
    for (int i = 0; i < static_cast<int>(keypointNames.size()); ++i) {
        const std::string& name = keypointNames[i];
        // A name without a left_ or right_ prefix, or whose twin is not listed, maps to itself;
        // for nose, left_eye, right_eye the result is 0, 2, 1.
        int twin = -1;
        // rfind with position 0 is a prefix test; substr(5) and substr(6) strip "left_" and
        // "right_".
        if (name.rfind("left_", 0) == 0)
            twin = keypointIndex("right_" + name.substr(5));
        else if (name.rfind("right_", 0) == 0)
            twin = keypointIndex("left_" + name.substr(6));
        flip.push_back(twin >= 0 ? twin : i);
    }
    return flip;
}

DetectorMeta DatasetClasses::toMeta() const
{
    DetectorMeta meta;
    for (const std::string& name : names) {
        ClassDefinition definition;
        definition.Name = name;
        // Every class gets the same keypoint names and connections, the skeleton's positions
        // turned back into names.
        definition.Keypoints.Names = keypointNames;
        for (const auto& [a, b] : skeleton)
            definition.Keypoints.Connections.emplace_back(keypointNames[a], keypointNames[b]);
        meta.Classes.push_back(std::move(definition));
    }
    return meta;
}

bool isHandMade(const ClassEntry& entry)
{
    // Any confidence outside the open range (0, 1), such as 0, 1.0 or a NaN, counts as hand made.
    return !(entry.conf > 0.0f && entry.conf < 1.0f);
}

bool passesConfidenceFloor(const ClassEntry& entry, float minConfidence)
{
    // With a floor of 0.5, a model entry scored 0.3 is dropped, one scored 0.7 stays, and one at
    // 1.0 stays as hand made.
    return isHandMade(entry) || entry.conf >= minConfidence;
}

void collectUsedNames(const AnnotationList& annotations, float minConfidence, UsedNames& names)
{
    for (const Annotation& annotation : annotations) {
        for (const ClassEntry& entry : annotation.classes) {
            // The same floor datasetObjects applies, so dropped entries reserve no class id or
            // keypoint slot.
            if (!passesConfidenceFloor(entry, minConfidence))
                continue;
            // Sets collapse duplicates and iterate sorted, which gives the sorted order used
            // later.
            names.classes.insert(entry.name);
            for (const Keypoint& keypoint : entry.keypoints)
                names.keypoints.insert(keypoint.key);
        }
    }
}

const std::vector<std::string>& cocoKeypointNames()
{
    static const std::vector<std::string> names { "nose", "left_eye", "right_eye", "left_ear", "right_ear",
        "left_shoulder", "right_shoulder", "left_elbow", "right_elbow", "left_wrist", "right_wrist", "left_hip",
        "right_hip", "left_knee", "right_knee", "left_ankle", "right_ankle" };
    return names;
}

const std::vector<std::pair<int, int>>& cocoSkeleton()
{
    // The person category's skeleton of the COCO keypoint files, 0-based.
    static const std::vector<std::pair<int, int>> skeleton { { 15, 13 }, { 13, 11 }, { 16, 14 }, { 14, 12 }, { 11, 12 },
        { 5, 11 }, { 6, 12 }, { 5, 6 }, { 5, 7 }, { 6, 8 }, { 7, 9 }, { 8, 10 }, { 1, 2 }, { 0, 1 }, { 0, 2 }, { 1, 3 },
        { 2, 4 }, { 3, 5 }, { 4, 6 } };
    return skeleton;
}

namespace {

void appendClasses(const DetectorMeta& meta, DatasetClasses& classes)
{
    for (const ClassDefinition& definition : meta.Classes) {
        // Names already present keep their id, so the meta only adds the classes the earlier
        // export lacks.
        if (classes.idOf(definition.Name) < 0)
            classes.names.push_back(definition.Name);
    }
}

// The keypoints of the meta's first class with keypoints; false when it has none.
bool takeKeypoints(const DetectorMeta& meta, DatasetClasses& classes)
{
    for (const ClassDefinition& definition : meta.Classes) {
        if (definition.Keypoints.Names.empty())
            continue;
        // Only the first class with keypoints is read; names already listed are not added twice.
        for (const std::string& key : definition.Keypoints.Names) {
            if (classes.keypointIndex(key) < 0)
                classes.keypointNames.push_back(key);
        }
        for (const auto& [a, b] : definition.Keypoints.Connections) {
            const int from = classes.keypointIndex(a);
            const int to = classes.keypointIndex(b);
            // A connection naming an unlisted keypoint is dropped.
            if (from >= 0 && to >= 0)
                classes.skeleton.emplace_back(from, to);
        }
        return true;
    }
    return false;
}

bool namesAll(const DetectorMeta& meta, const std::set<std::string>& keys)
{
    for (const ClassDefinition& definition : meta.Classes) {
        if (definition.Keypoints.Names.empty())
            continue;
        const std::set<std::string> named(definition.Keypoints.Names.begin(), definition.Keypoints.Names.end());
        // std::includes needs both ranges sorted, which the sets give; only the first class with
        // keypoints is checked, the same one takeKeypoints reads.
        return std::includes(named.begin(), named.end(), keys.begin(), keys.end());
    }
    return false;
}

KeypointOrigin chooseKeypoints(const ClassSources& sources, const UsedNames& used, DatasetClasses& classes)
{
    // Each step that finds a layout returns, so weaker sources are never consulted.
    if (sources.earlier && takeKeypoints(*sources.earlier, classes))
        return KeypointOrigin::Earlier;
    if (sources.meta && takeKeypoints(*sources.meta, classes))
        return KeypointOrigin::Meta;
    // With no layout from the earlier export or meta and no keypoints in use, the dataset has no
    // keypoints.
    if (used.keypoints.empty())
        return KeypointOrigin::None;
    const std::vector<std::string>& coco = cocoKeypointNames();
    const std::set<std::string> cocoSet(coco.begin(), coco.end());
    // Used names {left_eye, nose} are a subset, so the dataset gets all 17 COCO keypoints and the
    // COCO skeleton.
    if (std::includes(cocoSet.begin(), cocoSet.end(), used.keypoints.begin(), used.keypoints.end())) {
        classes.keypointNames = coco;
        classes.skeleton = cocoSkeleton();
        return KeypointOrigin::Coco;
    }
    for (const DetectorMeta& meta : sources.keypointMetas) {
        if (namesAll(meta, used.keypoints) && takeKeypoints(meta, classes))
            return KeypointOrigin::DetectorMeta;
    }
    // The last resort: the set's sorted order with no skeleton.
    classes.keypointNames.assign(used.keypoints.begin(), used.keypoints.end());
    return KeypointOrigin::Sorted;
}

} // namespace

DatasetClasses datasetClasses(
    const ClassSources& sources, const UsedNames& used, QStringList* added, KeypointOrigin* origin)
{
    DatasetClasses classes;
    if (sources.earlier)
        appendClasses(*sources.earlier, classes);
    if (sources.meta)
        appendClasses(*sources.meta, classes);
    // Only with an earlier export or meta is there a given order against which appended names are
    // worth reporting; without one, every name comes sorted and nothing goes into added.
    const bool ordered = !classes.names.empty() || sources.earlier || sources.meta;
    for (const std::string& name : used.classes) {
        if (classes.idOf(name) >= 0)
            continue;
        // used.classes iterates sorted, so appended names follow the given ones alphabetically.
        classes.names.push_back(name);
        if (ordered && added)
            added->append(QString::fromStdString(name));
    }
    // Runs after the class names are settled; it only adds keypoint names and skeleton.
    const KeypointOrigin chosen = chooseKeypoints(sources, used, classes);
    if (origin)
        *origin = chosen;
    return classes;
}

namespace {

float unit(float v)
{
    // Coordinates are fractions of the image, so 0 and 1 are its edges.
    return std::clamp(v, 0.0f, 1.0f);
}

// The box grown to hold the object's outline and placed keypoints: readers of
// the datasets take the box as the object's extent (and crop by it).
BoundingBox enclosing(const BoundingBox& box, const DatasetObject& object)
{
    float left = box.x_c - box.width * 0.5f;
    float right = box.x_c + box.width * 0.5f;
    float top = box.y_c - box.height * 0.5f;
    float bottom = box.y_c + box.height * 0.5f;
    const float original[4] = { left, right, top, bottom };
    auto take = [&](const ContourPoint& p) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    };
    for (const Contour& contour : object.contours)
        for (const ContourPoint& p : contour)
            take(p);
    for (const auto& keypoint : object.keypoints)
        if (keypoint)
            take(*keypoint);
    if (left == original[0] && right == original[1] && top == original[2] && bottom == original[3])
        return box; // unchanged to the bit, so round trips keep the box exactly
    // A box from 0.4 to 0.6 across (x_c 0.5, width 0.2) with an outline point at x 0.7 becomes x_c
    // 0.55, width 0.3.
    return { (left + right) * 0.5f, (top + bottom) * 0.5f, right - left, bottom - top };
}

// The outlines of an annotation with at least three finite points, clamped
// to the image.
std::vector<Contour> clampedContours(const Annotation& annotation)
{
    std::vector<Contour> contours;
    for (const Contour& contour : annotation.contours) {
        // Fewer than three points enclose no area; the count is checked again after non-finite
        // points are dropped.
        if (contour.size() < 3)
            continue;
        Contour clamped;
        clamped.reserve(contour.size());
        for (const ContourPoint& p : contour) {
            if (std::isfinite(p.x) && std::isfinite(p.y))
                clamped.push_back({ unit(p.x), unit(p.y) });
        }
        if (clamped.size() >= 3)
            contours.push_back(std::move(clamped));
    }
    return contours;
}

// The object of one class entry of an annotation whose box and outlines are given.
DatasetObject objectOf(const ClassEntry& entry, int id, const BoundingBox& box, const std::vector<Contour>& contours,
    const DatasetClasses& classes)
{
    DatasetObject object;
    object.classId = id;
    object.box = box;
    object.keypoints.resize(classes.keypointNames.size());
    for (const Keypoint& keypoint : entry.keypoints) {
        const int j = classes.keypointIndex(keypoint.key);
        // Unknown names and points outside the image leave the slot empty instead of being clamped
        // as outline points are.
        if (j >= 0 && keypoint.x >= 0.0f && keypoint.x <= 1.0f && keypoint.y >= 0.0f && keypoint.y <= 1.0f)
            object.keypoints[j] = ContourPoint { keypoint.x, keypoint.y };
    }
    object.contours = contours;
    // Runs after keypoints and contours are set, because enclosing reads them from the object.
    object.box = enclosing(box, object);
    return object;
}

} // namespace

std::vector<DatasetObject> datasetObjects(
    const AnnotationList& annotations, const DatasetClasses& classes, float minConfidence)
{
    std::vector<DatasetObject> objects;
    for (const Annotation& annotation : annotations) {
        const BoundingBox box = clampedToImage(annotation.rect);
        // Written as a negated conjunction so a NaN width or height is rejected too; a skipped box
        // drops every class entry of the annotation.
        if (!std::isfinite(box.x_c) || !std::isfinite(box.y_c) || !(box.width > 0.0f && box.height > 0.0f))
            continue;
        // Computed once per annotation and shared by all of its class entries.
        const std::vector<Contour> contours = clampedContours(annotation);
        for (const ClassEntry& entry : annotation.classes) {
            const int id = classes.idOf(entry.name);
            if (id >= 0 && passesConfidenceFloor(entry, minConfidence)) {
                objects.push_back(objectOf(entry, id, box, contours, classes));
                // Every class entry of one annotation gets that annotation's id, so several
                // objects can share a track id.
                objects.back().trackId = annotation.id;
            }
        }
    }
    return objects;
}
