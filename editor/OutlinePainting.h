#pragma once

#include "annotation/Annotation.h"
#include "inference/ModelLimits.h"

#include <opencv2/core.hpp>

#include <vector>

// The brush and the eraser on an annotation's region: the region its contours
// enclose is drawn into a raster of the image, the stroke is painted into it
// (or erased from it) and the outline is traced again from the raster with
// the routine and point limit the segmentation uses (traceOutline), so a
// painted outline is an outline like a segmented one.

// One stroke: the pointer's path in image pixels and the brush radius in
// image pixels; the eraser clears what the brush would set.
struct BrushStroke {
    std::vector<cv::Point2f> points;
    float radius = 1.0f;
    bool erases = false;
};

// The outline after a stroke, and what the point limit did to it.
struct PaintedOutline {
    std::vector<Contour> contours;
    ModelLimitNotes notes;
    // Whether the stroke changed any pixel of the region; when it did not,
    // contours are the ones given, untouched.
    bool changed = false;
};

// The contours as pixel polygons of a width x height image, each point
// rounded to the nearest pixel (empty contours left out).
[[nodiscard]] std::vector<std::vector<cv::Point>> outlinePixels(
    const std::vector<Contour>& contours, int width, int height);

// The region of the contours (even-odd, so holes stay holes) as a raster of
// the part area of a width x height image: 255 inside, 0 outside. Pixel (x,
// y) of the result is image pixel (x, y) + area.tl().
[[nodiscard]] cv::Mat outlineRegion(const std::vector<Contour>& contours, int width, int height, cv::Rect area);

// The stroke applied to the region of contours on a width x height image:
// everything outside the image is cut off. Only the part of the image the
// outline and the stroke reach is drawn and traced.
[[nodiscard]] PaintedOutline paintOutline(
    const std::vector<Contour>& contours, const BrushStroke& stroke, int width, int height);

// The image pixels the stroke can touch, within the image (empty when none).
[[nodiscard]] cv::Rect strokeBounds(const BrushStroke& stroke, int width, int height);
