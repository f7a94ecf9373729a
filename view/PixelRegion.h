#pragma once

#include <opencv2/core.hpp>

#include <climits>
#include <vector>

// The bookkeeping of where a drawing lands on the picture: conservative pixel
// bounds of drawn points, and regions (a few rectangles) where two drawings
// may differ. The renderer uses them to redraw only what changed.

using Polygon = std::vector<cv::Point>;

// Shown-image positions beyond this are treated as reaching anywhere: OpenCV
// clips such lines, and we do not rely on where its fixed-point arithmetic
// puts them.
constexpr long long saneReach = 1LL << 24;

// A conservative bounding box of drawn pixels, in 64 bits.
class PixelBounds {
public:
    void add(long long x, long long y, long long reach)
    {
        if (x < -saneReach || x > saneReach || y < -saneReach || y > saneReach)
            anywhere_ = true;
        left_ = std::min(left_, x - reach);
        top_ = std::min(top_, y - reach);
        right_ = std::max(right_, x + reach + 1);
        bottom_ = std::max(bottom_, y + reach + 1);
    }
    void add(const cv::Point& point, long long reach) { add(point.x, point.y, reach); }

    // The part of the picture the drawing can touch.
    cv::Rect on(cv::Size size) const;

private:
    long long left_ = LLONG_MAX;
    long long top_ = LLONG_MAX;
    long long right_ = LLONG_MIN;
    long long bottom_ = LLONG_MIN;
    bool anywhere_ = false;
};

// Rectangle arithmetic in 64 bits: shown-image positions of wild relative
// values saturate at the int range, where cv::Rect's own sums would overflow.
// The part of [left, right) x [top, bottom) that lies on a picture of size.
[[nodiscard]] cv::Rect rectWithin(long long left, long long top, long long right, long long bottom, cv::Size size);

// The pixels of the picture within reach of the polygons' points.
[[nodiscard]] cv::Rect polygonBounds(const std::vector<Polygon>& polygons, long long reach, cv::Size size);

// The smallest rectangle holding both; an empty one counts as nothing.
[[nodiscard]] cv::Rect uniteRects(const cv::Rect& a, const cv::Rect& b);

// Where a drawing may differ: a few rectangles of the picture. Overlapping
// rectangles are merged as they are added.
using PixelRegion = std::vector<cv::Rect>;

void addToRegion(PixelRegion& region, cv::Rect rect);
[[nodiscard]] bool reaches(const PixelRegion& region, const cv::Rect& rect);
[[nodiscard]] long long regionArea(const PixelRegion& region);

// The parts of rect not yet in region, added as rectangles that overlap none
// of region's (a region built only this way covers each pixel once).
void addUncovered(PixelRegion& region, cv::Rect rect);

// Up to four rectangles covering the picture of size outside inner.
[[nodiscard]] PixelRegion outside(cv::Rect inner, cv::Size size);
