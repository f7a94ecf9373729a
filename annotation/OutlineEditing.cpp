/*
 * Edits annotation outlines: an outline is a list of closed contours whose points are fractions of
 * the image size, 0 to 1 on each axis. The hit tests nearestVertex and nearestEdge multiply by a
 * ScreenScale, so their tolerances are in screen pixels. Their results feed moveVertex and
 * insertVertex, and deleteVertex takes a VertexRef, and each of these checks the reference before
 * touching the vectors. Edits clamp points to the image. Self-crossing is found with strict
 * orientation signs, and simplifiedOutline works in image pixels through OpenCV.
 */
#include "annotation/OutlineEditing.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

bool operator==(const VertexRef& a, const VertexRef& b)
{
    return a.contour == b.contour && a.index == b.index;
}

namespace {

double screenDistanceSquared(ContourPoint a, ContourPoint b, ScreenScale scale)
{
    const double dx = (static_cast<double>(a.x) - b.x) * scale.x;
    const double dy = (static_cast<double>(a.y) - b.y) * scale.y;
    return dx * dx + dy * dy;
}

bool validVertex(const std::vector<Contour>& contours, VertexRef vertex)
{
    return vertex.contour >= 0 && vertex.contour < static_cast<int>(contours.size()) && vertex.index >= 0
        && vertex.index < static_cast<int>(contours[static_cast<std::size_t>(vertex.contour)].size());
}

// The sign of the turn a -> b -> c: +1 left, -1 right, 0 straight.
int turn(ContourPoint a, ContourPoint b, ContourPoint c)
{
    // This is the cross product of ab and ac. For example, a=(0,0), b=(1,0), c=(0,1) gives 1, a
    // left turn.
    const double cross = (static_cast<double>(b.x) - a.x) * (static_cast<double>(c.y) - a.y)
        - (static_cast<double>(b.y) - a.y) * (static_cast<double>(c.x) - a.x);
    return (cross > 0.0) - (cross < 0.0);
}

// Whether segments ab and cd cross at a point inside both.
bool properlyCross(ContourPoint a, ContourPoint b, ContourPoint c, ContourPoint d)
{
    const int abc = turn(a, b, c);
    const int abd = turn(a, b, d);
    const int cda = turn(c, d, a);
    const int cdb = turn(c, d, b);
    // The signs are strict: an endpoint touching the other segment, or a collinear overlap, gives
    // 0 and does not count as a crossing.
    return abc * abd < 0 && cda * cdb < 0;
}

// Whether edge i (from vertex i to the next) crosses any edge of the contour
// other than itself and its two neighbours.
bool edgeCrossesOthers(const Contour& contour, std::size_t i)
{
    const std::size_t n = contour.size();
    const ContourPoint a = contour[i];
    const ContourPoint b = contour[(i + 1) % n];
    for (std::size_t j = 0; j < n; ++j) {
        // The neighbouring edges share a vertex with edge i and would always touch it. For n = 4
        // and i = 0 this skips j = 0, 1 and 3, so only edge 2 is tested.
        if (j == i || j == (i + 1) % n || (j + 1) % n == i)
            continue;
        if (properlyCross(a, b, contour[j], contour[(j + 1) % n]))
            return true;
    }
    return false;
}

} // namespace

int handleStride(const Contour& contour, ScreenScale scale, std::size_t maxHandles, double minSpacing)
{
    const std::size_t n = contour.size();
    // A maxHandles of 0 means no limit.
    if (n <= maxHandles || maxHandles == 0)
        return 1;
    double perimeter = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        perimeter += std::sqrt(screenDistanceSquared(contour[i], contour[(i + 1) % n], scale));
    // When vertices lie on average at least minSpacing screen pixels apart, every vertex is kept.
    // Otherwise the stride is n / maxHandles rounded up, e.g. 1000 vertices with 200 handles gives
    // a stride of 5.
    if (perimeter / static_cast<double>(n) >= minSpacing)
        return 1;
    return static_cast<int>((n + maxHandles - 1) / maxHandles);
}

std::optional<VertexRef> nearestVertex(
    const std::vector<Contour>& contours, ContourPoint point, ScreenScale scale, double tolerance)
{
    std::optional<VertexRef> best;
    double bestDistance = tolerance * tolerance;
    for (std::size_t c = 0; c < contours.size(); ++c) {
        const Contour& contour = contours[c];
        // Only vertices at multiples of the stride, using handleStride's default limits, can be
        // picked.
        const std::size_t stride = static_cast<std::size_t>(handleStride(contour, scale));
        for (std::size_t i = 0; i < contour.size(); i += stride) {
            const double distance = screenDistanceSquared(contour[i], point, scale);
            // With <=, a later vertex at the same distance wins, and a point exactly at the
            // tolerance still counts as a hit.
            if (distance <= bestDistance) {
                bestDistance = distance;
                best = VertexRef { static_cast<int>(c), static_cast<int>(i) };
            }
        }
    }
    return best;
}

std::optional<EdgeHit> nearestEdge(
    const std::vector<Contour>& contours, ContourPoint point, ScreenScale scale, double tolerance)
{
    std::optional<EdgeHit> best;
    double bestDistance = tolerance * tolerance;
    for (std::size_t c = 0; c < contours.size(); ++c) {
        const Contour& contour = contours[c];
        const std::size_t n = contour.size();
        // A single point has no edge. With two points, both directions of the same segment are
        // tested.
        if (n < 2)
            continue;
        for (std::size_t i = 0; i < n; ++i) {
            // In screen pixels, so that the nearest point is the one the user sees.
            const ContourPoint a = contour[i];
            const ContourPoint b = contour[(i + 1) % n];
            const double ax = a.x * scale.x;
            const double ay = a.y * scale.y;
            const double ex = b.x * scale.x - ax;
            const double ey = b.y * scale.y - ay;
            const double px = point.x * scale.x - ax;
            const double py = point.y * scale.y - ay;
            const double length = ex * ex + ey * ey;
            // t is the projection onto the edge, clamped to its ends. E.g. a=(0,0), b=(1,0), scale
            // 100 and point (0.3,0.05) give t=0.3 and a squared distance of 25. A zero-length edge
            // uses t=0, its start.
            const double t = length > 0.0 ? std::clamp((px * ex + py * ey) / length, 0.0, 1.0) : 0.0;
            const double dx = px - t * ex;
            const double dy = py - t * ey;
            const double distance = dx * dx + dy * dy;
            if (distance <= bestDistance) {
                bestDistance = distance;
                // Each axis is scaled linearly, so the same t also locates the point in image
                // fractions.
                const ContourPoint at { static_cast<float>(a.x + t * (static_cast<double>(b.x) - a.x)),
                    static_cast<float>(a.y + t * (static_cast<double>(b.y) - a.y)) };
                best = EdgeHit { static_cast<int>(c), static_cast<int>(i), at };
            }
        }
    }
    return best;
}

bool insideOutline(const std::vector<Contour>& contours, ContourPoint point)
{
    // The even-odd rule runs over all contours together: a contour inside another makes a hole,
    // and two overlapping contours cancel where they overlap.
    bool inside = false;
    for (const Contour& contour : contours) {
        const std::size_t n = contour.size();
        // j trails i by one around the contour, starting at the last vertex. An empty contour
        // skips the loop.
        for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
            const ContourPoint a = contour[i];
            const ContourPoint b = contour[j];
            // Only edges that straddle the horizontal line through point count. This also
            // guarantees b.y - a.y is not zero in the division.
            if ((a.y > point.y) != (b.y > point.y)) {
                const double x = a.x
                    + (static_cast<double>(point.y) - a.y) * (static_cast<double>(b.x) - a.x)
                        / (static_cast<double>(b.y) - a.y);
                if (point.x < x)
                    inside = !inside;
            }
        }
    }
    return inside;
}

ContourPoint clampedToImage(ContourPoint point)
{
    return { std::clamp(point.x, 0.0f, 1.0f), std::clamp(point.y, 0.0f, 1.0f) };
}

bool moveVertex(std::vector<Contour>& contours, VertexRef vertex, ContourPoint to)
{
    if (!validVertex(contours, vertex))
        return false;
    contours[static_cast<std::size_t>(vertex.contour)][static_cast<std::size_t>(vertex.index)] = clampedToImage(to);
    return true;
}

std::optional<VertexRef> insertVertex(std::vector<Contour>& contours, const EdgeHit& edge)
{
    if (!validVertex(contours, { edge.contour, edge.index }))
        return std::nullopt;
    Contour& contour = contours[static_cast<std::size_t>(edge.contour)];
    // The new vertex goes after edge.index, between the edge's two ends. The last edge (index n-1)
    // appends, which still places it between the last and first vertex of the closed contour.
    contour.insert(contour.begin() + edge.index + 1, clampedToImage(edge.at));
    return VertexRef { edge.contour, edge.index + 1 };
}

VertexDeletion deleteVertex(std::vector<Contour>& contours, VertexRef vertex)
{
    if (!validVertex(contours, vertex))
        return VertexDeletion::NoSuchVertex;
    Contour& contour = contours[static_cast<std::size_t>(vertex.contour)];
    // A contour keeps at least three vertices, the fewest that enclose an area.
    if (contour.size() <= 3)
        return VertexDeletion::TooFewVertices;
    contour.erase(contour.begin() + vertex.index);
    return VertexDeletion::Deleted;
}

ContourPoint moveOutline(std::vector<Contour>& contours, float dx, float dy)
{
    float minX = std::numeric_limits<float>::max();
    float minY = minX;
    float maxX = std::numeric_limits<float>::lowest();
    float maxY = maxX;
    for (const Contour& contour : contours) {
        for (const ContourPoint& p : contour) {
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
    }
    // With no points at all, min is still above max; nothing moves and {0, 0} is returned.
    if (minX > maxX)
        return {};
    // An outline inside the image stays inside; one already reaching past an
    // edge may still move, but not further out on that side.
    const auto limit = [](float delta, float low, float high) {
        // For a box from 0.1 to 0.4, dx = -0.3 becomes -0.1, so the left edge stops at 0. A box
        // already past 0 on the left gets 0 for any further leftward move.
        if (delta < 0.0f && low >= 0.0f)
            return std::max(delta, -low);
        if (delta > 0.0f && high <= 1.0f)
            return std::min(delta, 1.0f - high);
        if ((delta < 0.0f && low < 0.0f) || (delta > 0.0f && high > 1.0f))
            return 0.0f;
        return delta;
    };
    dx = limit(dx, minX, maxX);
    dy = limit(dy, minY, maxY);
    for (Contour& contour : contours) {
        for (ContourPoint& p : contour) {
            p.x += dx;
            p.y += dy;
        }
    }
    return { dx, dy };
}

bool crossesItself(const Contour& contour)
{
    // With fewer than four vertices, every pair of edges is adjacent, so nothing can cross.
    if (contour.size() < 4)
        return false;
    for (std::size_t i = 0; i < contour.size(); ++i) {
        if (edgeCrossesOthers(contour, i))
            return true;
    }
    return false;
}

bool crossesAtVertex(const Contour& contour, int index)
{
    const std::size_t n = contour.size();
    if (n < 4 || index < 0 || index >= static_cast<int>(n))
        return false;
    const std::size_t i = static_cast<std::size_t>(index);
    // Moving vertex i changes only edge i and edge i-1, the one ending at it, so testing those two
    // is enough.
    return edgeCrossesOthers(contour, i) || edgeCrossesOthers(contour, (i + n - 1) % n);
}

PolygonClosing checkPolygonClosing(const Contour& polygon)
{
    if (polygon.size() < 3)
        return PolygonClosing::TooFewVertices;
    if (crossesItself(polygon))
        return PolygonClosing::CrossesItself;
    return PolygonClosing::Closed;
}

std::vector<Contour> simplifiedOutline(const std::vector<Contour>& contours, double tolerance, int width, int height)
{
    std::vector<Contour> result;
    // Without an image size the outline is returned unchanged, since the tolerance is in image
    // pixels.
    if (width <= 0 || height <= 0)
        return contours;
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    for (const Contour& contour : contours) {
        std::vector<cv::Point2f> pixels;
        pixels.reserve(contour.size());
        for (const ContourPoint& p : contour)
            pixels.emplace_back(p.x * w, p.y * h);
        std::vector<cv::Point2f> simplified;
        // approxPolyDP treats the contour as closed and takes the tolerance in image pixels.
        // Contours of three or fewer points are copied as they are.
        if (pixels.size() > 3)
            cv::approxPolyDP(pixels, simplified, tolerance, true);
        else
            simplified = pixels;
        // Contours left with fewer than three points are dropped, including contours that came in
        // that short.
        if (simplified.size() < 3)
            continue;
        Contour kept;
        kept.reserve(simplified.size());
        for (const cv::Point2f& p : simplified)
            kept.push_back({ p.x / w, p.y / h });
        result.push_back(std::move(kept));
    }
    return result;
}

std::size_t outlinePointCount(const std::vector<Contour>& contours)
{
    std::size_t count = 0;
    for (const Contour& contour : contours)
        count += contour.size();
    return count;
}
