#pragma once

#include <opencv2/core/mat.hpp>

#include <array>

// How an image becomes a network input: value * scale + offset, then per
// plane (value - mean) / standard deviation, red and blue swapped if asked.
struct BlobParameters {
    bool swapRedBlue = true;
    double scale = 1.0 / 255.0;
    double offset = 0.0;
    std::array<double, 3> mean { 0.0, 0.0, 0.0 };
    std::array<double, 3> standardDeviation { 1.0, 1.0, 1.0 };
};

// The detector's fixed parameters: RGB planes scaled to 0..1.
[[nodiscard]] BlobParameters detectorBlobParameters();

// A planar 1 x 3 x rows x cols float matrix from an 8-bit, 3-channel BGR
// image (not changed). With swapRedBlue, plane 0 holds red and plane 2 blue.
[[nodiscard]] cv::Mat makeInputBlob(const cv::Mat& image, const BlobParameters& parameters);
