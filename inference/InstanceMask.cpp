#include "inference/InstanceMask.h"

#include "annotation/Outlines.h"
#include "inference/PostProcess.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

// The pixels of one image side that a bilinear resize can make non-zero when
// only cells start .. start + length - 1 of the mask side are: each mask cell
// reaches one cell further, plus two pixels of zeros around for tracing.
std::pair<int, int> imageRange(int start, int length, int cells, int pixels)
{
    const double perCell = static_cast<double>(pixels) / cells;
    const int first = std::max(0, static_cast<int>(std::floor((start - 1) * perCell)) - 2);
    const int last = std::min(pixels, static_cast<int>(std::ceil((start + length + 1) * perCell)) + 2);
    return { first, std::max(0, last - first) };
}

} // namespace

std::pair<int, int> maskRange(float centre, float size, int cells)
{
    const int start = std::clamp(truncateToInt((centre - size / 2) * static_cast<float>(cells)), 0, cells);
    int length = std::max(0, truncateToInt(size * static_cast<float>(cells)));
    if (start + length > cells)
        length = cells - start;
    return { start, length };
}

std::vector<Contour> instanceMaskContours(const cv::Mat& coefficients, const cv::Mat& prototypes, cv::Size maskSize,
    const BoundingBox& box, cv::Size imageSize, ModelLimitNotes* notes)
{
    const auto [x0, w] = maskRange(box.x_c, box.width, maskSize.width);
    const auto [y0, h] = maskRange(box.y_c, box.height, maskSize.height);
    if (w == 0 || h == 0)
        return {};
    const cv::Rect keep(x0, y0, w, h);

    // Outside the box the mask is 0, so the logistic is computed inside only.
    const cv::Mat product = cv::Mat(coefficients * prototypes).reshape(1, maskSize.height);
    cv::Mat probability(keep.size(), CV_64F);
    for (int y = 0; y < keep.height; ++y) {
        const float* in = product.ptr<float>(keep.y + y) + keep.x;
        double* out = probability.ptr<double>(y);
        for (int x = 0; x < keep.width; ++x)
            // The logistic in its tanh form, which cannot overflow (see logistic()).
            out[x] = (std::tanh(static_cast<double>(in[x]) * 0.5) + 1.0) * 0.5;
    }
    cv::Mat bytes = cv::Mat::zeros(maskSize, CV_8U);
    cv::Mat inside = bytes(keep);
    probability.convertTo(inside, CV_8U, 255.0);

    cv::Mat resized;
    cv::resize(bytes, resized, imageSize, 0, 0, cv::INTER_LINEAR);

    // Thresholding and tracing the part of the image that can hold the
    // object gives the same contours as the whole image, much faster.
    const auto [left, width] = imageRange(x0, w, maskSize.width, imageSize.width);
    const auto [top, height] = imageRange(y0, h, maskSize.height, imageSize.height);
    const cv::Rect region(left, top, width, height);
    cv::Mat binary;
    cv::threshold(resized(region), binary, 127.5, 255, cv::THRESH_BINARY);
    const std::vector<std::vector<cv::Point>> contours = traceOutline(binary, region.tl(), notes);
    return relativeContours(contours, imageSize.width, imageSize.height);
}
