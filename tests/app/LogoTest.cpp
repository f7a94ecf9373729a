// The logo reads in both themes: its lettering, laid over the light theme's
// window colour and over the dark theme's, keeps a contrast of at least
// 4.5 : 1 between letters and what is around them.
#include "editor/ClassList.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>

namespace {

// The highest contrast between two pixels of the area: the letters against
// their surround.
double lettering(const QImage& logo, const QColor& window)
{
    QImage shown(logo.size(), QImage::Format_RGB32);
    shown.fill(window);
    QPainter painter(&shown);
    painter.drawImage(0, 0, logo);
    painter.end();
    // The word "Lumitag" in the 600 x 200 picture.
    const QRect area(205, 10, 390, 120);
    QColor darkest = Qt::white;
    QColor lightest = Qt::black;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = shown.pixelColor(x, y);
            if (pixel.lightness() < darkest.lightness())
                darkest = pixel;
            if (pixel.lightness() > lightest.lightness())
                lightest = pixel;
        }
    }
    return contrastRatio(darkest, lightest);
}

} // namespace

TEST(Logo, LetteringReadsOnTheLightAndTheDarkTheme)
{
    const QImage logo(":images/Vantor-Logo.png");
    ASSERT_EQ(logo.size(), QSize(600, 200));
    for (const QColor& window : { QColor(Qt::white), QColor(239, 239, 239), QColor(45, 45, 45) }) {
        SCOPED_TRACE(window.name().toStdString());
        EXPECT_GE(lettering(logo, window), 4.5);
    }
}
