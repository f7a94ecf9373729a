#pragma once

#include <Qt>

// The keys of reviewing a folder: they act over the image view and over the
// image list, whatever the edit mode, and never on auto-repeat.
enum class ReviewKeyAction {
    None,
    MarkReviewedAndNext, // R
    NextNotReviewed, // ]
    PreviousNotReviewed, // [
    ToggleConfidenceLabels, // L
    RemoveBelowFloor, // Ctrl+Shift+Del
};

[[nodiscard]] ReviewKeyAction reviewKeyAction(int key, Qt::KeyboardModifiers modifiers);
