#pragma once

#include "annotation/OutlineEditing.h"
#include "editor/EditModeHandler.h"

#include <optional>
#include <vector>

// What the outline modes (Vertex, Polygon, Brush, Eraser) share: they work on
// the selected annotation's outline (the selection stays put while the mode
// lasts, and follows the box as the outline changes it), take the mouse
// themselves, hold nothing with the drag keys and leave the number keys
// alone. Every change of an outline goes through setTargetContours: the box
// is fitted to the outline as Q fits it, keypoints and classes stay, the
// decoder's mask goes (it no longer matches), and the outline is remembered
// as made by hand.
class OutlineModeHandler : public EditModeHandler {
public:
    using EditModeHandler::EditModeHandler;

    bool numberKey(int digit, const BoundingBox& box, Qt::KeyboardModifiers modifiers) override;
    bool deleteKey() override { return false; }
    [[nodiscard]] bool edgeKeysHold() const override { return false; }
    [[nodiscard]] bool canHold() const override { return false; }
    [[nodiscard]] bool takesMouse() const override { return true; }
    std::optional<EditSnapshot> leave() override;

protected:
    // The annotation the mode works on, or nullptr.
    [[nodiscard]] const Annotation* target() const;
    // Gives the target these contours and the box fitted to them (the box
    // stays when there are none). False when there is no target, or when the
    // new box would make it equal to another annotation (nothing changes then).
    bool setTargetContours(std::vector<Contour> contours);
    // Screen pixels per relative unit at the current zoom.
    [[nodiscard]] ScreenScale screenScale() const;
    // A displayed-image pixel as a relative point.
    [[nodiscard]] ContourPoint relativePoint(const QPoint& pos) const;
    // The state before the press being followed, recorded as one undo step
    // when it ends (nothing when nothing changed).
    void beginStep();
    void endStep();

private:
    std::optional<EditSnapshot> stepBefore_;
};
