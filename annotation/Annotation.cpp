#include "annotation/Annotation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

bool operator==(const BoundingBox& a, const BoundingBox& b)
{
    return a.x_c == b.x_c && a.y_c == b.y_c && a.width == b.width && a.height == b.height;
}

bool operator!=(const BoundingBox& a, const BoundingBox& b)
{
    return !(a == b);
}

bool operator==(const Keypoint& a, const Keypoint& b)
{
    return a.key == b.key && a.conf == b.conf && a.x == b.x && a.y == b.y;
}

bool operator!=(const Keypoint& a, const Keypoint& b)
{
    return !(a == b);
}

bool operator==(const ClassEntry& a, const ClassEntry& b)
{
    return a.name == b.name && a.conf == b.conf && a.keypoints == b.keypoints;
}

bool operator!=(const ClassEntry& a, const ClassEntry& b)
{
    return !(a == b);
}

bool operator==(const ContourPoint& a, const ContourPoint& b)
{
    return a.x == b.x && a.y == b.y;
}

bool operator!=(const ContourPoint& a, const ContourPoint& b)
{
    return !(a == b);
}

bool operator==(const Annotation& a, const Annotation& b)
{
    return a.rect == b.rect && a.classes == b.classes && a.id == b.id && a.contours == b.contours;
}

bool operator!=(const Annotation& a, const Annotation& b)
{
    return !(a == b);
}

float confidenceSum(const Annotation& annotation)
{
    float sum = 0.0f;
    for (const ClassEntry& entry : annotation.classes)
        sum += entry.conf;
    return sum;
}

bool AnnotationOrder::operator()(const Annotation& a, const Annotation& b) const
{
    const BoundingBox& p = a.rect;
    const BoundingBox& q = b.rect;
    if (p.x_c < q.x_c)
        return true;
    if (q.x_c < p.x_c)
        return false;
    if (p.y_c < q.y_c)
        return true;
    if (q.y_c < p.y_c)
        return false;
    if (p.width < q.width)
        return true;
    if (q.width < p.width)
        return false;
    if (p.height < q.height)
        return true;
    if (q.height < p.height)
        return false;
    return confidenceSum(a) < confidenceSum(b);
}

namespace {

// The box part of the list's order: field by field with float less-than.
bool boxBefore(const BoundingBox& p, const BoundingBox& q)
{
    if (p.x_c < q.x_c)
        return true;
    if (q.x_c < p.x_c)
        return false;
    if (p.y_c < q.y_c)
        return true;
    if (q.y_c < p.y_c)
        return false;
    if (p.width < q.width)
        return true;
    if (q.width < p.width)
        return false;
    return p.height < q.height;
}

} // namespace

AnnotationList::const_iterator findByBox(const AnnotationList& list, const BoundingBox& box)
{
    // The list is ordered by box first, so annotations with equal boxes sit
    // together and the first of them is where a binary search by box lands:
    // a lookup costs log n, and comparing two lists of n annotations box by
    // box n log n rather than n squared. A miss is confirmed by a plain scan,
    // so a list whose order a NaN value upset still finds every box.
    const auto first = std::partition_point(
        list.begin(), list.end(), [&box](const Annotation& annotation) { return boxBefore(annotation.rect, box); });
    if (first != list.end() && first->rect == box)
        return first;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->rect == box)
            return it;
    }
    return list.end();
}

bool eraseByBox(AnnotationList& list, const BoundingBox& box)
{
    auto it = findByBox(list, box);
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

int truncateToInt(float value)
{
    if (std::isnan(value))
        return 0;
    // 2^31 is exactly representable as a float; every float below it in
    // magnitude truncates into the int range.
    constexpr float limit = 2147483648.0f;
    if (value >= limit)
        return std::numeric_limits<int>::max();
    if (value < -limit)
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

namespace {

// One axis of clampedToImage: centre and size in place.
void clampAxis(float& centre, float& size)
{
    const float sizeBefore = size;
    float half = size * 0.5f;
    if (centre - half < 0.0f) {
        const float d = half - centre;
        size = size - d;
        centre = centre + d * 0.5f;
    }
    half = size * 0.5f;
    if (centre + half > 1.0f) {
        const float d = 1.0f - centre - half;
        size = size + d;
        centre = centre + d * 0.5f;
    }
    // Only a box wholly outside comes out with a negative size from a size
    // that was not negative; it keeps no part of the image.
    if (sizeBefore >= 0.0f && size < 0.0f) {
        size = 0.0f;
        centre = std::clamp(centre, 0.0f, 1.0f);
    }
}

// One axis of toPixelRect: start and length clamped to 0..size.
void clampSpan(int& start, int& length, int size)
{
    if (start < 0)
        start = 0;
    if (length < 0)
        length = 0;
    if (start > size)
        start = size;
    if (static_cast<std::int64_t>(start) + length > size)
        length = size - start;
}

} // namespace

BoundingBox clampedToImage(BoundingBox box)
{
    clampAxis(box.x_c, box.width);
    clampAxis(box.y_c, box.height);
    return box;
}

cv::Rect toPixelRect(const BoundingBox& box, int imageWidth, int imageHeight)
{
    const float cols = static_cast<float>(imageWidth);
    const float rows = static_cast<float>(imageHeight);
    int left = truncateToInt((box.x_c - box.width * 0.5f) * cols);
    int top = truncateToInt((box.y_c - box.height * 0.5f) * rows);
    int width = truncateToInt(cols * box.width);
    int height = truncateToInt(rows * box.height);
    clampSpan(left, width, imageWidth);
    clampSpan(top, height, imageHeight);
    return { left, top, width, height };
}

std::vector<std::vector<cv::Point>> contoursToPixels(
    const std::vector<Contour>& contours, int imageWidth, int imageHeight)
{
    const float cols = static_cast<float>(imageWidth);
    const float rows = static_cast<float>(imageHeight);
    std::vector<std::vector<cv::Point>> polygons;
    polygons.reserve(contours.size());
    for (const Contour& contour : contours) {
        std::vector<cv::Point> polygon;
        polygon.reserve(contour.size());
        for (const ContourPoint& point : contour)
            polygon.emplace_back(truncateToInt(point.x * cols), truncateToInt(point.y * rows));
        polygons.push_back(std::move(polygon));
    }
    return polygons;
}
