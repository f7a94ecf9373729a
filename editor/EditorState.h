#pragma once

#include "annotation/Annotation.h"

#include <QPoint>

// The editing state the panel keeps beside the view's own state.
struct EditorState {
    // Last mouse position over the view, in displayed-image pixels.
    QPoint mousePos;
    // Global screen position the cursor is parked at while a drag key holds an annotation.
    QPoint cursorAnchor;
    // Screen travel to box or keypoint travel ("AnnotationMouseSpeedFactor").
    float mouseSpeedFactor = 0.2f;
    // Segmentation mode: the box of the annotation being segmented, and all
    // annotations of the image while the mode lasts.
    BoundingBox segmentedRect;
    AnnotationList segmentationBackup;
};
