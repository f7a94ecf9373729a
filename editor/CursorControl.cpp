#include "editor/CursorControl.h"

#include <QApplication>
#include <QCursor>

namespace {

class RealCursor final : public CursorControl {
public:
    QPoint pos() const override { return QCursor::pos(); }
    void setPos(const QPoint& global) override { QCursor::setPos(global); }
    void hide() override { QApplication::setOverrideCursor(QCursor(Qt::BlankCursor)); }
    void restore() override { QApplication::restoreOverrideCursor(); }
};

RealCursor realCursor;
CursorControl* current = nullptr;

} // namespace

CursorControl& cursorControl()
{
    return current ? *current : realCursor;
}

void setCursorControl(CursorControl* control)
{
    current = control;
}
