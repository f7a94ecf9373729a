#pragma once

#include "editor/OutlineModeHandler.h"

// Polygon mode (P; Shift+P adds a contour to the selected annotation): a left
// click places a vertex; Enter, or a click on the first vertex, closes the
// polygon; Backspace removes the last vertex; Esc cancels and leaves. A closed
// polygon becomes a new annotation with the class of key 1 and the box fitted
// to it, or with Shift+P a further contour of the selected annotation, whose
// box then fits all its contours. Closing is one undo step. A polygon of fewer
// than three vertices, or one that crosses itself, is not closed: the status
// bar says why and the vertices stay for mending.
class PolygonModeHandler final : public OutlineModeHandler {
public:
    using OutlineModeHandler::OutlineModeHandler;

    // How near the first vertex, in screen pixels, a click closes the polygon.
    static constexpr double closeTolerance = 8.0;

    void enter(bool addContour) override;
    void hover() override;
    void mousePress(Qt::MouseButton button, const QPoint& pos, Qt::KeyboardModifiers modifiers) override;
    bool confirmKey() override;
    bool backspaceKey() override;
    std::optional<EditSnapshot> leave() override;

    [[nodiscard]] bool addsContour() const { return addContour_; }

private:
    // Closes the polygon as described above; false when it stays open.
    bool close();

    bool addContour_ = false;
};
