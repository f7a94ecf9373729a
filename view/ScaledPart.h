#pragma once

#include "view/ViewGeometry.h"

#include <opencv2/core.hpp>

// The part of a full-resolution image (or mask) that a picture of size shows,
// scaled bilinearly: each picture pixel samples the source where its centre
// lies on the displayed image. Only the shown part is computed, however far
// the view is zoomed in.
[[nodiscard]] cv::Mat scaledPart(const cv::Mat& source, const PictureMapping& mapping, cv::Size size);
// The same into part, whose buffer is reused when it has the size and type
// already (the caller must be its only holder).
void scaledPart(const cv::Mat& source, const PictureMapping& mapping, cv::Size size, cv::Mat& part);
