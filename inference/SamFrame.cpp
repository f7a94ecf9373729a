/*
 * Computes the scaled frame size and scale for the segment-anything models from the image size and
 * the longer side.
 */
#include "inference/SamFrame.h"

#include <algorithm>
#include <cmath>

namespace {

int nearestEven(double value)
{
    // nearbyint rounds in the default mode: to nearest, ties to even.
    return static_cast<int>(std::nearbyint(value));
}

} // namespace

SamFrame samFrame(cv::Size imageSize, int inputSize)
{
    const double side = inputSize;
    SamFrame frame;
    if (imageSize.width > imageSize.height) {
        frame.scale = side / imageSize.width;
        // At 1024, a 1600 x 1200 image gives scale 0.64 and height 768; a 2048 x 5 image gives
        // 2.5, rounded to 2.
        frame.size = { inputSize, std::max(1, nearestEven(side * imageSize.height / imageSize.width)) };
    } else if (imageSize.width < imageSize.height) {
        frame.scale = side / imageSize.height;
        frame.size = { std::max(1, nearestEven(side * imageSize.width / imageSize.height)), inputSize };
    } else {
        // A 0 x 0 image keeps scale 1.0 rather than dividing by zero.
        frame.scale = imageSize.width > 0 ? side / imageSize.width : 1.0;
        frame.size = { inputSize, inputSize };
    }
    return frame;
}
