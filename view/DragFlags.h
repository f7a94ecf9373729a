#pragma once

// The drag keys held while a box is edited: W pulls the top edge, A the left,
// S the bottom, D the right, and E moves the whole box. The editor sets them
// from key presses, the box geometry reads which edges move, and the renderer
// highlights the edges they pull.
struct DragFlags {
    bool dragTop = false; // W
    bool dragLeft = false; // A
    bool dragBottom = false; // S
    bool dragRight = false; // D
    bool dragWhole = false; // E

    [[nodiscard]] bool anyDragKeyHeld() const { return dragTop || dragLeft || dragBottom || dragRight || dragWhole; }
    void releaseAllDragKeys() { *this = DragFlags {}; }

    // The edges shown highlighted: the pulled ones, or all four while E is held.
    [[nodiscard]] bool highlightsLeft() const { return dragLeft || dragWhole; }
    [[nodiscard]] bool highlightsRight() const { return dragRight || dragWhole; }
    [[nodiscard]] bool highlightsTop() const { return dragTop || dragWhole; }
    [[nodiscard]] bool highlightsBottom() const { return dragBottom || dragWhole; }

    friend bool operator==(const DragFlags& a, const DragFlags& b)
    {
        return a.dragTop == b.dragTop && a.dragLeft == b.dragLeft && a.dragBottom == b.dragBottom
            && a.dragRight == b.dragRight && a.dragWhole == b.dragWhole;
    }
    friend bool operator!=(const DragFlags& a, const DragFlags& b) { return !(a == b); }
};
