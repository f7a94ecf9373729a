#pragma once

#include <QPoint>
#include <QSize>

#include <opencv2/core/types.hpp>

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
