#include "editor/ReviewKeys.h"

ReviewKeyAction reviewKeyAction(int key, Qt::KeyboardModifiers modifiers)
{
    // The keypad flag says only where the key is.
    modifiers &= ~Qt::KeypadModifier;
    const bool ctrlOrAlt = modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    switch (key) {
    case Qt::Key_R:
        return modifiers == Qt::NoModifier ? ReviewKeyAction::MarkReviewedAndNext : ReviewKeyAction::None;
    case Qt::Key_L:
        return modifiers == Qt::NoModifier ? ReviewKeyAction::ToggleConfidenceLabels : ReviewKeyAction::None;
    // Brackets need Shift or AltGr on some keyboards: only Ctrl, Alt and
    // Meta make them another key.
    case Qt::Key_BracketRight:
        return ctrlOrAlt ? ReviewKeyAction::None : ReviewKeyAction::NextNotReviewed;
    case Qt::Key_BracketLeft:
        return ctrlOrAlt ? ReviewKeyAction::None : ReviewKeyAction::PreviousNotReviewed;
    case Qt::Key_Delete:
        return modifiers == (Qt::ControlModifier | Qt::ShiftModifier) ? ReviewKeyAction::RemoveBelowFloor
                                                                      : ReviewKeyAction::None;
    default:
        return ReviewKeyAction::None;
    }
}
