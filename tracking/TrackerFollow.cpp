/*
 * Wraps OpenCV's MIL tracker: construction seeds it with a frame and the box in pixels, and each
 * follow call feeds it the next frame.
 */
#include "tracking/TrackerFollow.h"

TrackerFollow::TrackerFollow(const cv::Mat& frame, const BoundingBox& box)
    : tracker_(cv::TrackerMIL::create())
{
    tracker_->init(frame, toPixelRect(box, frame.cols, frame.rows));
}

std::optional<BoundingBox> TrackerFollow::follow(const cv::Mat& frame)
{
    cv::Rect found;
    if (!tracker_->update(frame, found))
        return std::nullopt;
    const float width = static_cast<float>(frame.cols);
    const float height = static_cast<float>(frame.rows);
    // Converts the pixel rect back to a relative centre and size. Example: x 100 and width 50 on
    // 1000 columns give x_c 0.125 and width 0.05.
    return BoundingBox { (static_cast<float>(found.x) + static_cast<float>(found.width) / 2.0f) / width,
        (static_cast<float>(found.y) + static_cast<float>(found.height) / 2.0f) / height,
        static_cast<float>(found.width) / width, static_cast<float>(found.height) / height };
}
