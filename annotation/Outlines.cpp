/*
 * Turns a model's outputs into the forms an annotation keeps: pixel contours into image-relative
 * points, contours into their enclosing box, and a float logit mask into a byte mask; the
 * functions share no state.
 */
#include "annotation/Outlines.h"

#include <algorithm>
#include <limits>

std::vector<Contour> relativeContours(const std::vector<std::vector<cv::Point>>& contours, int width, int height)
{
    std::vector<Contour> relative;
    relative.reserve(contours.size());
    for (const std::vector<cv::Point>& contour : contours) {
        Contour points;
        points.reserve(contour.size());
        // Each coordinate is divided by the image's extent, so pixel (320, 240) in a 640 x 480
        // image becomes (0.5, 0.5).
        for (const cv::Point& p : contour)
            points.push_back({ static_cast<float>(p.x) / static_cast<float>(width),
                static_cast<float>(p.y) / static_cast<float>(height) });
        relative.push_back(std::move(points));
    }
    return relative;
}

BoundingBox contoursBoundingBox(const std::vector<Contour>& contours)
{
    float maxX = 0.0f;
    float minX = std::numeric_limits<float>::max();
    float maxY = 0.0f;
    float minY = std::numeric_limits<float>::max();
    bool anyPoint = false;
    for (const Contour& contour : contours) {
        for (const ContourPoint& p : contour) {
            anyPoint = true;
            maxX = std::max(maxX, p.x);
            minX = std::min(minX, p.x);
            maxY = std::max(maxY, p.y);
            minY = std::min(minY, p.y);
        }
    }
    if (!anyPoint)
        return {};
    // The box is given by its centre and extent: points (0.2, 0.3) and (0.6, 0.7) give centre
    // (0.4, 0.5), width 0.4 and height 0.4.
    return { (maxX + minX) / 2, (maxY + minY) / 2, maxX - minX, maxY - minY };
}

cv::Mat compactObjectMask(const cv::Mat& mask)
{
    if (mask.empty() || mask.type() != CV_32FC1)
        return mask;
    cv::Mat compact;
    cv::compare(mask, 0.0, compact, cv::CMP_GT);
    return compact;
}
