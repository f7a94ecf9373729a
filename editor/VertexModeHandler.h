#pragma once

#include "editor/OutlineModeHandler.h"

// Vertex mode (V, Esc leaves): the vertices of the selected annotation's
// outline as handles (thinned when there are many). A left drag on a handle
// moves that vertex, Shift with a left press on an edge inserts a vertex there
// (and drags it), a left drag inside the outline moves the whole outline;
// Delete or a right click on a handle deletes that vertex. Every drag, insert
// and deletion is one undo step. A change that would make a contour cross
// itself is refused with a note in the status bar: the vertex goes back.
class VertexModeHandler final : public OutlineModeHandler {
public:
    using OutlineModeHandler::OutlineModeHandler;

    // How near the pointer must be, in screen pixels, to take a handle or an edge.
    static constexpr double vertexTolerance = 8.0;
    static constexpr double edgeTolerance = 6.0;

    void hover() override;
    bool deleteKey() override;
    void mousePress(Qt::MouseButton button, const QPoint& pos, Qt::KeyboardModifiers modifiers) override;
    void mouseRelease(Qt::MouseButton button) override;
    [[nodiscard]] bool pointerHeld() const override { return pressed_; }
    void pointerDrag() override;
    std::optional<EditSnapshot> leave() override;

private:
    // Deletes the vertex, unless the contour would be left with fewer than
    // three vertices or would cross itself (the status bar says which).
    bool deleteAt(VertexRef vertex);

    bool pressed_ = false;
    // The vertex being dragged, or the whole outline moved (none).
    std::optional<VertexRef> dragged_;
    ContourPoint pressPoint_;
    // The outline when the press began (before an insertion), and the one
    // the drag starts from (after it).
    std::vector<Contour> beforePress_;
    std::vector<Contour> dragFrom_;
};
