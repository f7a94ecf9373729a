/*
 * Handles vertex-mode input on the target annotation's contours. Each edit works on a copy of the
 * contours and passes the result to setTargetContours. A press saves beforePress_ and dragFrom_;
 * pointerDrag rebuilds the outline from dragFrom_ on each move; mouseRelease restores beforePress_
 * when the dragged vertex would make the contour cross itself. beginStep and endStep enclose each
 * press-to-release span and each right-click deletion.
 */
#include "editor/VertexModeHandler.h"

#include "editor/EditorHost.h"
#include "editor/EditorState.h"
#include "view/ViewState.h"

void VertexModeHandler::hover()
{
    const ContourPoint pointer = relativePoint(state_.mousePos);
    view_.outline.pointer = pointer;
    const Annotation* annotation = target();
    // With no target, the hovered handle is cleared.
    view_.outline.hoveredVertex
        = annotation ? nearestVertex(annotation->contours, pointer, screenScale(), vertexTolerance) : std::nullopt;
}

bool VertexModeHandler::deleteAt(VertexRef vertex)
{
    const Annotation* annotation = target();
    if (!annotation)
        return false;
    // Deletion works on a copy, so a refused deletion leaves the annotation unchanged.
    std::vector<Contour> contours = annotation->contours;
    const VertexDeletion deletion = deleteVertex(contours, vertex);
    if (deletion == VertexDeletion::TooFewVertices) {
        host_.showStatusMessage("A contour keeps at least three vertices.");
        return false;
    }
    if (deletion != VertexDeletion::Deleted)
        return false;
    const Contour& contour = contours[static_cast<std::size_t>(vertex.contour)];
    // This finds the vertex before the deleted one, wrapping round. Deleting index 0 from 5
    // vertices leaves 4, and (0+4-1)%4 gives 3, the old last vertex, whose new edge is the one
    // checked.
    const int before = (vertex.index + static_cast<int>(contour.size()) - 1) % static_cast<int>(contour.size());
    if (crossesAtVertex(contour, before)) {
        host_.showStatusMessage("The vertex was not deleted: the outline would cross itself.");
        return false;
    }
    // The hovered index may now point at a different vertex, so it is cleared.
    view_.outline.hoveredVertex.reset();
    return setTargetContours(std::move(contours));
}

bool VertexModeHandler::deleteKey()
{
    // No deletion is allowed while a drag is held.
    if (pressed_ || !view_.outline.hoveredVertex)
        return false;
    return deleteAt(*view_.outline.hoveredVertex);
}

void VertexModeHandler::mousePress(Qt::MouseButton button, const QPoint& pos, Qt::KeyboardModifiers modifiers)
{
    const Annotation* annotation = target();
    if (pressed_ || !annotation)
        return;
    const ContourPoint point = relativePoint(pos);
    const ScreenScale scale = screenScale();
    const std::optional<VertexRef> vertex = nearestVertex(annotation->contours, point, scale, vertexTolerance);
    if (button == Qt::RightButton) {
        if (vertex) {
            beginStep();
            // The result is ignored; the step ends whether or not the vertex was deleted.
            deleteAt(*vertex);
            endStep();
        }
        return;
    }
    if (button != Qt::LeftButton)
        return;
    std::vector<Contour> contours = annotation->contours;
    // This is taken before any insertion, so a refused drag also removes the inserted vertex.
    beforePress_ = contours;
    dragged_.reset();
    if (vertex) {
        dragged_ = vertex;
    } else if (modifiers & Qt::ShiftModifier) {
        const std::optional<EdgeHit> edge = nearestEdge(contours, point, scale, edgeTolerance);
        // A Shift press away from every edge does nothing and begins no step.
        if (!edge)
            return;
        dragged_ = insertVertex(contours, *edge);
    } else if (!insideOutline(contours, point)) {
        return;
    }
    beginStep();
    pressed_ = true;
    pressPoint_ = point;
    dragFrom_ = contours;
    // Only an insertion changes contours here, so only then is the target updated at press time.
    if (contours != annotation->contours)
        setTargetContours(std::move(contours));
    view_.outline.hoveredVertex = dragged_;
}

void VertexModeHandler::pointerDrag()
{
    const ContourPoint point = relativePoint(state_.mousePos);
    view_.outline.pointer = point;
    // Each move starts again from the outline at press time, so the offsets do not add up from one
    // move to the next.
    std::vector<Contour> contours = dragFrom_;
    // The vertex keeps its offset from the pointer: grabbed a few pixels
    // off, it does not jump under the pointer.
    const float dx = point.x - pressPoint_.x;
    const float dy = point.y - pressPoint_.y;
    if (dragged_) {
        const ContourPoint from
            = dragFrom_[static_cast<std::size_t>(dragged_->contour)][static_cast<std::size_t>(dragged_->index)];
        moveVertex(contours, *dragged_, { from.x + dx, from.y + dy });
    } else {
        // When the whole outline is moved, release does not check it for crossing.
        moveOutline(contours, dx, dy);
    }
    setTargetContours(std::move(contours));
}

void VertexModeHandler::mouseRelease(Qt::MouseButton button)
{
    if (!pressed_ || button != Qt::LeftButton)
        return;
    pressed_ = false;
    const Annotation* annotation = target();
    // The contour index is checked against the current contours before they are indexed.
    if (dragged_ && annotation && dragged_->contour < static_cast<int>(annotation->contours.size())
        && crossesAtVertex(annotation->contours[static_cast<std::size_t>(dragged_->contour)], dragged_->index)) {
        setTargetContours(beforePress_);
        host_.showStatusMessage("The vertex went back: there the outline would cross itself.");
    }
    dragged_.reset();
    dragFrom_.clear();
    beforePress_.clear();
    // The step begun at press is closed here, even when the vertex went back.
    endStep();
}

std::optional<EditSnapshot> VertexModeHandler::leave()
{
    // An open drag is finished first, so its step is closed and any crossing is undone before the
    // base class leaves.
    if (pressed_)
        mouseRelease(Qt::LeftButton);
    return OutlineModeHandler::leave();
}
