#pragma once

#include <QColor>

#include <opencv2/core.hpp>

#include <string>

// Colours of the annotation view and the class list. A colour is a cv::Scalar
// whose first three values are red, green and blue on a 0..255 scale; they may
// be fractional (OpenCV's drawing rounds them to the nearest integer).

// The colour of a class, chosen from the first byte of its name so that the
// same name always gets the same colour, at the given HSV saturation (value 1),
// with red and green brightened by half the blue. A name starting with a
// non-ASCII byte gets its hue wrapped into 0..360 degrees like any other.
[[nodiscard]] cv::Scalar classColour(const std::string& name, double saturation);

// The colour of the keypoint at position index of its class's keypoint list.
[[nodiscard]] cv::Scalar keypointColour(int index);

// The colour with each component truncated to an integer, as the class list
// shows it.
[[nodiscard]] QColor toQColor(const cv::Scalar& colour);

// Fixed colours of the view, in RGB order.
namespace ViewColours {
inline const cv::Scalar selectionMain { 255, 0, 0 };
inline const cv::Scalar selectionOutline { 255, 127, 127 };
inline const cv::Scalar keypointSelectionMain { 0, 200, 0 };
inline const cv::Scalar keypointSelectionOutline { 100, 200, 100 };
inline const cv::Scalar white { 255, 255, 255 };
// The outline modes: vertex handles (the one under the pointer stands out),
// the polygon being drawn, and the brush and eraser with their stroke.
inline const cv::Scalar vertexHandle { 255, 255, 255 };
inline const cv::Scalar vertexHovered { 255, 220, 0 };
inline const cv::Scalar polygonDrawn { 0, 230, 255 };
inline const cv::Scalar brushStroke { 60, 220, 60 };
inline const cv::Scalar eraserStroke { 240, 60, 60 };
inline const cv::Scalar black { 0, 0, 0 };
} // namespace ViewColours
