#pragma once

#include "editor/EditModeHandler.h"

// Keypoint mode: the keypoints of one class entry of the selected annotation.
// The mouse selects the nearest keypoint, a number key places the keypoint
// bound to it at the mouse, E moves the selected keypoint with the cursor
// travel (W, A, S, D only set their flags), Delete removes it and C binds
// key 1 to it.
class KeypointModeHandler final : public EditModeHandler {
public:
    using EditModeHandler::EditModeHandler;

    void hover() override;
    void dragStep() override;
    bool numberKey(int digit, const BoundingBox& box, Qt::KeyboardModifiers modifiers) override;
    bool deleteKey() override;
    bool bindSelectedToKey1() override;
    [[nodiscard]] bool edgeKeysHold() const override { return false; }
    [[nodiscard]] bool canHold() const override;
    [[nodiscard]] bool holdsAnnotation() const override { return false; }
    [[nodiscard]] QPointF releasePoint() const override;

    // The keypoint bound to the number key, placed (or moved) at the mouse
    // on the annotation with this box.
    void setKeypoint(int digit, const BoundingBox& box);
};
