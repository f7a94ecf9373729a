#pragma once

#include <QPoint>
#include <QSize>

#include <opencv2/core/types.hpp>

#include <vector>

// The mapping between the view widget, the shown (scaled) image and the
// relative coordinates of the annotations. The view shows the image scaled to
// fit and centred: a widget point minus the image offset is a shown-image
// pixel, and a shown-image pixel divided by the shown size is a relative point.

// The size the image is shown at in a view: the largest size of the image's
// aspect ratio that fits (ratios in 32-bit float, the shorter side truncated).
// Empty (zero width or height) when the view or the image has no area or the
// shorter side truncates to zero.
[[nodiscard]] cv::Size fitImageSize(cv::Size image, QSize view);

// Widget position of the shown image's top-left pixel: half the free space on
// each axis, truncated toward zero.
[[nodiscard]] QPoint imageOffsetIn(QSize view, cv::Size shown);

// A relative point as a shown-image pixel: (x * cols, y * rows) in 32-bit
// float, each truncated toward zero (saturating; NaN counts as 0).
[[nodiscard]] cv::Point relativeToDisplayed(float x, float y, int cols, int rows);

// A shown-image pixel as a relative point, without clamping. Undefined for an
// empty shown image; callers check displayed size first.
[[nodiscard]] cv::Point2f displayedToRelative(QPoint pixel, int cols, int rows);

using Polygon = std::vector<cv::Point>;
struct ContourPoint;

// Where relative points land on a picture that shows a part of the displayed
// image: the whole image is scaled to cols x rows (the displayed image, which
// may be far larger than the view when zoomed in) and the picture holds its
// part whose top-left is the displayed-image pixel origin. Positions are
// truncated on the displayed image first and shifted after, so a picture of a
// part is exactly the same part of a picture of the whole.
struct PictureMapping {
    int cols = 0;
    int rows = 0;
    cv::Point origin;

    // The whole displayed image on a picture of its own size.
    [[nodiscard]] static PictureMapping whole(cv::Size picture) { return { picture.width, picture.height, {} }; }
    // This mapping, or the whole picture when none was given (cols 0).
    [[nodiscard]] PictureMapping orWhole(cv::Size picture) const { return cols > 0 ? *this : whole(picture); }
    [[nodiscard]] bool isWhole(cv::Size picture) const
    {
        return origin == cv::Point() && cols == picture.width && rows == picture.height;
    }

    // A displayed-image pixel on the picture (saturating at the int range).
    [[nodiscard]] cv::Point shift(cv::Point displayed) const;
    // A relative point on the picture.
    [[nodiscard]] cv::Point toPicture(float x, float y) const { return shift(relativeToDisplayed(x, y, cols, rows)); }
    // Contours as polygons on the picture.
    [[nodiscard]] std::vector<Polygon> polygons(const std::vector<std::vector<ContourPoint>>& contours) const;
};
