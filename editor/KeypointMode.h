#pragma once

#include "annotation/Annotation.h"
#include "annotation/DetectorMeta.h"

#include <QStringList>

#include <optional>
#include <string>
#include <vector>

// The keypoint rules of keypoint annotation mode, on the live annotations:
// one class entry (className) of the annotation with the selected box is
// edited. Keypoint positions are never clamped; they may lie outside the box
// and outside the image.

// Confidence of a keypoint placed by hand: the user put it there.
inline constexpr float placedKeypointConfidence = 1.0f;

// Places (or moves) the keypoint keypointName of the class entry className of
// the first annotation with this box at (x, y). Returns whether one was placed.
bool placeKeypoint(AnnotationList& annotations, const BoundingBox& box, const std::string& className,
    const std::string& keypointName, float x, float y);

// Moves the keypoint keypoint.key to (x, y) in every class entry className of
// every annotation with this box; returns the moved keypoint.
Keypoint moveKeypoint(AnnotationList& annotations, const BoundingBox& box, const std::string& className,
    const Keypoint& keypoint, float x, float y);

// Removes the keypoint keypointName from the class entry className of the first
// annotation with this box.
void deleteKeypoint(
    AnnotationList& annotations, const BoundingBox& box, const std::string& className, const std::string& keypointName);

// The keypoint selection at (x, y): the class entry className of the first
// annotation with this box decides. classFound is false when there is no
// such annotation or class entry (the selection then stays as it was).
struct KeypointPick {
    bool classFound = false;
    std::optional<Keypoint> keypoint;
};
[[nodiscard]] KeypointPick pickKeypoint(
    const AnnotationList& annotations, const BoundingBox& box, const std::string& className, float x, float y);

// The keypoint names of a class in a detector's class definitions; when
// several definitions share the name, the last one counts.
[[nodiscard]] QStringList keypointNamesOf(
    const std::vector<ClassDefinition>& definitions, const std::string& className);
