/*
 * Turns a brush or eraser stroke into new contours. The contours are rounded to image pixels and
 * filled into a byte raster that covers only what the stroke and the outline reach. The stroke is
 * drawn into that raster as filled discs joined by thick lines, and the raster is traced back into
 * relative contours. paintOutline drives the other functions: strokeBounds and outlineBounds size
 * the raster, and outlinePixels and outlineRegion fill it. When no pixel under the stroke changes,
 * the given contours come back as they were.
 */
#include "editor/OutlinePainting.h"

#include "annotation/Outlines.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

cv::Point pixelOf(const cv::Point2f& point)
{
    return { static_cast<int>(std::lround(point.x)), static_cast<int>(std::lround(point.y)) };
}

int radiusOf(const BrushStroke& stroke)
{
    return std::max(0, static_cast<int>(std::lround(stroke.radius)));
}

// The image pixels the outline's points lie on, within the image.
cv::Rect outlineBounds(const std::vector<std::vector<cv::Point>>& pixels, int width, int height)
{
    // The box starts inverted (left at width, right at -1), so the first point sets all four
    // edges; with no points it stays inverted and the empty rect is returned.
    int left = width;
    int top = height;
    int right = -1;
    int bottom = -1;
    for (const auto& contour : pixels) {
        for (const cv::Point& p : contour) {
            left = std::min(left, p.x);
            top = std::min(top, p.y);
            right = std::max(right, p.x);
            bottom = std::max(bottom, p.y);
        }
    }
    if (right < left || bottom < top)
        return {};
    // The +1 makes the right and bottom edges exclusive, so the last column and row of points lie
    // inside; the result is clipped to the image.
    return cv::Rect(cv::Point(left, top), cv::Point(right + 1, bottom + 1)) & cv::Rect(0, 0, width, height);
}

} // namespace

cv::Rect strokeBounds(const BrushStroke& stroke, int width, int height)
{
    if (stroke.points.empty())
        return {};
    const int radius = radiusOf(stroke);
    int left = INT_MAX;
    int top = INT_MAX;
    int right = INT_MIN;
    int bottom = INT_MIN;
    // For a point at (10.4, 20.6) with radius 3 the pixel is (10, 21), and the box covers x 7..13
    // and y 18..24, which is Rect(7, 18, 7, 7) before clipping.
    for (const cv::Point2f& point : stroke.points) {
        const cv::Point p = pixelOf(point);
        left = std::min(left, p.x - radius);
        top = std::min(top, p.y - radius);
        right = std::max(right, p.x + radius + 1);
        bottom = std::max(bottom, p.y + radius + 1);
    }
    return cv::Rect(cv::Point(left, top), cv::Point(right, bottom)) & cv::Rect(0, 0, width, height);
}

std::vector<std::vector<cv::Point>> outlinePixels(const std::vector<Contour>& contours, int width, int height)
{
    // Rounded, not truncated: a traced point x / width comes back as x
    // (truncating x / width * width can give x - 1, and every stroke would
    // shrink the region by a pixel).
    std::vector<std::vector<cv::Point>> pixels;
    pixels.reserve(contours.size());
    for (const Contour& contour : contours) {
        if (contour.empty())
            continue;
        std::vector<cv::Point> points;
        points.reserve(contour.size());
        // For x = 0.25 on an image 400 pixels wide, the point lands on pixel column 100.
        for (const ContourPoint& p : contour)
            points.emplace_back(truncateToInt(std::round(p.x * static_cast<float>(width))),
                truncateToInt(std::round(p.y * static_cast<float>(height))));
        pixels.push_back(std::move(points));
    }
    return pixels;
}

cv::Mat outlineRegion(const std::vector<Contour>& contours, int width, int height, cv::Rect area)
{
    cv::Mat region = cv::Mat::zeros(area.size(), CV_8UC1);
    const std::vector<std::vector<cv::Point>> pixels = outlinePixels(contours, width, height);
    if (!pixels.empty() && !area.empty())
        cv::fillPoly(region, pixels, cv::Scalar(255), cv::LINE_8, 0, -area.tl());
    return region;
}

PaintedOutline paintOutline(const std::vector<Contour>& contours, const BrushStroke& stroke, int width, int height)
{
    PaintedOutline result;
    result.contours = contours;
    const cv::Rect reached = strokeBounds(stroke, width, height);
    // An empty stroke, a stroke wholly outside the image or an empty image leaves the contours as
    // given, with changed still false.
    if (reached.empty() || width <= 0 || height <= 0)
        return result;
    const cv::Rect outline = outlineBounds(outlinePixels(contours, width, height), width, height);
    // The traced contours lie on region pixels; a free pixel on every side
    // keeps the tracing from meeting the raster's edge inside the image.
    const cv::Rect area
        = (cv::Rect(reached.tl() - cv::Point(1, 1), reached.br() + cv::Point(1, 1))
              | (outline.empty() ? reached : cv::Rect(outline.tl() - cv::Point(1, 1), outline.br() + cv::Point(1, 1))))
        & cv::Rect(0, 0, width, height);
    cv::Mat region = outlineRegion(contours, width, height, area);
    // Only the stroke's pixels can change: they alone are kept and compared.
    const cv::Rect touched = reached - area.tl();
    const cv::Mat before = region(touched).clone();
    const cv::Scalar value(stroke.erases ? 0 : 255);
    const int radius = radiusOf(stroke);
    const cv::Point shift = -area.tl();
    cv::Point last = pixelOf(stroke.points.front()) + shift;
    // Each point gets a filled disc and each segment a line as thick as the brush diameter, so the
    // discs join into one band; a zero radius draws one-pixel lines.
    cv::circle(region, last, radius, value, cv::FILLED, cv::LINE_8);
    for (std::size_t i = 1; i < stroke.points.size(); ++i) {
        const cv::Point next = pixelOf(stroke.points[i]) + shift;
        if (radius > 0)
            cv::line(region, last, next, value, 2 * radius, cv::LINE_8);
        else
            cv::line(region, last, next, value, 1, cv::LINE_8);
        cv::circle(region, next, radius, value, cv::FILLED, cv::LINE_8);
        last = next;
    }
    cv::Mat differs;
    // Comparing only the touched window, before and after, shows whether the stroke did anything;
    // painting inside an already filled region changes nothing.
    cv::compare(region(touched), before, differs, cv::CMP_NE);
    if (cv::countNonZero(differs) == 0)
        return result;
    result.changed = true;
    // The tracing works in raster coordinates, and area.tl() maps them back to image pixels before
    // relativeContours divides them by the image size.
    result.contours = relativeContours(traceOutline(region, area.tl(), &result.notes), width, height);
    return result;
}
