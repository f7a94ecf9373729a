#pragma once

#include "annotation/Annotation.h"
#include "editor/HandOutlines.h"
#include "editor/UndoHistory.h"

#include <QPoint>
#include <QString>

#include <optional>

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
    // The held annotation as it was when its drag cycle began: it goes back
    // there when releasing it would make it equal to another annotation.
    Annotation heldBefore;
    // The state before the running drag cycle (or before its last drop): the
    // undo step recorded when the cycle ends.
    std::optional<EditSnapshot> cycleStart;
    // Undo and redo of every image opened, by image path.
    UndoHistories histories;
    // Undo and redo of the guide edits while Segmentation mode lasts (the
    // whole segmentation is one step of the image's history when the mode
    // is left).
    UndoHistory segmentationHistory;
    // A drawn box whose outline is still to come: the outline, when it lands
    // before any other step, belongs to the step that drew the box.
    struct ContinuedStep {
        QString imagePath;
        BoundingBox box;
        quint64 revision = 0;
    };
    std::optional<ContinuedStep> continuedStep;
    // A left press on the image that becomes a click when released where it
    // was, or a box drawn corner to corner once the mouse travels further:
    // where it was pressed, whether a box is being drawn, the box shown
    // meanwhile (in the live list, when it could be inserted) and the state
    // before the press for undo.
    std::optional<QPoint> pressAt;
    bool drawingBox = false;
    std::optional<BoundingBox> drawnBox;
    std::optional<EditSnapshot> pressBefore;
    // The outlines made or changed by hand in the outline modes, per image.
    HandOutlines handOutlines;
    // The brush's (and the eraser's) radius in image pixels.
    float brushRadius = 8.0f;
    // The last simplification (O): the annotation's box after it and the
    // tolerance used, so that O again on the same outline simplifies further.
    struct SimplifyStep {
        BoundingBox box;
        double tolerance = 0.0;
    };
    std::optional<SimplifyStep> lastSimplify;
};
