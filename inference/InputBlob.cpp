/*
 * Turns an 8-bit BGR image into a planar float network input. The 1 x 3 x rows x cols blob is
 * filled in one pass with scale and offset, then adjusted per plane for mean and standard
 * deviation.
 */
#include "inference/InputBlob.h"

#include <opencv2/core.hpp>

BlobParameters detectorBlobParameters()
{
    return {};
}

cv::Mat makeInputBlob(const cv::Mat& image, const BlobParameters& parameters)
{
    CV_Assert(image.type() == CV_8UC3);
    const int sizes[] = { 1, 3, image.rows, image.cols };
    cv::Mat blob(4, sizes, CV_32F);
    // Each plane header points into the blob's own memory, so writing a plane fills the blob
    // directly and nothing is copied at the end.
    cv::Mat planes[3];
    for (int k = 0; k < 3; ++k)
        planes[k] = cv::Mat(image.rows, image.cols, CV_32F, blob.ptr<float>(0, k));

    // Scale and split in one pass, straight into the blob's planes: with the
    // swap, image channel 2 (red) goes to plane 0 and channel 0 (blue) to plane 2.
    const auto scale = static_cast<float>(parameters.scale);
    const auto offset = static_cast<float>(parameters.offset);
    const int first = parameters.swapRedBlue ? 2 : 0;
    const int last = 2 - first;
    for (int y = 0; y < image.rows; ++y) {
        const uchar* pixel = image.ptr<uchar>(y);
        float* p0 = planes[0].ptr<float>(y);
        float* p1 = planes[1].ptr<float>(y);
        float* p2 = planes[2].ptr<float>(y);
        for (int x = 0; x < image.cols; ++x, pixel += 3) {
            p0[x] = pixel[first] * scale + offset;
            p1[x] = pixel[1] * scale + offset;
            p2[x] = pixel[last] * scale + offset;
        }
    }

    // Mean 0 and deviation 1 leave values unchanged, so those passes are skipped; with the
    // detector's defaults only the scale runs, turning 255 into 1.0.
    for (int k = 0; k < 3; ++k) {
        if (parameters.mean[k] != 0.0)
            planes[k] -= parameters.mean[k];
        if (parameters.standardDeviation[k] != 1.0)
            planes[k] *= 1.0 / parameters.standardDeviation[k];
    }
    return blob;
}
