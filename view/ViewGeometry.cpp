/*
 * Converts between image size, view size, shown-image pixels and relative annotation coordinates,
 * and places contours on a picture that shows only part of the displayed image. Points are
 * truncated to displayed-image pixels first; PictureMapping::shift then subtracts the picture's
 * origin in 64 bits, saturating at the int range.
 */
#include "view/ViewGeometry.h"

#include "annotation/Annotation.h"

#include <algorithm>
#include <climits>

cv::Size fitImageSize(cv::Size image, QSize view)
{
    if (image.width <= 0 || image.height <= 0 || view.width() <= 0 || view.height() <= 0)
        return {};
    const float imageAspect = static_cast<float>(image.width) / static_cast<float>(image.height);
    const float viewAspect = static_cast<float>(view.width()) / static_cast<float>(view.height());
    cv::Size shown;
    // Example: a 400x300 image in a 1000x500 view has aspect 1.33 < 2, so the height fills and the
    // width is truncate(500 * 1.333) = 666, giving 666x500.
    if (imageAspect < viewAspect)
        shown = { truncateToInt(static_cast<float>(view.height()) * imageAspect), view.height() };
    else
        shown = { view.width(), truncateToInt(static_cast<float>(view.width()) / imageAspect) };
    // A very thin image can truncate its short side to zero; that counts as no size.
    if (shown.width <= 0 || shown.height <= 0)
        return {};
    return shown;
}

QPoint imageOffsetIn(QSize view, cv::Size shown)
{
    return { (view.width() - shown.width) / 2, (view.height() - shown.height) / 2 };
}

cv::Point relativeToDisplayed(float x, float y, int cols, int rows)
{
    return { truncateToInt(x * static_cast<float>(cols)), truncateToInt(y * static_cast<float>(rows)) };
}

cv::Point2f displayedToRelative(QPoint pixel, int cols, int rows)
{
    return { static_cast<float>(pixel.x()) / static_cast<float>(cols),
        static_cast<float>(pixel.y()) / static_cast<float>(rows) };
}

namespace {

int saturated(long long value)
{
    // Clamping the 64-bit difference keeps a far-off origin from overflowing int.
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

} // namespace

cv::Point PictureMapping::shift(cv::Point displayed) const
{
    return { saturated(static_cast<long long>(displayed.x) - origin.x),
        saturated(static_cast<long long>(displayed.y) - origin.y) };
}

std::vector<Polygon> PictureMapping::polygons(const std::vector<Contour>& contours) const
{
    std::vector<Polygon> result = contoursToPixels(contours, cols, rows);
    // At origin (0, 0) the shift changes nothing, so the loop is skipped.
    if (origin != cv::Point()) {
        for (Polygon& polygon : result) {
            for (cv::Point& point : polygon)
                point = shift(point);
        }
    }
    return result;
}
