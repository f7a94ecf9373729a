#pragma once

#include "annotation/Annotation.h"

#include <opencv2/core.hpp>

#include <vector>

// The outline forms an annotation carries besides its box, as the models
// give them and the annotation keeps them: contours in relative image units
// and the object mask.

// Pixel contours to contours relative to a width x height image.
[[nodiscard]] std::vector<Contour> relativeContours(
    const std::vector<std::vector<cv::Point>>& contours, int width, int height);

// The box around all points of the contours. Contours without any point have
// no box: the result is then the all-zero box, which callers test for
// (BoundingBox{} ==) to keep the box they had.
[[nodiscard]] BoundingBox contoursBoundingBox(const std::vector<Contour>& contours);

// A decoder's mask (logits at the image's size, four bytes a pixel: 192 MB
// for an 8000 x 6000 image) as an annotation keeps it for drawing: one byte a
// pixel, 255 where the logit is above zero, 0 elsewhere. A mask of another
// kind is returned as it is.
[[nodiscard]] cv::Mat compactObjectMask(const cv::Mat& mask);
