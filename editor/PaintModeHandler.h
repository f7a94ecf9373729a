#pragma once

#include "editor/OutlineModeHandler.h"

// Brush mode (B) and Eraser mode (X): a left drag paints the selected
// annotation's region, or erases from it, with a round brush; when the button
// is let go the outline is traced again from the painted region
// (editor/OutlinePainting), and the box fitted to it. One stroke is one undo
// step. Alt with the wheel changes the brush size. Erasing the whole region
// leaves the annotation with its box and no outline (Delete removes the
// annotation itself): a stroke never deletes an annotation with its classes
// and keypoints.
class PaintModeHandler final : public OutlineModeHandler {
public:
    PaintModeHandler(AnnotationEditor& editor, const EditorParts& parts, bool erases);

    // The brush radius's limits in image pixels and its change per wheel notch.
    static constexpr float minRadius = 1.0f;
    static constexpr float maxRadius = 500.0f;
    static constexpr double wheelFactor = 1.25;

    void enter(bool addContour) override;
    void hover() override;
    void mousePress(Qt::MouseButton button, const QPoint& pos, Qt::KeyboardModifiers modifiers) override;
    void mouseRelease(Qt::MouseButton button) override;
    [[nodiscard]] bool pointerHeld() const override { return pressed_; }
    void pointerDrag() override;
    bool modifiedWheel(double steps) override;
    std::optional<EditSnapshot> leave() override;

private:
    // The overlay's brush radius from the radius in image pixels.
    void showRadius();

    bool erases_;
    bool pressed_ = false;
};
