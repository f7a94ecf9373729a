/*
 * Turns key presses and mouse buttons into editor actions as plain values; only dragFlagForKey
 * hands back something to change, a pointer into the caller's flags. viewKeyRule tries fixed
 * groups in turn: zoom and pan keys, Ctrl+0, outline mode keys, digits, then a switch over the
 * rest, with Z and Y handed to windowKeyRule. A key no rule takes gives the default rule: None, no
 * repeat, no tail.
 */
#include "editor/KeyMap.h"

namespace {

bool shiftOrCtrl(Qt::KeyboardModifiers modifiers)
{
    // True with Shift, Ctrl or both; Alt and Meta do not count.
    return modifiers & (Qt::ShiftModifier | Qt::ControlModifier);
}

} // namespace

int digitOfKey(int key)
{
    // Relies on Qt's digit key codes being consecutive, so Key_7 gives 7. Key_0 gives 0, so it
    // never counts as a digit and Ctrl+0 is left to the zoom rule.
    return key >= Qt::Key_1 && key <= Qt::Key_9 ? key - Qt::Key_0 : 0;
}

namespace {

// The view's zoom and pan keys, taken only without Ctrl and Alt (Alt+F opens
// the File menu).
ViewKeyRule viewMoveRule(int key)
{
    switch (key) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        return { ViewKeyAction::ZoomIn, true, false };
    case Qt::Key_Minus:
        return { ViewKeyAction::ZoomOut, true, false };
    case Qt::Key_F:
        return { ViewKeyAction::FitView, false, false };
    case Qt::Key_Left:
        return { ViewKeyAction::PanLeft, true, false };
    case Qt::Key_Right:
        return { ViewKeyAction::PanRight, true, false };
    case Qt::Key_Up:
        return { ViewKeyAction::PanUp, true, false };
    case Qt::Key_Down:
        return { ViewKeyAction::PanDown, true, false };
    default:
        return {};
    }
}

// The keys of the outline modes, taken without Ctrl and Alt (Shift+P adds a
// contour; the editor reads the Shift).
ViewKeyRule outlineKeyRule(int key)
{
    switch (key) {
    case Qt::Key_V:
        return { ViewKeyAction::VertexMode, false, true };
    case Qt::Key_P:
        return { ViewKeyAction::PolygonMode, false, true };
    case Qt::Key_B:
        return { ViewKeyAction::BrushMode, false, true };
    case Qt::Key_X:
        return { ViewKeyAction::EraserMode, false, true };
    case Qt::Key_O:
        return { ViewKeyAction::SimplifyOutline, false, true };
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return { ViewKeyAction::Confirm, false, true };
    case Qt::Key_Backspace:
        return { ViewKeyAction::RemoveLast, true, true };
    default:
        return {};
    }
}

} // namespace

ViewKeyRule viewKeyRule(int key, Qt::KeyboardModifiers modifiers)
{
    // Computed once for N, S, D, W and A; Alt alone leaves it false, so Alt+S still drags the
    // bottom edge.
    const bool modified = shiftOrCtrl(modifiers);
    // Shift is allowed here, so Shift with these keys still zooms or pans. Ctrl+Plus or Alt+F skip
    // this and, taken by no later rule, give None.
    if (!(modifiers & (Qt::ControlModifier | Qt::AltModifier))) {
        if (const ViewKeyRule move = viewMoveRule(key); move.action != ViewKeyAction::None)
            return move;
    }
    if (key == Qt::Key_0 && (modifiers & Qt::ControlModifier))
        return { ViewKeyAction::ActualSize, false, false };
    if (!(modifiers & (Qt::ControlModifier | Qt::AltModifier))) {
        // The outline letters share no key with the switch below, so this order only decides that
        // Ctrl or Alt turn them off.
        if (const ViewKeyRule outline = outlineKeyRule(key); outline.action != ViewKeyAction::None)
            return outline;
    }
    // Any modifier passes: Ctrl+3 gives NumberKey, and so does Shift+3 where the platform still
    // reports the digit key.
    if (digitOfKey(key))
        return { ViewKeyAction::NumberKey, false, true };
    switch (key) {
    case Qt::Key_Tab:
        return { ViewKeyAction::RollKeysForward, true, false };
    case Qt::Key_Backtab:
        return { ViewKeyAction::RollKeysBack, true, false };
    case Qt::Key_Delete:
        return { ViewKeyAction::DeleteSelected, true, false };
    case Qt::Key_Q:
        return { ViewKeyAction::QuickSegment, true, false };
    case Qt::Key_PageUp:
        return { ViewKeyAction::PreviousImage, true, false };
    case Qt::Key_PageDown:
        return { ViewKeyAction::NextImage, true, false };
    case Qt::Key_Space:
        return { ViewKeyAction::EnterSegmentation, false, true };
    case Qt::Key_C:
        return { ViewKeyAction::BindSelectedToKey1, false, true };
    case Qt::Key_N:
        // Plain N only runs the tail; Alt+N does the same, since Alt does not count as modified.
        return { modified ? ViewKeyAction::NewClassEntry : ViewKeyAction::TailOnly, false, true };
    case Qt::Key_E:
        return { ViewKeyAction::DragWhole, false, true };
    case Qt::Key_I:
        // Ctrl or Alt break out to None; Shift alone turns giving an id into clearing it.
        if (!(modifiers & (Qt::ControlModifier | Qt::AltModifier)))
            return { modifiers & Qt::ShiftModifier ? ViewKeyAction::ClearTrackId : ViewKeyAction::GiveTrackId, false,
                true };
        break;
    case Qt::Key_Escape:
        return { ViewKeyAction::LeaveMode, false, true };
    case Qt::Key_S:
        return { modified ? ViewKeyAction::SaveAnnotations : ViewKeyAction::DragBottom, false, true };
    case Qt::Key_D:
        // D deletes with Shift or Ctrl; plain D pulls the right edge and, unlike
        // the other drag keys, keeps acting while the key repeats.
        if (modified)
            return { ViewKeyAction::DeleteSelected, true, false };
        return { ViewKeyAction::DragRight, true, true };
    case Qt::Key_W:
        // With Shift or Ctrl, W here and A below give None instead of a drag.
        if (!modified)
            return { ViewKeyAction::DragTop, false, true };
        break;
    case Qt::Key_A:
        if (!modified)
            return { ViewKeyAction::DragLeft, false, true };
        break;
    case Qt::Key_Z:
    case Qt::Key_Y:
        // Delegated so undo and redo follow the same rule as over the rest of the window; plain Z
        // or Y give None there.
        return windowKeyRule(key, modifiers);
    case Qt::Key_Period:
        // Shift+. is > on most layouts; where the platform reports the
        // period with Shift, it means the same.
        if (modifiers & Qt::ControlModifier)
            return { ViewKeyAction::CarryRange, false, false };
        return { modifiers & Qt::ShiftModifier ? ViewKeyAction::CarryAllForward : ViewKeyAction::CarrySelectedForward,
            false, false };
    case Qt::Key_Comma:
        return { modifiers & Qt::ShiftModifier ? ViewKeyAction::CarryAllBack : ViewKeyAction::CarrySelectedBack, false,
            false };
    case Qt::Key_Greater:
        return { ViewKeyAction::CarryAllForward, false, false };
    case Qt::Key_Less:
        return { ViewKeyAction::CarryAllBack, false, false };
    default:
        break;
    }
    return {};
}

ViewKeyRule windowKeyRule(int key, Qt::KeyboardModifiers modifiers)
{
    // Only Ctrl is read: Ctrl+Shift+S still saves, and PgUp and PgDown act under any modifiers.
    const bool control = modifiers & Qt::ControlModifier;
    switch (key) {
    case Qt::Key_PageUp:
        return { ViewKeyAction::PreviousImage, true, false };
    case Qt::Key_PageDown:
        return { ViewKeyAction::NextImage, true, false };
    case Qt::Key_S:
        if (control)
            return { ViewKeyAction::SaveAnnotations, false, true };
        break;
    case Qt::Key_Z:
        if (control)
            return { modifiers & Qt::ShiftModifier ? ViewKeyAction::Redo : ViewKeyAction::Undo, true, false };
        break;
    case Qt::Key_Y:
        if (control)
            return { ViewKeyAction::Redo, true, false };
        break;
    default:
        break;
    }
    return {};
}

NameListKeyAction nameListKeyAction(int key, Qt::KeyboardModifiers modifiers)
{
    // Digits take every modifier, as in the view; N needs Shift or Ctrl, and plain N does nothing
    // here.
    if (digitOfKey(key))
        return NameListKeyAction::BindHoveredRow;
    switch (key) {
    case Qt::Key_N:
        return shiftOrCtrl(modifiers) ? NameListKeyAction::NewClassEntry : NameListKeyAction::None;
    case Qt::Key_Tab:
        return NameListKeyAction::RollKeysForward;
    case Qt::Key_Backtab:
        return NameListKeyAction::RollKeysBack;
    default:
        return NameListKeyAction::None;
    }
}

bool* dragFlagForKey(DragFlags& flags, int key)
{
    // The pointer is into the caller's flags and stays valid only while they do; the keys are
    // those of the drag actions in viewKeyRule.
    switch (key) {
    case Qt::Key_W:
        return &flags.dragTop;
    case Qt::Key_A:
        return &flags.dragLeft;
    case Qt::Key_S:
        return &flags.dragBottom;
    case Qt::Key_D:
        return &flags.dragRight;
    case Qt::Key_E:
        return &flags.dragWhole;
    default:
        return nullptr;
    }
}

MouseAction mouseAction(Qt::MouseButton button, EditMode mode, bool quickSegmentationChecked, bool editing)
{
    const bool left = button == Qt::LeftButton;
    const bool right = button == Qt::RightButton;
    // The mode decides first; only Default goes on to the buttons, where Quick Segmentation
    // changes the left button alone.
    switch (mode) {
    case EditMode::Keypoint:
        // A right click in keypoint mode gives None, not even the tail.
        return left ? MouseAction::PlaceKeypoint : MouseAction::None;
    case EditMode::Segmentation:
        if (left)
            return MouseAction::ObjectGuide;
        return right ? MouseAction::BackgroundGuide : MouseAction::None;
    case EditMode::Vertex:
    case EditMode::Polygon:
    case EditMode::Brush:
    case EditMode::Eraser:
        // The outline modes' handlers take the mouse themselves.
        return MouseAction::TailOnly;
    case EditMode::Default:
        break;
    }
    if (left && quickSegmentationChecked)
        return editing ? MouseAction::DropSegmentedCopy : MouseAction::CreateSegmented;
    if (left || right)
        return editing ? MouseAction::DropCopy : MouseAction::Create;
    return MouseAction::TailOnly;
}
