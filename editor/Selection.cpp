/*
 * Picks the annotation or keypoint whose centre is nearest to a point. It compares squared
 * distances in relative units, and a strict less-than keeps the earlier entry on ties.
 */
#include "editor/Selection.h"

#include "annotation/ConfidenceFloor.h"
#include "editor/SegmentationFold.h"

#include <limits>

BoundingBox nearestBox(
    const AnnotationList& annotations, float x, float y, bool skipSegmentationCarriers, float confidenceFloor)
{
    // When every annotation is skipped, or the list is empty, chosen stays the all-zero box that
    // isEmptySelection reports as no selection.
    float best = std::numeric_limits<float>::max();
    BoundingBox chosen;
    for (const Annotation& annotation : annotations) {
        if ((skipSegmentationCarriers && isSegmentationCarrier(annotation))
            || hiddenByFloor(annotation, confidenceFloor))
            continue;
        const float dx = annotation.rect.x_c - x;
        const float dy = annotation.rect.y_c - y;
        // The squared distance keeps the same order as the distance itself: centre (0.3, 0.4)
        // against point (0, 0) gives 0.09 + 0.16 = 0.25.
        const float distance = dx * dx + dy * dy;
        // The strict comparison means a later equal distance never replaces the earlier one.
        if (distance < best) {
            best = distance;
            chosen = annotation.rect;
        }
    }
    return chosen;
}

std::optional<Keypoint> nearestKeypoint(const KeypointSet& keypoints, float x, float y)
{
    float best = std::numeric_limits<float>::max();
    std::optional<Keypoint> chosen;
    for (const Keypoint& keypoint : keypoints) {
        const float dy = keypoint.y - y;
        const float dx = keypoint.x - x;
        const float distance = dy * dy + dx * dx;
        if (distance < best) {
            best = distance;
            chosen = keypoint;
        }
    }
    return chosen;
}

bool isEmptySelection(const BoundingBox& box)
{
    return box == BoundingBox {};
}
