#include "inference/InputBlob.h"

#include <opencv2/core.hpp>

BlobParameters detectorBlobParameters()
{
    return {};
}

cv::Mat makeInputBlob(const cv::Mat& image, const BlobParameters& parameters)
{
    CV_Assert(image.type() == CV_8UC3);
    cv::Mat scaled;
    image.convertTo(scaled, CV_32F, parameters.scale, parameters.offset);

    const int sizes[] = { 1, 3, image.rows, image.cols };
    cv::Mat blob(4, sizes, CV_32F);
    cv::Mat planes[3];
    for (int k = 0; k < 3; ++k)
        planes[k] = cv::Mat(image.rows, image.cols, CV_32F, blob.ptr<float>(0, k));

    // split writes straight into the blob's planes: they already have the right size and type.
    if (parameters.swapRedBlue) {
        cv::Mat swapped[3] = { planes[2], planes[1], planes[0] };
        cv::split(scaled, swapped);
    } else {
        cv::split(scaled, planes);
    }

    for (int k = 0; k < 3; ++k) {
        if (parameters.mean[k] != 0.0)
            planes[k] -= parameters.mean[k];
        if (parameters.standardDeviation[k] != 1.0)
            planes[k] *= 1.0 / parameters.standardDeviation[k];
    }
    return blob;
}
