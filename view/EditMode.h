#pragma once

// What the view is being edited for: boxes and classes, the keypoints of one
// annotation, or the segmentation of one annotation with guide points.
enum class EditMode { Default, Keypoint, Segmentation };
