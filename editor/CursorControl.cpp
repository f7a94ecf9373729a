/*
 * Provides the cursor implementation used across the process: RealCursor forwards to QCursor and
 * the application's override cursor, held in a Replaceable that setCursorControl swaps and
 * cursorControl returns.
 */
#include "editor/CursorControl.h"
#include "annotation/Replaceable.h"

#include <QApplication>
#include <QCursor>

namespace {

class RealCursor final : public CursorControl {
public:
    QPoint pos() const override { return QCursor::pos(); }
    void setPos(const QPoint& global) override { QCursor::setPos(global); }
    // Override cursors stack, so each hide must be paired with exactly one restore.
    void hide() override { QApplication::setOverrideCursor(QCursor(Qt::BlankCursor)); }
    void restore() override { QApplication::restoreOverrideCursor(); }
};

RealCursor realCursor;
Replaceable<CursorControl> installed(realCursor);

} // namespace

CursorControl& cursorControl()
{
    return installed.get();
}

void setCursorControl(CursorControl* control)
{
    installed.install(control);
}
