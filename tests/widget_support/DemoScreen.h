#pragma once

#include <QImage>
#include <QRect>

// Where the screen shows one of the demo images (1280 x 720, a light grey
// backdrop), or an empty rectangle: its top rows are nothing but the
// backdrop from edge to edge, and its height follows from its width.
[[nodiscard]] QRect demoImageArea(const QImage& screen);
