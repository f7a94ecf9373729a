#pragma once

#include <QPoint>

// The real mouse cursor, behind one small interface: while a drag key holds
// an annotation, the editor parks the cursor, reads how far it travelled and
// puts it back after every move, and hides it. Tests install an
// implementation that injects travel instead of moving the user's pointer.
class CursorControl {
public:
    virtual ~CursorControl() = default;

    // Global screen position of the cursor.
    virtual QPoint pos() const = 0;
    virtual void setPos(const QPoint& global) = 0;
    // Hides the pointer over the whole application (a blank override cursor).
    virtual void hide() = 0;
    // Undoes hide().
    virtual void restore() = 0;
};

// The implementation in use: the real one unless a test installed another.
CursorControl& cursorControl();

// Installs an implementation (not owned); nullptr brings back the real one.
void setCursorControl(CursorControl* control);
