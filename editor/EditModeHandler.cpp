/*
 * Supplies the box rules that Default and Segmentation mode share. Each handler holds references
 * to the editor parts, and pointer positions are turned into relative image units using the host's
 * displayed image size.
 */
#include "editor/EditModeHandler.h"

#include "editor/AnnotationEditor.h"
#include "editor/BoxEditing.h"
#include "editor/CursorControl.h"
#include "editor/EditorHost.h"
#include "editor/EditorState.h"
#include "view/ViewGeometry.h"
#include "view/ViewState.h"

EditModeHandler::EditModeHandler(AnnotationEditor& editor, const EditorParts& parts)
    : editor_(editor)
    , view_(parts.view)
    , state_(parts.state)
    , names_(parts.names)
    , host_(parts.host)
{
}

QPointF EditModeHandler::mouseRelative() const
{
    const DisplayedImage shown = host_.displayedImage();
    const cv::Point2f point = displayedToRelative(state_.mousePos, shown.displayedCols, shown.displayedRows);
    return { point.x, point.y };
}

QPointF EditModeHandler::cursorTravel()
{
    CursorControl& cursor = cursorControl();
    const QPoint now = cursor.pos();
    // The cursor goes back to its anchor, so each call returns only the travel since the previous
    // one, scaled by mouseSpeedFactor.
    cursor.setPos(state_.cursorAnchor);
    const DisplayedImage shown = host_.displayedImage();
    return travelToRelative(
        now - state_.cursorAnchor, state_.mouseSpeedFactor, shown.displayedCols, shown.displayedRows);
}

void EditModeHandler::hover()
{
    view_.selectedRect = editor_.selectAtMouse();
}

void EditModeHandler::dragStep()
{
    const QPointF g = cursorTravel();
    editHeldAnnotation(
        view_.heldAnnotation, view_.selectedRect, view_.drag, static_cast<float>(g.x()), static_cast<float>(g.y()));
}

bool EditModeHandler::deleteKey()
{
    editor_.deleteSelected();
    // The selection is taken again under the mouse, since the deleted annotation may have been the
    // selected one.
    view_.selectedRect = editor_.selectAtMouse();
    return true;
}

QPointF EditModeHandler::releasePoint() const
{
    return { view_.selectedRect.x_c, view_.selectedRect.y_c };
}

AnnotationList EditModeHandler::imageAnnotations() const
{
    AnnotationList annotations = view_.annotations;
    // insert fails when an equal annotation is already in the set; heldBefore then goes in
    // instead, so the held annotation is still saved.
    if (view_.editing && holdsAnnotation() && !annotations.insert(view_.heldAnnotation).second)
        annotations.insert(state_.heldBefore);
    return annotations;
}
