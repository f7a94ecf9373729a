/*
 * Box geometry in relative image units, where the image spans 0 to 1 and a box is a centre and a
 * size. Moving shifts the centre and clamps it to the image, and resizing moves one edge while the
 * opposite edge stays. editHeldAnnotation picks one or the other from the drag flags, and for a
 * move it shifts keypoints and contours by the distance the box really moved.
 */
#include "editor/BoxEditing.h"

namespace {

void moveAxis(float& centre, float size, float step)
{
    centre += step;
    // Example: size 0.4, centre 0.75 and step 0.1 give 0.85; the right edge at 1.05 is past 1, so
    // the centre becomes 0.8.
    if (centre + size / 2 > 1)
        centre = 1 - size / 2;
    if (centre - size / 2 < 0)
        centre = size / 2;
}

// Moves the far edge (right or bottom) by step; the near edge stays.
void pullFarEdge(float& centre, float& size, float step)
{
    // A negative step larger than the size would carry the far edge past the near one, so the box
    // collapses onto the near edge instead. Example: centre 0.5, size 0.2 and step -0.3 give
    // centre 0.4 and size 0.
    if (size < -step) {
        centre -= size / 2;
        size = 0;
    } else {
        size += step;
        centre += step / 2;
    }
}

// Moves the near edge (left or top) by step; the far edge stays.
void pullNearEdge(float& centre, float& size, float step)
{
    // The mirror case: a step past the far edge collapses the box onto the far edge. Example:
    // centre 0.5, size 0.2 and step 0.05 give size 0.15 and centre 0.525, and the far edge stays
    // at 0.6.
    if (size < step) {
        centre += size / 2;
        size = 0;
    } else {
        size -= step;
        centre += step / 2;
    }
}

} // namespace

QPointF travelToRelative(const QPoint& travel, float speedFactor, int displayedCols, int displayedRows)
{
    const float gx = static_cast<float>(travel.x()) * speedFactor / static_cast<float>(displayedCols);
    const float gy = static_cast<float>(travel.y()) * speedFactor / static_cast<float>(displayedRows);
    return { gx, gy };
}

BoundingBox moveWithinImage(BoundingBox box, float gx, float gy)
{
    moveAxis(box.x_c, box.width, gx);
    moveAxis(box.y_c, box.height, gy);
    return box;
}

BoundingBox resizeEdges(BoundingBox box, const DragFlags& flags, float gx, float gy)
{
    if (flags.dragRight) {
        pullFarEdge(box.x_c, box.width, gx);
        box = clampedToImage(box);
    }
    if (flags.dragLeft) {
        pullNearEdge(box.x_c, box.width, gx);
        box = clampedToImage(box);
    }
    if (flags.dragBottom) {
        pullFarEdge(box.y_c, box.height, gy);
        box = clampedToImage(box);
    }
    if (flags.dragTop) {
        pullNearEdge(box.y_c, box.height, gy);
        box = clampedToImage(box);
    }
    return box;
}

void shiftKeypointsAndContours(Annotation& annotation, float dx, float dy)
{
    ClassSet shifted;
    for (ClassEntry entry : annotation.classes) {
        KeypointSet keypoints;
        for (Keypoint keypoint : entry.keypoints) {
            keypoint.x += dx;
            keypoint.y += dy;
            keypoints.insert(std::move(keypoint));
        }
        entry.keypoints = std::move(keypoints);
        shifted.insert(std::move(entry));
    }
    annotation.classes = std::move(shifted);
    for (Contour& contour : annotation.contours) {
        for (ContourPoint& point : contour) {
            point.x += dx;
            point.y += dy;
        }
    }
}

void editHeldAnnotation(Annotation& held, BoundingBox& selectedRect, const DragFlags& flags, float gx, float gy)
{
    if (flags.dragWhole) {
        const BoundingBox before = selectedRect;
        selectedRect = moveWithinImage(selectedRect, gx, gy);
        // The shift is the centre's change after clamping, not gx and gy, so keypoints and
        // contours stay in line with a box that stopped at the border.
        shiftKeypointsAndContours(held, selectedRect.x_c - before.x_c, selectedRect.y_c - before.y_c);
    } else {
        selectedRect = resizeEdges(selectedRect, flags, gx, gy);
    }
    held.rect = selectedRect;
}
