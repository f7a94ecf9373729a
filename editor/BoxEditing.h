#pragma once

#include "annotation/Annotation.h"
#include "view/DragFlags.h"

#include <QPoint>
#include <QPointF>

// The geometry of box editing with held drag keys: W (top), A (left),
// S (bottom), D (right) pull single edges, E moves the whole box. Cursor travel
// in screen pixels is scaled by the mouse speed factor and the displayed image
// size into relative units.

// Cursor travel (dx, dy) in screen pixels as relative image units:
// d * speedFactor / displayed size, in float.
[[nodiscard]] QPointF travelToRelative(const QPoint& travel, float speedFactor, int displayedCols, int displayedRows);

// E: moves the box by (gx, gy) and then pushes it back inside the image, the
// right edge first and then the left edge, so a box wider than the image ends
// with its left edge at 0. Its size never changes.
[[nodiscard]] BoundingBox moveWithinImage(BoundingBox box, float gx, float gy);

// W, A, S, D: moves the flagged edges by (gx, gy) in the order right, left,
// bottom, top, each followed by clampedToImage. An edge pulled past the opposite
// edge leaves a box of zero width (or height) on that opposite edge.
[[nodiscard]] BoundingBox resizeEdges(BoundingBox box, const DragFlags& flags, float gx, float gy);

// Shifts every keypoint of every class entry and every contour point by (dx, dy).
void shiftKeypointsAndContours(Annotation& annotation, float dx, float dy);

// One editing step on the held annotation whose box is selectedRect: E moves
// the box and its keypoints and contours with it; otherwise the flagged edges
// move. The held annotation's box becomes the edited selectedRect.
void editHeldAnnotation(Annotation& held, BoundingBox& selectedRect, const DragFlags& flags, float gx, float gy);
