#pragma once

#include "annotation/Annotation.h"

#include <opencv2/core/mat.hpp>
#include <opencv2/video/tracking.hpp>

#include <optional>

// The other way of following a box that OpenCV's video module offers in
// Debian's packages: its MIL tracker, which learns the object's look on the
// first frame and searches for it on every later one. Its box keeps its size.
// Kept beside the optical flow of FrameCarry so that the two are measured on
// the same clips (the carrying test and bench/carry); the program carries with
// the flow (see the README, "Carrying annotations").
class TrackerFollow {
public:
    TrackerFollow(const cv::Mat& frame, const BoundingBox& box);

    // The box on the next frame of the sequence; std::nullopt when the tracker lost it.
    [[nodiscard]] std::optional<BoundingBox> follow(const cv::Mat& frame);

private:
    cv::Ptr<cv::Tracker> tracker_;
};
