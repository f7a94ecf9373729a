#pragma once

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

// Where an image lies in a model's input frame. A letterbox scales the image
// to fit with its aspect ratio kept and centres it, padding the rest; a
// stretch fills the whole frame. Either way a point of the input frame maps
// back to the image as (x - left) / content width, relative to the image.
struct InputFrame {
    cv::Size input; // the model's input size
    cv::Rect content; // where the image lies inside it
};

// The image scaled by min(input width / width, input height / height),
// each side rounded and at least 1 pixel, centred (the odd pixel of padding
// goes right and below).
[[nodiscard]] InputFrame letterboxFrame(cv::Size image, cv::Size input);

// The whole input frame holds the image.
[[nodiscard]] InputFrame stretchFrame(cv::Size input);

// The 8-bit image (not changed) drawn into its frame: resized bilinearly,
// the padding grey 114.
[[nodiscard]] cv::Mat drawIntoFrame(const cv::Mat& image, const InputFrame& frame);

// An x or y of the input frame relative to the image, and a width or height.
[[nodiscard]] inline float relativeX(const InputFrame& f, float x)
{
    return (x - static_cast<float>(f.content.x)) / static_cast<float>(f.content.width);
}
[[nodiscard]] inline float relativeY(const InputFrame& f, float y)
{
    return (y - static_cast<float>(f.content.y)) / static_cast<float>(f.content.height);
}
[[nodiscard]] inline float relativeWidth(const InputFrame& f, float w)
{
    return w / static_cast<float>(f.content.width);
}
[[nodiscard]] inline float relativeHeight(const InputFrame& f, float h)
{
    return h / static_cast<float>(f.content.height);
}
