#pragma once

// What the view is being edited for: boxes and classes, the keypoints of one
// annotation, the segmentation of one annotation with guide points, or the
// outline of one annotation by hand: its vertices, a polygon being drawn, the
// brush or the eraser on its region.
enum class EditMode { Default, Keypoint, Segmentation, Vertex, Polygon, Brush, Eraser };

// The modes that edit an outline by hand.
[[nodiscard]] constexpr bool isOutlineMode(EditMode mode)
{
    return mode == EditMode::Vertex || mode == EditMode::Polygon || mode == EditMode::Brush || mode == EditMode::Eraser;
}
