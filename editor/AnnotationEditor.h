#pragma once

#include "editor/BoxEditing.h"
#include "editor/ClassList.h"
#include "editor/EditorHost.h"
#include "editor/EditorState.h"
#include "editor/KeyMap.h"
#include "view/ViewState.h"

#include <QPoint>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>

class EditModeHandler;
class TrackIds;

// Turns key and mouse input over the image view and the name list into changes
// of the view's state: selection, creating, resizing, moving and deleting
// annotations, classes by number key, keypoint mode and leaving the modes.
// What a key or the mouse means in one mode lives in that mode's handler
// (editor/DefaultModeHandler, KeypointModeHandler, SegmentationModeHandler);
// the editor passes input to the handler of the view's mode and keeps what
// every mode shares: drag cycles, undo steps, image changes, zoom and pan.
// Works on plain state (the view's ViewState, the panel's EditorState and the
// name list) and reaches the panel only through EditorHost and the real
// cursor only through cursorControl(), so tests drive it without a window.
class AnnotationEditor {
public:
    AnnotationEditor(ViewState& view, EditorState& state, ClassList& names, EditorHost& host);
    ~AnnotationEditor();
    AnnotationEditor(const AnnotationEditor&) = delete;
    AnnotationEditor& operator=(const AnnotationEditor&) = delete;

    // Input, as routed by the panel's event filter. Positions are in
    // displayed-image pixels (widget position minus the image offset).
    void handleMouseMove(const QPoint& pos);
    void handleKeyPress(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat);
    void handleKeyRelease(int key, bool autoRepeat);
    void handleMousePress(
        Qt::MouseButton button, const QPoint& click, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // A left press on the image in Default mode waits for its release: let go
    // where it was it is a click (a new box at the click, as always); dragged
    // more than drawThreshold pixels first, it draws a box from corner to
    // corner, with the class of key 1, segmented with the box as prompt while
    // "Quick Segmentation" is checked.
    void handleMouseRelease(Qt::MouseButton button, const QPoint& pos);
    // Whether a press waits for its release: a box being drawn, or a drag
    // of an outline mode.
    [[nodiscard]] bool pressPending() const;
    static constexpr int drawThreshold = 4;
    // A key pressed while the name list has the focus; hoveredRow is the list
    // row under the cursor, or -1.
    void handleNameListKey(int key, Qt::KeyboardModifiers modifiers, int hoveredRow);
    // A key pressed anywhere else in the window: Ctrl+S, PgUp, PgDown, undo
    // and redo act as over the view. Returns false for every other key, which
    // keeps its meaning where it was pressed.
    bool handleWindowKey(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat);

    // Undo (Ctrl+Z) and redo (Ctrl+Shift+Z, Ctrl+Y) of the current image: its
    // annotations and the selection as they were before (after) a user
    // action. A running drag cycle ends first. In Segmentation mode they walk
    // the guide edits of the running segmentation (guides placed, deleted,
    // moved) and the outline follows; leaving the mode makes the whole
    // segmentation one step of the image.
    void undo();
    void redo();
    // What an undo step holds, now; and the recording of an action done
    // outside the key and mouse handlers (the panel's buttons), given the
    // snapshot taken before it.
    [[nodiscard]] EditSnapshot snapshot() const;
    void recordStep(const EditSnapshot& before);
    // The recording of a box segmentation that landed (Q, or the outline of a
    // drawn box, perhaps after waiting for the embedding): the outline of a
    // box drawn just before belongs to the drawing's step, unless another
    // step came between them.
    void recordLandedSegmentation(const EditSnapshot& before, const BoundingBox& box);
    [[nodiscard]] bool segmenting() const;
    // Zoom at a displayed-image pixel (the wheel, + and -), pan by view pixels
    // (a middle drag, the arrow keys), fit (F). The mouse stays where it is
    // on the screen, so the displayed pixel under it is taken again.
    void zoomView(const QPoint& pos, double factor);
    void panView(const QPoint& delta);
    void fitView();
    // Ctrl+0: one image pixel per screen pixel, at the mouse.
    void actualSizeView();
    // The view pixels one arrow key press pans by.
    static constexpr int arrowPanStep = 60;
    // The zoom factor of one wheel notch and of + and -.
    static constexpr double zoomStep = 1.25;

    // A copy of the held annotation dropped by a click. One equal to an
    // annotation already there is not dropped, and the status bar says so.
    // The drop is an undo step of its own.
    void insertDroppedCopy(const Annotation& copy);

    // The selection rule at a relative point; stores a changed selection and
    // refreshes the class check marks. A held annotation stays selected.
    BoundingBox selectNearest(float x, float y);
    BoundingBox selectAtMouse();

    // Esc: back to Default mode (folding a segmentation back first).
    void leaveMode();

    // V, P, B, X: the outline mode for the selected annotation (P also
    // without one; Shift+P adds a contour to it), from Default mode or
    // another outline mode; the same key again goes back to Default mode.
    // Without a fitting selection the status bar says what is missing.
    void enterOutlineMode(EditMode mode, bool addContour);
    // O: the selected annotation's outline simplified (Douglas-Peucker) with
    // a tolerance of one image pixel, doubled by each further O on the same
    // outline; the status bar says the tolerance and the points before and
    // after. Default and Vertex mode.
    void simplifyOutline();
    static constexpr double firstSimplifyTolerance = 1.0;
    // The wheel turned while Alt is held: the brush size in Brush and Eraser
    // mode. False when the mode has no use for it.
    bool modifiedWheel(double steps);
    // Whether segment-anything may replace the selected annotation's outline:
    // yes, unless it was made or changed by hand and the user says no.
    bool mayReplaceOutline();
    // The editing mode as the status bar names it; empty in Default mode.
    [[nodiscard]] QString modeText() const;
    // Ends a running edit at once, as if every drag key had been released: the
    // held annotation goes back into the live list and the cursor is shown.
    // Image changes call it first, so nothing held leaks into the next image.
    void releaseDragKeys();

    void startEditing();
    // A number key on the annotation with this box, as the current mode
    // reads it; the class check marks follow.
    void numberKey(int digit, const BoundingBox& box, Qt::KeyboardModifiers modifiers);
    // Deletes the selected annotation; the one under the mouse is selected next.
    void deleteSelected();
    void addAnnotationAt(const QPoint& pos, bool segment, const QString& className, float width, float height);
    void newClassEntry();
    // "Clean List": the class list rebuilt from the live annotations.
    void cleanClassList();
    void syncClassChecks();
    // The last mouse move again, after a change under the mouse.
    void replayMouseMove();

    // The image's annotations as saving sees them: the live ones, with a held
    // annotation put back; in Segmentation mode the set-aside annotations with
    // the current result folded in, never the guides.
    AnnotationList imageAnnotations() const;

    // The distinct class names of the live annotations.
    QStringList liveClassNames() const;

    // The folder's instance ids (the panel's owner; none: I does nothing and
    // new annotations get no id).
    void setTrackIds(TrackIds* ids) { trackIds_ = ids; }
    // I and Shift+I: the selected annotation gets the next free id, or loses
    // its id; false when nothing is selected.
    bool giveTrackId();
    bool clearTrackId();

private:
    // The handler of the mode the view is in.
    [[nodiscard]] EditModeHandler& handler() const;
    // Key actions that mean the same in every mode and end without the
    // common tail; false for the others.
    bool handleSharedKey(ViewKeyAction action);
    void finishEditing();
    // Puts the held annotation back into the live list at the end of a drag
    // cycle; where it would equal another annotation, as it was before the
    // cycle.
    void putBackHeld();
    // The box between the press and pos, cut at the image border.
    BoundingBox boxFromPress(const QPoint& pos) const;
    // Shows (or takes away, with none) the box being drawn.
    void showDrawnBox(const std::optional<BoundingBox>& box);
    // Whether an action starting now can be recorded as an undo step: no drag
    // cycle running.
    [[nodiscard]] bool recordable() const;
    // The history steps go to: the guide edits' in Segmentation mode, else
    // the current image's.
    UndoHistory& history();
    void restore(const EditSnapshot& snapshot);
    void deleteKey(); // Delete: what the mode deletes (annotation, keypoint, guide)
    void stepImage(int step);
    void tail();
    QPointF mouseRelative() const;

    ViewState& view_;
    EditorState& state_;
    ClassList& names_;
    EditorHost& host_;
    // One handler per mode, in the order of EditMode.
    std::array<std::unique_ptr<EditModeHandler>, 7> handlers_;
    TrackIds* trackIds_ = nullptr;
    // A new annotation at box gets the next free id when "Track ids" is on.
    void giveNewAnnotationTrackId(const BoundingBox& box);
    void setTrackIdOfSelected(int id);
};
