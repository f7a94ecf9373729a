#pragma once

#include "editor/EditModeHandler.h"

// Segmentation mode: guide points for the segmentation of one annotation.
// Key 1 places an object point at the mouse, 2 a background point, 3 deletes
// the selected guide; every change of the guides, a deletion and the end of a
// drag cycle run the decoder again. Esc folds the outline back into the
// image's annotations as one undo step.
class SegmentationModeHandler final : public EditModeHandler {
public:
    using EditModeHandler::EditModeHandler;

    bool numberKey(int digit, const BoundingBox& box, Qt::KeyboardModifiers modifiers) override;
    bool deleteKey() override;
    void afterRelease() override;
    [[nodiscard]] bool skipsSegmentationCarriers() const override { return true; }
    // The set-aside annotations with the current result folded in, never the guides.
    [[nodiscard]] AnnotationList imageAnnotations() const override;
    std::optional<EditSnapshot> leave() override;
};
