#pragma once

#include "annotation/Annotation.h"

#include <optional>

// Which annotation or keypoint the mouse selects: the one whose centre lies
// nearest to a point, in relative image units (no aspect correction, so on a
// wide image a horizontal step weighs less than a vertical one). Ties go to
// the earlier one in list order.

// The box of the annotation with the nearest centre, or an all-zero box when
// there is none. With skipSegmentationCarriers, annotations with exactly two
// class entries (the segmentation result carrier) are never chosen; nor are
// those the view hides below the confidence floor (see ConfidenceFloor).
[[nodiscard]] BoundingBox nearestBox(
    const AnnotationList& annotations, float x, float y, bool skipSegmentationCarriers, float confidenceFloor = 0.0f);

// The keypoint nearest to (x, y), in name order on ties; none when the set is empty.
[[nodiscard]] std::optional<Keypoint> nearestKeypoint(const KeypointSet& keypoints, float x, float y);

// True when all four values are zero: the editor's "nothing selected".
[[nodiscard]] bool isEmptySelection(const BoundingBox& box);
