#pragma once

#include "annotation/Annotation.h"
#include "annotation/DetectorMeta.h"
#include "annotation/OutlineEditing.h"
#include "view/DragFlags.h"
#include "view/EditMode.h"

#include <optional>
#include <string>
#include <vector>

// What the outline modes show over the annotations besides the outline
// itself: the vertex under the pointer (Vertex mode), the polygon being drawn
// and the pointer it follows to (Polygon mode), the stroke being painted and
// the brush at the pointer (Brush and Eraser mode).
struct OutlineOverlay {
    std::optional<VertexRef> hoveredVertex;
    Contour polygon;
    std::optional<ContourPoint> pointer;
    Contour stroke;
    // The brush radius in relative units across the image.
    float brushRadius = 0.0f;
};

// What the annotation view draws from and the editor changes: the live
// annotations of the current image and the display and edit state around
// them. The view widget inherits it, so editing code can work on a ViewState&
// without a window.
struct ViewState {
    EditMode editMode = EditMode::Default;

    // The drag keys held (W, A, S, D, E); DragFlags says what they mean.
    DragFlags drag;

    // The live annotations of the current image.
    AnnotationList annotations;

    // Class definitions for keypoint skeletons and keypoint colours: merged in
    // from detector meta files and extended by every class name met while
    // drawing. They only grow.
    std::vector<ClassDefinition> classDefinitions;

    // Keypoint mode: the class whose keypoints are edited.
    std::string keypointClassName;

    // Keypoint mode: the key of the selected keypoint, or none. The keypoint
    // is the one with this key in the class entry named keypointClassName of
    // the first annotation whose box equals selectedRect (the only keypoints
    // Keypoint mode edits). A key rather than a pointer, because every change
    // of the live list moves its elements; findSelectedKeypoint() gives the
    // keypoint as it is now.
    std::optional<std::string> selectedKeypoint;

    // Box of the selected annotation; all zero means nothing is selected.
    BoundingBox selectedRect;

    // An annotation (or, in Keypoint mode, a keypoint) is held for editing by
    // a drag key. Outside Keypoint mode the held annotation lives in
    // heldAnnotation and not in the live list while editing is true.
    bool editing = false;
    Annotation heldAnnotation;

    // The outline modes' overlay.
    OutlineOverlay outline;

    // Point size of the legend font.
    int labelPointSize = 8;

    // Each annotation's class names written at its box with the model's
    // confidences ("car 0.62").
    bool confidenceLabels = false;
    // Model-made annotations below this confidence are not drawn and cannot
    // be selected (0: all are drawn); see annotation/ConfidenceFloor.
    float confidenceFloor = 0.0f;
};

// The annotation the user works on: the held annotation while editing, else
// the first live annotation whose box is selectedRect; nullptr when nothing is
// selected. The pointer is valid until the next change of the state. The
// second form answers the same for a remembered picture's parts.
[[nodiscard]] const Annotation* focusedAnnotation(const ViewState& state);
[[nodiscard]] const Annotation* focusedAnnotation(
    bool editing, const Annotation& heldAnnotation, const AnnotationList& annotations, const BoundingBox& selectedRect);

// The selected keypoint as it is in the live annotations now, or nullptr when
// none is selected or it is no longer there. The pointer is valid until the
// next change of state.annotations.
[[nodiscard]] const Keypoint* findSelectedKeypoint(const ViewState& state);

// The class definition named name, or nullptr.
[[nodiscard]] const ClassDefinition* findClassDefinition(
    const std::vector<ClassDefinition>& definitions, const std::string& name);
