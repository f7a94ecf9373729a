#include "widget_support/DemoScreen.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr int kDemoWidth = 1280;
constexpr int kDemoHeight = 720;

// The demo image's light, grey backdrop.
bool isBackdrop(QRgb pixel)
{
    const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
    return std::min({ r, g, b }) > 150 && std::max({ r, g, b }) - std::min({ r, g, b }) < 40;
}

// The longest run of backdrop pixels in a screen row: first column and length.
std::pair<int, int> longestBackdropRun(const QImage& screen, int y)
{
    const auto* line = reinterpret_cast<const QRgb*>(screen.constScanLine(y));
    std::pair<int, int> best { 0, 0 };
    int start = -1;
    for (int x = 0; x <= screen.width(); ++x) {
        const bool on = x < screen.width() && isBackdrop(line[x]);
        if (on && start < 0)
            start = x;
        if (!on && start >= 0) {
            if (x - start > best.second)
                best = { start, x - start };
            start = -1;
        }
    }
    return best;
}

} // namespace

QRect demoImageArea(const QImage& screen)
{
    if (screen.isNull())
        return {};
    for (int y = 0; y + 20 < screen.height(); ++y) {
        const auto [left, width] = longestBackdropRun(screen, y);
        if (width < 300)
            continue;
        // A whole band of such rows, not a line of some control.
        bool band = true;
        for (int below = y + 1; below <= y + 20 && band; ++below)
            band = longestBackdropRun(screen, below) == std::make_pair(left, width);
        if (band)
            return { left, y, width, static_cast<int>(std::lround(double(width) * kDemoHeight / kDemoWidth)) };
    }
    return {};
}
