#pragma once

#include "annotation/Annotation.h"
#include "editor/UndoHistory.h"

#include <QPoint>
#include <QPointF>
#include <Qt>

#include <optional>

class AnnotationEditor;
class ClassList;
class EditorHost;
struct EditorState;
struct ViewState;

// The state every mode handler works on: the view's, the panel's editing
// state, the name list and the panel itself.
struct EditorParts {
    ViewState& view;
    EditorState& state;
    ClassList& names;
    EditorHost& host;
};

// The editing rules of one mode of the editor (Default, Keypoint,
// Segmentation). The editor keeps one handler per mode and passes the input
// whose meaning differs between the modes to the handler of the mode the view
// is in; what every mode does alike (image changes, saving, undo and redo,
// zoom and pan, rolling the name list's keys, the drag cycle's bookkeeping)
// stays in the editor. The defaults here are the box rules that Default and
// Segmentation mode share.
class EditModeHandler {
public:
    EditModeHandler(AnnotationEditor& editor, const EditorParts& parts);
    virtual ~EditModeHandler() = default;
    EditModeHandler(const EditModeHandler&) = delete;
    EditModeHandler& operator=(const EditModeHandler&) = delete;

    // Mouse travel while nothing is held: the selection follows the mouse.
    virtual void hover();
    // Mouse travel while a drag key holds: the held annotation's flagged
    // edges, or the whole box with E, follow the cursor travel.
    virtual void dragStep();

    // A number key 1 to 9 on the annotation with this box. Returns whether
    // the class check marks are to be refreshed.
    virtual bool numberKey(int digit, const BoundingBox& box, Qt::KeyboardModifiers modifiers) = 0;
    // Delete: the selected annotation. Returns whether anything was done
    // (the editor then replays the mouse and redraws).
    virtual bool deleteKey();
    // Q: segment the selected annotation with its box.
    virtual void quickSegment() { }
    // Space: Segmentation mode for the selected annotation.
    virtual void enterSegmentation() { }
    // C: key 1 for what is selected. False ends the key press at once,
    // without the common tail.
    virtual bool bindSelectedToKey1() { return true; }

    // Whether W, A, S, D take hold of the selection (E always does).
    [[nodiscard]] virtual bool edgeKeysHold() const { return true; }
    // Whether a drag cycle can begin with the current selection.
    [[nodiscard]] virtual bool canHold() const { return true; }
    // Whether a drag cycle takes the selected annotation out of the live list
    // into the view's held annotation (not so for a held keypoint).
    [[nodiscard]] virtual bool holdsAnnotation() const { return true; }
    // The relative image point the cursor is put on when a drag cycle ends.
    [[nodiscard]] virtual QPointF releasePoint() const;
    // What follows the end of a drag cycle.
    virtual void afterRelease() { }
    // Whether a left press waits for its release to draw a box or make a click.
    [[nodiscard]] virtual bool drawsBoxes() const { return false; }
    // Whether the nearest-box selection skips the segmentation result carrier.
    [[nodiscard]] virtual bool skipsSegmentationCarriers() const { return false; }

    // The image's annotations as saving sees them: the live ones with a held
    // annotation put back (as it was before the cycle where it would equal
    // another one).
    [[nodiscard]] virtual AnnotationList imageAnnotations() const;
    // The mouse in the modes that take it themselves (the outline modes):
    // a button press at a displayed-image pixel, the pointer moved while the
    // press is followed (state.mousePos), its release. Returns of takesMouse
    // decide whether the editor's own mouse map applies instead.
    [[nodiscard]] virtual bool takesMouse() const { return false; }
    virtual void mousePress(Qt::MouseButton /*button*/, const QPoint& /*pos*/, Qt::KeyboardModifiers /*modifiers*/) { }
    virtual void mouseRelease(Qt::MouseButton /*button*/) { }
    // Whether a press is being followed until its release.
    [[nodiscard]] virtual bool pointerHeld() const { return false; }
    virtual void pointerDrag() { }
    // Enter and Backspace; false when the mode has no use for them.
    virtual bool confirmKey() { return false; }
    virtual bool backspaceKey() { return false; }
    // The wheel turned by steps notches while Alt is held; false when the
    // mode has no use for it.
    virtual bool modifiedWheel(double /*steps*/) { return false; }
    // The mode begins (after the editor set editMode); addContour is Shift
    // with the mode's key.
    virtual void enter(bool /*addContour*/) { }

    // Esc leaves the mode: what is special to it ends. Returns the state
    // before the mode when leaving makes an undo step of its own.
    virtual std::optional<EditSnapshot> leave() { return std::nullopt; }

protected:
    // The mouse position as a relative image point.
    [[nodiscard]] QPointF mouseRelative() const;
    // The cursor travel since the last step as relative image units; the
    // cursor goes back to its anchor.
    [[nodiscard]] QPointF cursorTravel();

    AnnotationEditor& editor_;
    ViewState& view_;
    EditorState& state_;
    ClassList& names_;
    EditorHost& host_;
};
