/*
 * Rectangle arithmetic for the pixel sets a redraw covers. A PixelRegion is a list of rectangles.
 * addToRegion merges a new rectangle with every part it overlaps into one bounding box.
 * addUncovered adds only the pieces not yet covered. Either way, a region whose parts do not
 * overlap keeps that rule. rectWithin and PixelBounds clip long long extents to the picture before
 * narrowing to int.
 */
#include "view/PixelRegion.h"

#include <algorithm>

cv::Rect rectWithin(long long left, long long top, long long right, long long bottom, cv::Size size)
{
    // Clamping in 64 bits first means every result fits in int; an empty or inverted span gives an
    // empty rect.
    left = std::max(left, 0LL);
    top = std::max(top, 0LL);
    right = std::min(right, static_cast<long long>(size.width));
    bottom = std::min(bottom, static_cast<long long>(size.height));
    if (left >= right || top >= bottom)
        return {};
    return { static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
        static_cast<int>(bottom - top) };
}

cv::Rect PixelBounds::on(cv::Size size) const
{
    // anywhere_ covers the whole picture; left_ >= right_ means no point was added.
    if (anywhere_)
        return cv::Rect({}, size);
    if (left_ >= right_)
        return {};
    return rectWithin(left_, top_, right_, bottom_, size);
}

cv::Rect polygonBounds(const std::vector<Polygon>& polygons, long long reach, cv::Size size)
{
    PixelBounds bounds;
    for (const Polygon& polygon : polygons) {
        for (const cv::Point& point : polygon)
            bounds.add(point, reach);
    }
    return bounds.on(size);
}

cv::Rect uniteRects(const cv::Rect& a, const cv::Rect& b)
{
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    return a | b;
}

void addToRegion(PixelRegion& region, cv::Rect rect)
{
    if (rect.empty())
        return;
    for (size_t i = 0; i < region.size();) {
        if ((region[i] & rect).area() > 0) {
            rect |= region[i];
            region.erase(region.begin() + static_cast<std::ptrdiff_t>(i));
            // The grown rect can now overlap a part already checked, so the scan restarts from the
            // front.
            i = 0;
        } else {
            ++i;
        }
    }
    region.push_back(rect);
}

bool reaches(const PixelRegion& region, const cv::Rect& rect)
{
    // Touching edges do not count; parts must share a positive area.
    return std::any_of(region.begin(), region.end(), [&](const cv::Rect& part) { return (part & rect).area() > 0; });
}

long long regionArea(const PixelRegion& region)
{
    long long area = 0;
    for (const cv::Rect& rect : region)
        area += rect.area();
    return area;
}

namespace {

// The parts of rect outside cut: up to four rectangles.
void addDifference(PixelRegion& parts, const cv::Rect& rect, const cv::Rect& cut)
{
    const cv::Rect common = rect & cut;
    if (common.empty()) {
        parts.push_back(rect);
        return;
    }
    const auto add = [&](int left, int top, int right, int bottom) {
        if (left < right && top < bottom)
            parts.emplace_back(left, top, right - left, bottom - top);
    };
    // The top and bottom bands span the full width, and the left and right pieces only the common
    // rows, so the up to four pieces never overlap.
    add(rect.x, rect.y, rect.br().x, common.y);
    add(rect.x, common.br().y, rect.br().x, rect.br().y);
    add(rect.x, common.y, common.x, common.br().y);
    add(common.br().x, common.y, rect.br().x, common.br().y);
}

} // namespace

void addUncovered(PixelRegion& region, cv::Rect rect)
{
    if (rect.empty())
        return;
    // Each covered part cuts the pieces left so far. What remains overlaps no part of the region
    // and is appended as it is.
    PixelRegion parts { rect };
    for (const cv::Rect& covered : region) {
        PixelRegion rest;
        for (const cv::Rect& part : parts)
            addDifference(rest, part, covered);
        parts.swap(rest);
    }
    region.insert(region.end(), parts.begin(), parts.end());
}

PixelRegion outside(cv::Rect inner, cv::Size size)
{
    const cv::Rect whole({}, size);
    inner &= whole;
    PixelRegion parts;
    // When inner misses the picture, the whole picture is returned, or nothing for a picture with
    // no area.
    if (inner.empty()) {
        if (!whole.empty())
            parts.push_back(whole);
        return parts;
    }
    addDifference(parts, whole, inner);
    return parts;
}
