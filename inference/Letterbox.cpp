/*
 * Places an image inside a model's input frame: letterboxFrame works out the scaled, centred
 * content rectangle, and drawIntoFrame renders the image into it, padding the rest grey.
 */
#include "inference/Letterbox.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

InputFrame letterboxFrame(cv::Size image, cv::Size input)
{
    InputFrame frame { input, { 0, 0, input.width, input.height } };
    // An empty image keeps the whole frame as content, so no scale is computed from a zero side.
    if (image.width <= 0 || image.height <= 0)
        return frame;
    // For a 1280x720 image into 640x640, scale = min(0.5, 0.889) = 0.5, giving content 640x360 at
    // (0, 140).
    const double scale
        = std::min(static_cast<double>(input.width) / image.width, static_cast<double>(input.height) / image.height);
    const int width = std::clamp(static_cast<int>(std::lround(image.width * scale)), 1, input.width);
    const int height = std::clamp(static_cast<int>(std::lround(image.height * scale)), 1, input.height);
    frame.content = { (input.width - width) / 2, (input.height - height) / 2, width, height };
    return frame;
}

InputFrame stretchFrame(cv::Size input)
{
    return { input, { 0, 0, input.width, input.height } };
}

cv::Mat drawIntoFrame(const cv::Mat& image, const InputFrame& frame)
{
    // Content covering the whole frame needs no padding, only a copy or a resize.
    if (frame.content == cv::Rect(cv::Point(), frame.input)) {
        if (image.size() == frame.input)
            return image.clone();
        cv::Mat resized;
        cv::resize(image, resized, frame.input, 0, 0, cv::INTER_LINEAR);
        return resized;
    }
    cv::Mat canvas(frame.input, image.type(), cv::Scalar::all(114));
    cv::Mat inside = canvas(frame.content);
    // The view already has the target size and type, so both paths write into the canvas itself.
    if (image.size() == frame.content.size())
        image.copyTo(inside);
    else
        cv::resize(image, inside, frame.content.size(), 0, 0, cv::INTER_LINEAR);
    return canvas;
}
