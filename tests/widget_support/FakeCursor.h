#pragma once

#include "editor/CursorControl.h"

#include <QPoint>

#include <vector>

// A cursor that moves only when told: tests inject mouse travel between
// events, and see where the editor parked and released the cursor.
class FakeCursor final : public CursorControl {
public:
    FakeCursor() { setCursorControl(this); }
    ~FakeCursor() override { setCursorControl(nullptr); }

    QPoint pos() const override { return position; }
    void setPos(const QPoint& global) override
    {
        position = global;
        moves.push_back(global);
    }
    void hide() override { ++hidden; }
    void restore() override { --hidden; }

    void travel(int dx, int dy) { position += QPoint(dx, dy); }

    QPoint position { 3, 4 };
    std::vector<QPoint> moves;
    int hidden = 0;
};
