/*
 * Checks, table by table, the pure mapping functions behind the editor's input: view keys with
 * their modifiers give an action plus its repeat and tail flags, key codes give digits and drag
 * flags, list keys give list actions, and mouse buttons give actions that depend on mode, the
 * segmentation check and a held edit. Each table row runs under SCOPED_TRACE with its name, so a
 * failing expectation shows which key or button it was.
 */
#include "editor/KeyMap.h"

#include <gtest/gtest.h>

namespace {

// Short names for modifier sets keep each table row on one line.
const Qt::KeyboardModifiers none = Qt::NoModifier;
const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
const Qt::KeyboardModifiers alt = Qt::AltModifier;

// One row: key code and modifiers in, then the expected action and its actsOnRepeat and tail
// flags.
struct ViewKeyCase {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    ViewKeyAction action;
    bool actsOnRepeat;
    bool tail;
};

} // namespace

TEST(KeyMap, ViewKeysActionRepeatAndTail)
{
    using A = ViewKeyAction;
    const ViewKeyCase cases[] = {
        { "Tab", Qt::Key_Tab, none, A::RollKeysForward, true, false },
        { "Shift+Tab", Qt::Key_Backtab, shift, A::RollKeysBack, true, false },
        { "Delete", Qt::Key_Delete, none, A::DeleteSelected, true, false },
        { "Ctrl+D", Qt::Key_D, ctrl, A::DeleteSelected, true, false },
        { "Shift+D", Qt::Key_D, shift, A::DeleteSelected, true, false },
        { "Q", Qt::Key_Q, none, A::QuickSegment, true, false },
        { "PgUp", Qt::Key_PageUp, none, A::PreviousImage, true, false },
        { "PgDown", Qt::Key_PageDown, none, A::NextImage, true, false },
        { "Space", Qt::Key_Space, none, A::EnterSegmentation, false, true },
        { "C", Qt::Key_C, none, A::BindSelectedToKey1, false, true },
        { "1", Qt::Key_1, none, A::NumberKey, false, true },
        { "Alt+9", Qt::Key_9, alt, A::NumberKey, false, true },
        { "Ctrl+3", Qt::Key_3, ctrl, A::NumberKey, false, true },
        { "Ctrl+0", Qt::Key_0, ctrl, A::ActualSize, false, false },
        { "0", Qt::Key_0, none, A::None, false, false },
        { "Ctrl+N", Qt::Key_N, ctrl, A::NewClassEntry, false, true },
        { "Shift+N", Qt::Key_N, shift, A::NewClassEntry, false, true },
        { "N", Qt::Key_N, none, A::TailOnly, false, true },
        { "Ctrl+S", Qt::Key_S, ctrl, A::SaveAnnotations, false, true },
        { "Shift+S", Qt::Key_S, shift, A::SaveAnnotations, false, true },
        { "E", Qt::Key_E, none, A::DragWhole, false, true },
        { "W", Qt::Key_W, none, A::DragTop, false, true },
        { "A", Qt::Key_A, none, A::DragLeft, false, true },
        { "S", Qt::Key_S, none, A::DragBottom, false, true },
        { "D acts while repeating", Qt::Key_D, none, A::DragRight, true, true },
        { "Esc", Qt::Key_Escape, none, A::LeaveMode, false, true },
        { "Ctrl+W is no drag key", Qt::Key_W, ctrl, A::None, false, false },
        { "0 is no number key", Qt::Key_0, none, A::None, false, false },
        { "Ctrl+X", Qt::Key_X, ctrl, A::None, false, false },
        { "K", Qt::Key_K, none, A::None, false, false },
        { "V", Qt::Key_V, none, A::VertexMode, false, true },
        { "P", Qt::Key_P, none, A::PolygonMode, false, true },
        { "Shift+P", Qt::Key_P, shift, A::PolygonMode, false, true },
        { "Ctrl+P is not the polygon key", Qt::Key_P, ctrl, A::None, false, false },
        { "B", Qt::Key_B, none, A::BrushMode, false, true },
        { "X", Qt::Key_X, none, A::EraserMode, false, true },
        { "O", Qt::Key_O, none, A::SimplifyOutline, false, true },
        { "Enter", Qt::Key_Return, none, A::Confirm, false, true },
        { "keypad Enter", Qt::Key_Enter, none, A::Confirm, false, true },
        { "Backspace acts while repeating", Qt::Key_Backspace, none, A::RemoveLast, true, true },
        { "I", Qt::Key_I, none, A::GiveTrackId, false, true },
        { "Shift+I", Qt::Key_I, shift, A::ClearTrackId, false, true },
        { "Ctrl+I is no id key", Qt::Key_I, ctrl, A::None, false, false },
        { ".", Qt::Key_Period, none, A::CarrySelectedForward, false, false },
        { ",", Qt::Key_Comma, none, A::CarrySelectedBack, false, false },
        { ">", Qt::Key_Greater, shift, A::CarryAllForward, false, false },
        { "<", Qt::Key_Less, shift, A::CarryAllBack, false, false },
        { "Shift+. reported as the period", Qt::Key_Period, shift, A::CarryAllForward, false, false },
        { "Shift+, reported as the comma", Qt::Key_Comma, shift, A::CarryAllBack, false, false },
        { "Ctrl+.", Qt::Key_Period, ctrl, A::CarryRange, false, false },
    };
    // Shift+. and Shift+, are expected to map like > and <, since a keyboard may report the
    // unshifted key with Shift held.
    for (const ViewKeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // All three fields of the returned rule are compared, so a row pins the repeat and tail
        // flags even when the action is None.
        const ViewKeyRule rule = viewKeyRule(c.key, c.modifiers);
        EXPECT_EQ(rule.action, c.action);
        EXPECT_EQ(rule.actsOnRepeat, c.actsOnRepeat);
        EXPECT_EQ(rule.tail, c.tail);
    }
}

TEST(KeyMap, DigitsAndDragKeys)
{
    // Digits 1 to 9 give their value, while Key_0 and any non-digit both give 0, so a result of 0
    // cannot tell them apart.
    EXPECT_EQ(digitOfKey(Qt::Key_1), 1);
    EXPECT_EQ(digitOfKey(Qt::Key_9), 9);
    EXPECT_EQ(digitOfKey(Qt::Key_0), 0);
    EXPECT_EQ(digitOfKey(Qt::Key_A), 0);
    // dragFlagForKey is checked to return the address of a member of the flags object it is
    // passed, not a pointer into some other object.
    DragFlags flags;
    const struct {
        int key;
        bool* flag;
    } dragKeys[] = { { Qt::Key_W, &flags.dragTop }, { Qt::Key_A, &flags.dragLeft }, { Qt::Key_S, &flags.dragBottom },
        { Qt::Key_D, &flags.dragRight }, { Qt::Key_E, &flags.dragWhole } };
    for (const auto& c : dragKeys)
        EXPECT_EQ(dragFlagForKey(flags, c.key), c.flag) << c.key;
    // Q, C, Shift and a digit all give nullptr, so none of them starts a drag.
    for (int key : { Qt::Key_Q, Qt::Key_C, Qt::Key_Shift, Qt::Key_1 })
        EXPECT_EQ(dragFlagForKey(flags, key), nullptr) << key;
}

// In the name list only digits, N with Ctrl or Shift, and Tab or Shift+Tab act; E and Delete,
// which act in the view, do nothing here.
TEST(KeyMap, NameListKeys)
{
    using A = NameListKeyAction;
    const struct {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        A action;
    } cases[] = {
        { "1", Qt::Key_1, none, A::BindHoveredRow },
        { "9", Qt::Key_9, none, A::BindHoveredRow },
        { "Ctrl+N", Qt::Key_N, ctrl, A::NewClassEntry },
        { "Shift+N", Qt::Key_N, shift, A::NewClassEntry },
        { "N alone", Qt::Key_N, none, A::None },
        { "Tab", Qt::Key_Tab, none, A::RollKeysForward },
        { "Shift+Tab", Qt::Key_Backtab, shift, A::RollKeysBack },
        { "E", Qt::Key_E, none, A::None },
        { "Delete", Qt::Key_Delete, none, A::None },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nameListKeyAction(c.key, c.modifiers), c.action);
    }
}

// The mouse table varies the button, the edit mode, whether segmentation is checked and whether an
// edit is held.
TEST(KeyMap, MouseMapPerModeAndCondition)
{
    using M = MouseAction;
    const auto L = Qt::LeftButton;
    const auto R = Qt::RightButton;
    // X stands for the middle button.
    const auto X = Qt::MiddleButton;
    const struct {
        const char* name;
        Qt::MouseButton button;
        EditMode mode;
        bool segmentationChecked;
        bool editing;
        M action;
    } cases[] = {
        { "keypoint left", L, EditMode::Keypoint, true, false, M::PlaceKeypoint },
        { "keypoint left while moving", L, EditMode::Keypoint, false, true, M::PlaceKeypoint },
        { "keypoint right", R, EditMode::Keypoint, true, false, M::None },
        { "segmentation left", L, EditMode::Segmentation, false, false, M::ObjectGuide },
        { "segmentation right", R, EditMode::Segmentation, true, true, M::BackgroundGuide },
        { "segmentation middle", X, EditMode::Segmentation, true, false, M::None },
        { "left, group checked, held", L, EditMode::Default, true, true, M::DropSegmentedCopy },
        { "left, group checked", L, EditMode::Default, true, false, M::CreateSegmented },
        { "left, group unchecked, held", L, EditMode::Default, false, true, M::DropCopy },
        { "left, group unchecked", L, EditMode::Default, false, false, M::Create },
        { "right, held, never segmented", R, EditMode::Default, true, true, M::DropCopy },
        { "right", R, EditMode::Default, true, false, M::Create },
        { "middle", X, EditMode::Default, true, false, M::TailOnly },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mouseAction(c.button, c.mode, c.segmentationChecked, c.editing), c.action);
    }
}
