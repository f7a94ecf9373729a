#pragma once

#include "view/ViewGeometry.h"
#include "view/ViewState.h"

#include <opencv2/core.hpp>

// What the outline modes draw over the annotations (drawn as in Default
// mode): the vertex handles of the selected annotation's outline, thinned
// when there are many (handleStride), with the one under the pointer
// highlighted (Vertex mode); the polygon being drawn with a line to the
// pointer and its first vertex marked (Polygon mode); the stroke being
// painted and the brush's circle at the pointer (Brush, Eraser).
void drawOutlineOverlay(cv::Mat& picture, const ViewState& state, const PictureMapping& mapping = {});

// Half the side of a vertex handle in screen pixels.
inline constexpr int kHandleHalfSide = 3;
