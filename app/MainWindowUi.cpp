/*
 * Derives the main window's sizes from the display scale and fits the window and its logo to the
 * screen, using only the values passed in, apart from displayScale, which reads the primary
 * screen. setScale stores the scale and scales each of the seven designed sizes through
 * scaledSize. The other helpers each compute one size or rectangle from sizes their caller
 * supplies.
 */
#include "app/MainWindowUi.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cfenv>
#include <cmath>

int scaledSize(int size, double scale)
{
    // nearbyint rounds in the current mode, which is to-nearest-even unless
    // someone changed it; make that explicit.
    const int previous = std::fegetround();
    std::fesetround(FE_TONEAREST);
    // Example: 260 at scale 1.25 gives 325, and 75 at 1.5 gives 112.5, which rounds to the even
    // 112; the previous mode is restored so other code's rounding is unchanged.
    const int result = static_cast<int>(std::nearbyint(size * scale));
    std::fesetround(previous);
    return result;
}

void MainWindowUi::setScale(double displayScale)
{
    scale = displayScale;
    windowWidth = scaledSize(1600, scale);
    windowHeight = scaledSize(800, scale);
    leftColumnWidth = scaledSize(260, scale);
    rightColumnWidth = scaledSize(500, scale);
    treeColumn0Width = scaledSize(230, scale);
    treeColumn1Width = scaledSize(60, scale);
    treeColumn2Width = scaledSize(75, scale);
}

double displayScale()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 1.0;
    const double dpi = screen->logicalDotsPerInchY();
    // Example: 120 dpi gives 1.25; no screen or a non-positive density falls back to 1.0.
    return dpi > 0 ? dpi / 96.0 : 1.0;
}

std::pair<int, int> logoLabelSize(int leftColumnWidth, int pictureWidth, int pictureHeight)
{
    const int width = leftColumnWidth - 50;
    // A zero or negative picture width would divide by zero, so the height is 0 instead.
    if (pictureWidth <= 0)
        return { width, 0 };
    // Example: a column of 260 gives width 210; a 420 x 101 picture gives 0.5 x 101 = 50.5, which
    // rounds away from zero to 51.
    const float height
        = static_cast<float>(width) / static_cast<float>(pictureWidth) * static_cast<float>(pictureHeight);
    return { width, static_cast<int>(std::round(height)) };
}

int leftColumnWidthFor(int designedWidth, int contentWidth)
{
    return std::max(designedWidth, contentWidth);
}

QSize initialWindowSize(const QSize& designed, const QSize& available, const QSize& frame)
{
    if (available.isEmpty())
        return designed;
    // Before a window is shown its frame can come out negative: count it as none.
    const QSize room = available - frame.expandedTo(QSize(0, 0));
    // Example: designed 1600 x 800, available 1280 x 1000, frame 10 x 30 gives room 1270 x 970 and
    // size 1270 x 800; the floor of 1 keeps a tiny area from giving an empty size.
    return { std::max(1, std::min(designed.width(), room.width())),
        std::max(1, std::min(designed.height(), room.height())) };
}

QRect keptOnScreen(const QRect& frame, const QMargins& margins, const QRect& available)
{
    if (available.isEmpty() || available.contains(frame))
        return frame.marginsRemoved(margins);
    QRect fitted = frame;
    fitted.setWidth(std::min(frame.width(), available.width()));
    fitted.setHeight(std::min(frame.height(), available.height()));
    // right() is left + width - 1, hence the + 1; the width was already capped to the available
    // width, so the clamp's low bound never exceeds its high one. Example: available 0..1919,
    // width 1000 at left 1500 moves to left 920.
    fitted.moveLeft(std::clamp(fitted.left(), available.left(), available.right() + 1 - fitted.width()));
    fitted.moveTop(std::clamp(fitted.top(), available.top(), available.bottom() + 1 - fitted.height()));
    return fitted.marginsRemoved(margins);
}
