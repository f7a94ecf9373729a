#pragma once

#include "view/DragFlags.h"
#include "view/EditMode.h"

#include <Qt>

// The key and mouse maps of the editor as data: which operation an input
// starts, whether an auto-repeated key press still acts, and whether the
// operation ends with the common tail (replay the last mouse move, re-render,
// refresh the class check marks). The editor dispatches on these values; the
// maps themselves hold no behaviour, so tests read them like the help text.

enum class ViewKeyAction {
    None,
    RollKeysForward, // Tab
    RollKeysBack, // Shift+Tab
    DeleteSelected, // Delete, Shift/Ctrl+D
    QuickSegment, // Q
    PreviousImage, // PgUp
    NextImage, // PgDown
    EnterSegmentation, // Space
    BindSelectedToKey1, // C
    NumberKey, // 1 to 9
    NewClassEntry, // Shift/Ctrl+N
    TailOnly, // N alone
    SaveAnnotations, // Shift/Ctrl+S
    DragWhole, // E
    DragTop, // W
    DragLeft, // A
    DragBottom, // S
    DragRight, // D
    LeaveMode, // Esc
    Undo, // Ctrl+Z
    Redo, // Ctrl+Shift+Z, Ctrl+Y
    ZoomIn, // + (or =): at the mouse
    ZoomOut, // -: at the mouse
    FitView, // F
    ActualSize, // Ctrl+0: one image pixel per screen pixel, at the mouse
    PanLeft, // arrow keys, while zoomed in
    PanRight,
    PanUp,
    PanDown,
    VertexMode, // V: the selected annotation's vertices
    PolygonMode, // P: draw a polygon (Shift+P: a further contour of the selected annotation)
    BrushMode, // B: paint the selected annotation's region
    EraserMode, // X: erase from it
    SimplifyOutline, // O: simplify the selected outline, coarser with each press
    Confirm, // Enter: close the polygon being drawn
    RemoveLast, // Backspace: remove the polygon's last vertex
    GiveTrackId, // I: the folder's next free instance id
    ClearTrackId, // Shift+I
    CarrySelectedForward, // .: the selected annotation to the next frame
    CarrySelectedBack, // ,: to the previous frame
    CarryAllForward, // > (Shift+.): every annotation to the next frame
    CarryAllBack, // < (Shift+,)
    CarryRange, // Ctrl+.: every annotation to frame N or until the track is lost
};

struct ViewKeyRule {
    ViewKeyAction action = ViewKeyAction::None;
    bool actsOnRepeat = false;
    bool tail = false;
};

// The rule of the image view for a key press. Shift or Ctrl counts when
// either is among the modifiers.
[[nodiscard]] ViewKeyRule viewKeyRule(int key, Qt::KeyboardModifiers modifiers);

// The keys that act wherever the pointer is in the main window, not only over
// the image view: Ctrl+S, PgUp, PgDown, undo and redo. None for every other
// key (Shift+S saves over the view only, where it cannot be typed text).
[[nodiscard]] ViewKeyRule windowKeyRule(int key, Qt::KeyboardModifiers modifiers);

// 1 to 9 for the digit keys, 0 for every other key.
[[nodiscard]] int digitOfKey(int key);

enum class NameListKeyAction {
    None,
    BindHoveredRow, // 1 to 9: the row under the cursor gets the pressed key
    NewClassEntry, // Shift/Ctrl+N
    RollKeysForward, // Tab
    RollKeysBack, // Shift+Tab
};

// The rule of the class and keypoint name list; every press acts, repeated or not.
[[nodiscard]] NameListKeyAction nameListKeyAction(int key, Qt::KeyboardModifiers modifiers);

// The flag that the drag key (W, A, S, D, E) sets while held; nullptr for
// every other key. Press and release both go through it.
[[nodiscard]] bool* dragFlagForKey(DragFlags& flags, int key);

enum class MouseAction {
    None, // nothing at all, not even the tail
    TailOnly, // only the tail
    PlaceKeypoint, // keypoint for key 1 at the mouse, then roll the keypoint keys by +1
    ObjectGuide, // segmentation object point at the click
    BackgroundGuide, // segmentation background point at the click
    DropCopy, // insert a copy of the held annotation
    DropSegmentedCopy, // insert a segmented copy of the held annotation
    Create, // new 0.1 x 0.1 annotation at the click
    CreateSegmented, // new annotation segmented from the click point
};

// The mouse map of the image view for a button press.
[[nodiscard]] MouseAction mouseAction(
    Qt::MouseButton button, EditMode mode, bool quickSegmentationChecked, bool editing);
