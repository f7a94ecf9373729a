#pragma once

#include "annotation/Annotation.h"

#include <cstddef>
#include <optional>
#include <vector>

// Editing an annotation's outline by hand: finding the vertex or edge under
// the pointer, moving, inserting and deleting vertices, moving the whole
// outline, closing a drawn polygon, the crossing check, the thinning of the
// handles shown on screen and the simplification of an outline. Outlines are
// the annotation's contours in relative image units; hit-testing measures in
// screen pixels, so a tolerance means the same at every zoom.

// Screen pixels per relative unit across and down: the displayed image's
// width and height at the current zoom.
struct ScreenScale {
    double x = 1.0;
    double y = 1.0;
};

// A vertex of an outline: the contour and the point within it.
struct VertexRef {
    int contour = -1;
    int index = -1;
};

[[nodiscard]] bool operator==(const VertexRef& a, const VertexRef& b);

// An edge of an outline (from vertex index to the next, the last one back to
// the first) and the point on it nearest to where it was looked for.
struct EdgeHit {
    int contour = -1;
    int index = -1;
    ContourPoint at;
};

// The handles drawn and picked for a contour: every stride-th vertex. A
// contour of at most maxHandles vertices shows them all, and so does one
// whose vertices lie at least minSpacing screen pixels apart on average (zoomed
// in far enough); otherwise the stride keeps about maxHandles of them.
inline constexpr std::size_t kMaxHandlesPerContour = 100;
inline constexpr double kMinHandleSpacing = 8.0;
[[nodiscard]] int handleStride(const Contour& contour, ScreenScale scale,
    std::size_t maxHandles = kMaxHandlesPerContour, double minSpacing = kMinHandleSpacing);

// The shown handle nearest to point within tolerance screen pixels; none
// when no handle is that close.
[[nodiscard]] std::optional<VertexRef> nearestVertex(
    const std::vector<Contour>& contours, ContourPoint point, ScreenScale scale, double tolerance);

// The edge nearest to point within tolerance screen pixels, with the point
// on it; none when no edge is that close.
[[nodiscard]] std::optional<EdgeHit> nearestEdge(
    const std::vector<Contour>& contours, ContourPoint point, ScreenScale scale, double tolerance);

// Whether point lies inside the outline (even-odd over all contours, so a
// contour inside another is a hole).
[[nodiscard]] bool insideOutline(const std::vector<Contour>& contours, ContourPoint point);

// The point kept within the image (0..1 both ways).
[[nodiscard]] ContourPoint clampedToImage(ContourPoint point);

// Moves a vertex to a point, kept within the image. False when the vertex
// does not exist.
bool moveVertex(std::vector<Contour>& contours, VertexRef vertex, ContourPoint to);

// Inserts a vertex at the edge hit's point, after the edge's first vertex;
// returns the new vertex, or none when the edge does not exist.
std::optional<VertexRef> insertVertex(std::vector<Contour>& contours, const EdgeHit& edge);

// Why a vertex could not be deleted; None when it was.
enum class VertexDeletion { Deleted, NoSuchVertex, TooFewVertices };
// Deletes a vertex; a contour keeps at least three.
VertexDeletion deleteVertex(std::vector<Contour>& contours, VertexRef vertex);

// Moves every point by (dx, dy), shortened so that an outline within the
// image stays within it. Returns the move made.
ContourPoint moveOutline(std::vector<Contour>& contours, float dx, float dy);

// Whether two edges of the contour cross each other (a proper crossing:
// edges that only touch at a point, or run along each other, do not count,
// since traced outlines touch themselves at single pixels). The whole check
// compares every pair of edges; the vertex check only the two edges at one
// vertex with all the others, which is all a moved, inserted or deleted
// vertex can change.
[[nodiscard]] bool crossesItself(const Contour& contour);
[[nodiscard]] bool crossesAtVertex(const Contour& contour, int index);

// Closing a drawn polygon: it needs three vertices and must not cross itself.
enum class PolygonClosing { Closed, TooFewVertices, CrossesItself };
[[nodiscard]] PolygonClosing checkPolygonClosing(const Contour& polygon);

// The outline simplified with Douglas-Peucker at tolerance image pixels of a
// width x height image (closed contours); contours left with fewer than three
// points are dropped.
[[nodiscard]] std::vector<Contour> simplifiedOutline(
    const std::vector<Contour>& contours, double tolerance, int width, int height);

// The number of points of all contours together.
[[nodiscard]] std::size_t outlinePointCount(const std::vector<Contour>& contours);
