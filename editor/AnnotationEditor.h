#pragma once

#include "annotation/ViewState.h"
#include "editor/BoxEditing.h"
#include "editor/ClassList.h"
#include "editor/EditorHost.h"
#include "editor/EditorState.h"

#include <QPoint>
#include <QString>
#include <QStringList>

// Turns key and mouse input over the image view and the name list into changes
// of the view's state: selection, creating, resizing, moving and deleting
// annotations, classes by number key, keypoint mode and leaving the modes.
// Works on plain state (the view's ViewState, the panel's EditorState and the
// name list) and reaches the panel only through EditorHost and the real
// cursor only through cursorControl(), so tests drive it without a window.
class AnnotationEditor {
public:
    AnnotationEditor(ViewState& view, EditorState& state, ClassList& names, EditorHost& host);

    // Input, as routed by the panel's event filter. Positions are in
    // displayed-image pixels (widget position minus the image offset).
    void handleMouseMove(const QPoint& pos);
    void handleKeyPress(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat);
    void handleKeyRelease(int key, bool autoRepeat);
    void handleMousePress(Qt::MouseButton button, const QPoint& click);
    // A key pressed while the name list has the focus; hoveredRow is the list
    // row under the cursor, or -1.
    void handleNameListKey(int key, Qt::KeyboardModifiers modifiers, int hoveredRow);

    // The selection rule at a relative point; stores a changed selection and
    // refreshes the class check marks. A held annotation stays selected.
    BoundingBox selectNearest(float x, float y);
    BoundingBox selectAtMouse();

    // Esc: back to Default mode (folding a segmentation back first).
    void leaveMode();
    // Ends a running edit at once, as if every drag key had been released: the
    // held annotation goes back into the live list and the cursor is shown.
    // Image changes call it first, so nothing held leaks into the next image.
    void releaseDragKeys();

    void startEditing();
    void numberKey(int digit, const BoundingBox& box, bool alt);
    void setClass(int digit, const BoundingBox& box);
    void unsetClass(int digit, const BoundingBox& box);
    void enterKeypointMode(int digit, const BoundingBox& box);
    void setKeypoint(int digit, const BoundingBox& box);
    void deleteSelected();
    void addAnnotationAt(const QPoint& pos, bool segment, const QString& className, float width, float height);
    void newClassEntry();
    // "Clean List": the class list rebuilt from the live annotations.
    void cleanClassList();
    void syncClassChecks();

    // The image's annotations as saving sees them: the live ones, with a held
    // annotation put back; in Segmentation mode the set-aside annotations with
    // the current result folded in, never the guides.
    AnnotationList imageAnnotations() const;

    // The distinct class names of the live annotations.
    QStringList liveClassNames() const;

private:
    void editingStep();
    void moveSelectedKeypoint();
    void selectKeypointAtMouse();
    void finishEditing();
    void deleteSelectedKeypoint();
    void bindSelectedToKey1();
    bool bindSelectedToKey1Default();
    void stepImage(int step);
    void replayMouseMove();
    void tail();
    // The drag flag that key W, A, S, D or E holds; null for other keys.
    QPointF mouseRelative() const;
    QPoint readCursorTravel();

    ViewState& view_;
    EditorState& state_;
    ClassList& names_;
    EditorHost& host_;
};
