/*
 * Gives the outline modes their shared groundwork: it finds the selected annotation by its box,
 * replaces that annotation's contours, maps screen points to relative ones and turns one press
 * into one undo step. beginStep snapshots the editor and endStep passes that snapshot to the
 * editor's history, so the two calls come in pairs around a change. leave closes any open step
 * before it clears the overlay.
 */
#include "editor/OutlineModeHandler.h"

#include "annotation/Outlines.h"
#include "editor/AnnotationEditor.h"
#include "editor/EditorHost.h"
#include "editor/EditorState.h"
#include "view/ViewGeometry.h"
#include "view/ViewState.h"

bool OutlineModeHandler::numberKey(int /*digit*/, const BoundingBox& /*box*/, Qt::KeyboardModifiers /*modifiers*/)
{
    return false;
}

std::optional<EditSnapshot> OutlineModeHandler::leave()
{
    endStep();
    // The overlay is emptied, but the brush radius carries over, so the brush keeps its size when
    // a paint mode is entered again.
    view_.outline = OutlineOverlay { {}, {}, {}, {}, view_.outline.brushRadius };
    return std::nullopt;
}

const Annotation* OutlineModeHandler::target() const
{
    const auto found = findByBox(view_.annotations, view_.selectedRect);
    return found == view_.annotations.end() ? nullptr : &*found;
}

bool OutlineModeHandler::setTargetContours(std::vector<Contour> contours)
{
    const auto found = findByBox(view_.annotations, view_.selectedRect);
    if (found == view_.annotations.end())
        return false;
    const BoundingBox fitted = contoursBoundingBox(contours);
    // An empty fitted box means there were no contours to fit, so the annotation keeps the box it
    // already had.
    const BoundingBox box = fitted == BoundingBox {} ? found->rect : fitted;
    const auto [position, changed] = view_.annotations.modify(found, [&](Annotation& annotation) {
        annotation.contours = std::move(contours);
        annotation.mask = cv::Mat();
        annotation.rect = box;
    });
    if (!changed)
        return false;
    // The selection is held as a box, so it has to follow the new box or the next lookup of the
    // target would fail.
    view_.selectedRect = position->rect;
    state_.handOutlines.mark(state_.histories.currentImage(), position->contours);
    return true;
}

ScreenScale OutlineModeHandler::screenScale() const
{
    const DisplayedImage shown = host_.displayedImage();
    return { static_cast<double>(shown.displayedCols), static_cast<double>(shown.displayedRows) };
}

ContourPoint OutlineModeHandler::relativePoint(const QPoint& pos) const
{
    const DisplayedImage shown = host_.displayedImage();
    const cv::Point2f point = displayedToRelative(pos, shown.displayedCols, shown.displayedRows);
    return { point.x, point.y };
}

void OutlineModeHandler::beginStep()
{
    stepBefore_ = editor_.snapshot();
}

void OutlineModeHandler::endStep()
{
    if (!stepBefore_)
        return;
    // The snapshot is taken out and the member cleared before recording, so an endStep without a
    // matching beginStep records nothing.
    const EditSnapshot before = std::move(*stepBefore_);
    stepBefore_.reset();
    editor_.recordStep(before);
}
