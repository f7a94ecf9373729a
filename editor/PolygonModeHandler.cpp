/*
 * Builds a polygon vertex by vertex in the overlay, with each vertex clamped to the image. On
 * closing, the polygon becomes either a new annotation or a further contour of the target.
 * addContour_ chooses between the two; it is set on enter and cleared on leave. close checks the
 * shape first and leaves the vertices in place when it refuses.
 */
#include "editor/PolygonModeHandler.h"

#include "annotation/Outlines.h"
#include "editor/ClassList.h"
#include "editor/EditorHost.h"
#include "editor/EditorState.h"
#include "view/ViewState.h"

void PolygonModeHandler::enter(bool addContour)
{
    addContour_ = addContour;
    view_.outline.polygon.clear();
}

void PolygonModeHandler::hover()
{
    view_.outline.pointer = clampedToImage(relativePoint(state_.mousePos));
}

void PolygonModeHandler::mousePress(Qt::MouseButton button, const QPoint& pos, Qt::KeyboardModifiers /*modifiers*/)
{
    if (button != Qt::LeftButton)
        return;
    const ContourPoint point = clampedToImage(relativePoint(pos));
    Contour& polygon = view_.outline.polygon;
    // With three or more vertices, a click within closeTolerance screen pixels of the first vertex
    // closes the polygon and the clicked point is not added. Wrapping close in beginStep and
    // endStep makes the closing one undo step.
    if (polygon.size() >= 3 && nearestVertex({ Contour { polygon.front() } }, point, screenScale(), closeTolerance)) {
        beginStep();
        close();
        endStep();
        return;
    }
    polygon.push_back(point);
}

bool PolygonModeHandler::confirmKey()
{
    close();
    return true;
}

bool PolygonModeHandler::backspaceKey()
{
    if (!view_.outline.polygon.empty())
        view_.outline.polygon.pop_back();
    return true;
}

bool PolygonModeHandler::close()
{
    // This is a copy, so the overlay keeps its vertices when closing fails.
    Contour polygon = view_.outline.polygon;
    switch (checkPolygonClosing(polygon)) {
    case PolygonClosing::TooFewVertices:
        host_.showStatusMessage("A polygon needs at least three vertices.");
        return false;
    case PolygonClosing::CrossesItself:
        host_.showStatusMessage("The polygon crosses itself and was not closed: Backspace removes the last vertex.");
        return false;
    case PolygonClosing::Closed:
        break;
    }
    if (addContour_) {
        const Annotation* annotation = target();
        if (!annotation) {
            host_.showStatusMessage("The annotation to add the contour to is gone: Esc, select one and Shift+P.");
            return false;
        }
        // The polygon is appended to the existing contours, and setTargetContours refits the box
        // over all of them.
        std::vector<Contour> contours = annotation->contours;
        contours.push_back(std::move(polygon));
        if (!setTargetContours(std::move(contours))) {
            host_.showStatusMessage("The contour was not added: the annotation's new box would equal another's.");
            return false;
        }
    } else {
        Annotation annotation;
        annotation.contours = { std::move(polygon) };
        annotation.rect = contoursBoundingBox(annotation.contours);
        // When key 1 has no class name, the new annotation gets no class.
        const QString className = names_.className(1);
        if (!className.isEmpty())
            annotation.classes.insert(ClassEntry { className.toStdString(), 0.0f, {} });
        // The set refuses an annotation whose box equals one already there, and the polygon then
        // stays open.
        if (!view_.annotations.insert(annotation).second) {
            host_.showStatusMessage("The polygon was not added: an annotation with the same box is already there.");
            return false;
        }
        // Selecting the new box makes the new annotation the target of the next outline edit.
        view_.selectedRect = annotation.rect;
        state_.handOutlines.mark(state_.histories.currentImage(), annotation.contours);
    }
    view_.outline.polygon.clear();
    return true;
}

std::optional<EditSnapshot> PolygonModeHandler::leave()
{
    addContour_ = false;
    return OutlineModeHandler::leave();
}
