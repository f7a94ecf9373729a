#pragma once

#include "annotation/Annotation.h"
#include "inference/ModelLimits.h"

#include <opencv2/core/mat.hpp>

#include <utility>
#include <vector>

// The instance mask of one detection from mask prototypes: the logistic of
// coefficients (1 x P) times prototypes (P x rows*cols), kept only inside the
// detection's box on the mask grid, scaled to 8 bits, resized (bilinear) to
// the image, thresholded at 127.5 and traced with full hierarchy and simple
// chains. The contours come back relative to the image, within
// kMaxOutlinePoints points (see limitOutlinePoints, which notes a cut).
[[nodiscard]] std::vector<Contour> instanceMaskContours(const cv::Mat& coefficients, const cv::Mat& prototypes,
    cv::Size maskSize, const BoundingBox& box, cv::Size imageSize, ModelLimitNotes* notes = nullptr);

// One side of the box on a mask grid of cells: start = (centre - size / 2)
// * cells truncated and kept in 0..cells, length = size * cells truncated,
// at least 0 and not past the end.
[[nodiscard]] std::pair<int, int> maskRange(float centre, float size, int cells);
