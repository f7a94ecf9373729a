#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

#include <utility>

class LumitagWidget;
class QTabWidget;
class QVBoxLayout;
class QWidget;

// The main window's widgets and the seven sizes derived from the display
// scale (each the scaled value rounded to the nearest integer, ties to even).
struct MainWindowUi {
    QWidget* centralWidget = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QTabWidget* tabWidget = nullptr;
    LumitagWidget* lumitagWidget = nullptr;
    double scale = 1.0;
    int windowWidth = 1600;
    int windowHeight = 800;
    int leftColumnWidth = 260;
    int rightColumnWidth = 500;
    int treeColumn0Width = 230;
    int treeColumn1Width = 60;
    int treeColumn2Width = 75;

    // Fills the scale and the seven sizes.
    void setScale(double displayScale);
};

// A size scaled by the display scale, to the nearest integer with ties to even.
[[nodiscard]] int scaledSize(int size, double scale);

// The primary screen's effective vertical density divided by 96.
[[nodiscard]] double displayScale();

// The logo label's size for a picture of pictureWidth x pictureHeight shown in
// a left column of leftColumnWidth: (W - 50) wide, height kept in proportion
// (single precision, halves away from zero).
[[nodiscard]] std::pair<int, int> logoLabelSize(int leftColumnWidth, int pictureWidth, int pictureHeight);

// The left column's width: the designed width, or what its content needs when
// that is more (larger fonts, another style), so that nothing in it is clipped.
[[nodiscard]] int leftColumnWidthFor(int designedWidth, int contentWidth);

// The window's first size: the designed size, but never larger than the
// screen's available area less the window frame (empty available: designed).
[[nodiscard]] QSize initialWindowSize(const QSize& designed, const QSize& available, const QSize& frame);

// Where a window goes so that all of it, its frame included, lies within the
// available area (the screen less panels): frame is the window's outer
// rectangle as the window manager placed it, margins what its decoration adds
// around the client area. The result is the client area's new rectangle: as
// it was when the frame fits, else shrunk to fit and moved inside.
[[nodiscard]] QRect keptOnScreen(const QRect& frame, const QMargins& margins, const QRect& available);
