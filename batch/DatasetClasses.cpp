#include "batch/DatasetClasses.h"

#include <algorithm>
#include <cmath>

int DatasetClasses::idOf(const std::string& name) const
{
    const auto found = std::find(names.begin(), names.end(), name);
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
        int twin = -1;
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
        definition.Keypoints.Names = keypointNames;
        for (const auto& [a, b] : skeleton)
            definition.Keypoints.Connections.emplace_back(keypointNames[a], keypointNames[b]);
        meta.Classes.push_back(std::move(definition));
    }
    return meta;
}

void collectUsedNames(const AnnotationList& annotations, float minConfidence, UsedNames& names)
{
    for (const Annotation& annotation : annotations) {
        for (const ClassEntry& entry : annotation.classes) {
            if (entry.conf < minConfidence)
                continue;
            names.classes.insert(entry.name);
            for (const Keypoint& keypoint : entry.keypoints)
                names.keypoints.insert(keypoint.key);
        }
    }
}

DatasetClasses datasetClasses(const std::optional<DetectorMeta>& meta, const UsedNames& used, QStringList* added)
{
    DatasetClasses classes;
    if (meta) {
        for (const ClassDefinition& definition : meta->Classes) {
            if (classes.idOf(definition.Name) < 0)
                classes.names.push_back(definition.Name);
        }
        for (const std::string& name : used.classes) {
            if (classes.idOf(name) >= 0)
                continue;
            classes.names.push_back(name);
            if (added)
                added->append(QString::fromStdString(name));
        }
        for (const ClassDefinition& definition : meta->Classes) {
            if (definition.Keypoints.Names.empty())
                continue;
            for (const std::string& key : definition.Keypoints.Names) {
                if (classes.keypointIndex(key) < 0)
                    classes.keypointNames.push_back(key);
            }
            for (const auto& [a, b] : definition.Keypoints.Connections) {
                const int from = classes.keypointIndex(a);
                const int to = classes.keypointIndex(b);
                if (from >= 0 && to >= 0)
                    classes.skeleton.emplace_back(from, to);
            }
            break;
        }
        if (!classes.keypointNames.empty())
            return classes;
    } else {
        classes.names.assign(used.classes.begin(), used.classes.end());
    }
    classes.keypointNames.assign(used.keypoints.begin(), used.keypoints.end());
    return classes;
}

namespace {

float unit(float v)
{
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
    return { (left + right) * 0.5f, (top + bottom) * 0.5f, right - left, bottom - top };
}

} // namespace

std::vector<DatasetObject> datasetObjects(
    const AnnotationList& annotations, const DatasetClasses& classes, float minConfidence)
{
    std::vector<DatasetObject> objects;
    for (const Annotation& annotation : annotations) {
        const BoundingBox box = clampedToImage(annotation.rect);
        if (!std::isfinite(box.x_c) || !std::isfinite(box.y_c) || !(box.width > 0.0f && box.height > 0.0f))
            continue;
        std::vector<Contour> contours;
        for (const Contour& contour : annotation.contours) {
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
        for (const ClassEntry& entry : annotation.classes) {
            if (entry.conf < minConfidence)
                continue;
            const int id = classes.idOf(entry.name);
            if (id < 0)
                continue;
            DatasetObject object;
            object.classId = id;
            object.box = box;
            object.keypoints.resize(classes.keypointNames.size());
            for (const Keypoint& keypoint : entry.keypoints) {
                const int j = classes.keypointIndex(keypoint.key);
                if (j >= 0 && keypoint.x >= 0.0f && keypoint.x <= 1.0f && keypoint.y >= 0.0f && keypoint.y <= 1.0f)
                    object.keypoints[j] = ContourPoint { keypoint.x, keypoint.y };
            }
            object.contours = contours;
            object.box = enclosing(box, object);
            objects.push_back(std::move(object));
        }
    }
    return objects;
}
