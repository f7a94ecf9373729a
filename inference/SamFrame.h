#pragma once

#include <opencv2/core/types.hpp>

// The frame that the segment-anything models work in: the image scaled so
// that its longer side is inputSize, the other side brought to the nearest
// integer (ties to even) and at least 1. Encoder and decoder use the same rule, so the
// decoder's frame is the size the encoder was given.
struct SamFrame {
    cv::Size size; // scaled width and height
    double scale = 1.0; // inputSize divided by the longer side
};

[[nodiscard]] SamFrame samFrame(cv::Size imageSize, int inputSize);
