/*
 * Checks that instanceMaskContours traces the same outlines as a plain reference. The reference
 * computes the sigmoid mask over the whole prototype grid and zeroes everything outside the box's
 * mask range. It then scales the mask to the image size, thresholds it and traces contours. Random
 * smooth prototypes and coefficients come from a fixed-seed generator and are combined with boxes
 * at the edges, beyond the bounds, tiny or zero-sized, and with several image sizes.
 */
#include "inference/InstanceMask.h"
#include "annotation/Outlines.h"
#include "inference/PostProcess.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

// The mask steps done plainly over the whole mask and the whole image.
std::vector<Contour> wholeImageContours(const cv::Mat& coefficients, const cv::Mat& prototypes, cv::Size maskSize,
    const BoundingBox& box, cv::Size imageSize)
{
    // A 1 x 8 coefficient row times an 8 x 1200 prototype matrix gives one row of 1200 mask
    // logits.
    cv::Mat product = coefficients * prototypes;
    cv::Mat mask(1, product.cols, CV_64F);
    for (int i = 0; i < product.cols; ++i)
        mask.at<double>(i) = (std::tanh(static_cast<double>(product.at<float>(i)) * 0.5) + 1.0) * 0.5;
    // Reshaping back to the grid gives 30 rows of 40 for the 40 x 30 mask size.
    mask = mask.reshape(1, maskSize.height);
    // maskRange turns the box's relative centre and size into a start cell and a cell count along
    // one axis.
    const auto [x0, w] = maskRange(box.x_c, box.width, maskSize.width);
    const auto [y0, h] = maskRange(box.y_c, box.height, maskSize.height);
    cv::Mat cropped = cv::Mat::zeros(mask.size(), mask.type());
    // A zero-width or zero-height range leaves cropped all zero, which yields no contours.
    if (w > 0 && h > 0)
        mask(cv::Rect(x0, y0, w, h)).copyTo(cropped(cv::Rect(x0, y0, w, h)));
    cv::Mat bytes, resized, binary;
    // Values 0..1 become bytes 0..255 before resizing, so the threshold is applied to interpolated
    // bytes.
    cropped.convertTo(bytes, CV_8U, 255.0);
    cv::resize(bytes, resized, imageSize, 0, 0, cv::INTER_LINEAR);
    // Bytes of 128 and above become 255, which is roughly a sigmoid above one half.
    cv::threshold(resized, binary, 127.5, 255, cv::THRESH_BINARY);
    std::vector<std::vector<cv::Point>> contours;
    // RETR_TREE keeps holes as inner contours, so these are compared too.
    cv::findContours(binary, contours, cv::RETR_TREE, cv::CHAIN_APPROX_SIMPLE);
    // The pixel contours are converted into coordinates relative to the image size.
    return relativeContours(contours, imageSize.width, imageSize.height);
}

} // namespace

TEST(InstanceMask, TracingTheBoxRegionGivesTheWholeImageContours)
{
    // The fixed seed makes the prototypes and coefficients the same on every run.
    cv::RNG rng(3);
    const cv::Size maskSize(40, 30);
    cv::Mat prototypes(8, maskSize.area(), CV_32F);
    // Smooth random blobs, so the masks have several parts and holes.
    for (int p = 0; p < prototypes.rows; ++p) {
        cv::Mat plane(maskSize, CV_32F);
        // Normal noise with standard deviation 4 is blurred so that neighbouring cells agree and
        // form blobs.
        rng.fill(plane, cv::RNG::NORMAL, 0, 4);
        cv::GaussianBlur(plane, plane, cv::Size(5, 5), 1.2);
        // Each prototype plane is flattened into one 1200-value row.
        plane.reshape(1, 1).copyTo(prototypes.row(p));
    }
    const BoundingBox boxes[] = {
        { 0.5f, 0.5f, 0.6f, 0.6f },
        { 0.1f, 0.1f, 0.3f, 0.3f }, // at the top-left corner
        { 0.95f, 0.9f, 0.3f, 0.4f }, // reaching beyond the bottom-right corner
        { 0.5f, 0.5f, 1.0f, 1.0f }, // the whole image
        { 0.3f, 0.7f, 0.02f, 0.02f }, // smaller than one cell
        { 0.5f, 0.5f, 0.0f, 0.0f },
    };
    // 40 x 30 equals the mask size, so no scaling happens. 37 x 23 gives odd scale factors.
    const cv::Size imageSizes[] = { { 1920, 1080 }, { 640, 480 }, { 37, 23 }, { 40, 30 } };
    int nonEmpty = 0;
    for (int trial = 0; trial < 6; ++trial) {
        cv::Mat coefficients(1, prototypes.rows, CV_32F);
        rng.fill(coefficients, cv::RNG::NORMAL, 0, 1);
        for (const auto& box : boxes) {
            for (const auto& size : imageSizes) {
                SCOPED_TRACE(testing::Message() << "trial " << trial << ", box " << box.x_c << " " << box.y_c << " "
                                                << box.width << ", image " << size.width << " x " << size.height);
                const auto expected = wholeImageContours(coefficients, prototypes, maskSize, box, size);
                // Contours must match exactly, point for point, not just approximately.
                EXPECT_EQ(instanceMaskContours(coefficients, prototypes, maskSize, box, size), expected);
                // 6 trials × 6 boxes × 4 sizes = 144 cases, of which more than 60 must give
                // outlines.
                nonEmpty += expected.empty() ? 0 : 1;
            }
        }
    }
    // The table exercises real outlines, not only empty masks.
    EXPECT_GT(nonEmpty, 60);
}
