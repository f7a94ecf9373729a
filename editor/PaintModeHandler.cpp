/*
 * Runs a brush or eraser drag. A press opens an undo step and starts the overlay's stroke in
 * relative coordinates, and each drag adds the pointer when it has moved. The release converts the
 * path to image pixels, paints it into the target's region, stores the result through
 * setTargetContours and then closes the step. The radius is kept in image pixels in the shared
 * state, and showRadius shows it in the overlay relative to the image width.
 */
#include "editor/PaintModeHandler.h"

#include "editor/EditorHost.h"
#include "editor/EditorState.h"
#include "editor/OutlinePainting.h"
#include "view/ViewState.h"

#include <QString>

#include <algorithm>
#include <cmath>

PaintModeHandler::PaintModeHandler(AnnotationEditor& editor, const EditorParts& parts, bool erases)
    : OutlineModeHandler(editor, parts)
    , erases_(erases)
{
}

void PaintModeHandler::showRadius()
{
    const cv::Size image = host_.imageSize();
    // A 10-pixel brush on an image 400 pixels wide shows as 0.025; with no image the overlay
    // radius is 0.
    view_.outline.brushRadius = image.width > 0 ? state_.brushRadius / static_cast<float>(image.width) : 0.0f;
}

void PaintModeHandler::enter(bool /*addContour*/)
{
    showRadius();
    view_.outline.stroke.clear();
}

void PaintModeHandler::hover()
{
    view_.outline.pointer = relativePoint(state_.mousePos);
}

void PaintModeHandler::mousePress(Qt::MouseButton button, const QPoint& pos, Qt::KeyboardModifiers /*modifiers*/)
{
    // With no target nothing starts, so no undo step is opened.
    if (button != Qt::LeftButton || pressed_ || !target())
        return;
    beginStep();
    pressed_ = true;
    const ContourPoint point = relativePoint(pos);
    view_.outline.pointer = point;
    view_.outline.stroke = { point };
}

void PaintModeHandler::pointerDrag()
{
    const ContourPoint point = relativePoint(state_.mousePos);
    view_.outline.pointer = point;
    if (view_.outline.stroke.empty() || view_.outline.stroke.back() != point)
        view_.outline.stroke.push_back(point);
}

void PaintModeHandler::mouseRelease(Qt::MouseButton button)
{
    if (!pressed_ || button != Qt::LeftButton)
        return;
    pressed_ = false;
    // The stroke is moved out and then cleared, so the overlay stops drawing it whatever happens
    // next.
    const Contour path = std::move(view_.outline.stroke);
    view_.outline.stroke.clear();
    const Annotation* annotation = target();
    const cv::Size image = host_.imageSize();
    if (annotation && !image.empty() && !path.empty()) {
        BrushStroke stroke;
        stroke.radius = state_.brushRadius;
        stroke.erases = erases_;
        for (const ContourPoint& p : path)
            stroke.points.emplace_back(p.x * static_cast<float>(image.width), p.y * static_cast<float>(image.height));
        const bool hadOutline = !annotation->contours.empty();
        PaintedOutline painted = paintOutline(annotation->contours, stroke, image.width, image.height);
        if (painted.changed) {
            // This is checked before the contours are moved: an annotation that had no outline to
            // begin with never counts as erased whole.
            const bool erasedAll = hadOutline && painted.contours.empty();
            setTargetContours(std::move(painted.contours));
            if (erasedAll)
                host_.showStatusMessage("The whole region was erased: the annotation keeps its box without an "
                                        "outline (Delete removes the annotation).");
            else if (painted.notes.any())
                host_.showStatusMessage(QString::fromStdString("The painted outline: " + describe(painted.notes)));
        }
    }
    // The step is closed on every release that began one, even when the stroke changed nothing.
    endStep();
}

bool PaintModeHandler::modifiedWheel(double steps)
{
    // Whole pixels; a notch changes a small brush by at least one.
    float radius = static_cast<float>(std::round(state_.brushRadius * std::pow(wheelFactor, steps)));
    if (radius == state_.brushRadius && steps != 0.0)
        radius += steps > 0.0 ? 1.0f : -1.0f;
    state_.brushRadius = std::clamp(radius, minRadius, maxRadius);
    showRadius();
    return true;
}

std::optional<EditSnapshot> PaintModeHandler::leave()
{
    // A stroke in progress is finished first, so it is applied and recorded before the base class
    // clears the overlay.
    if (pressed_)
        mouseRelease(Qt::LeftButton);
    return OutlineModeHandler::leave();
}
