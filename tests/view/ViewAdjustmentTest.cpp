// Brightness and contrast of the view: a table on the channel values, and
// the picture on the screen changed while the drawn picture is not.
#include "view/ViewAdjustment.h"

#include <gtest/gtest.h>

#include <QImage>

TEST(ViewAdjustment, TableOfChannelValues)
{
    struct Case {
        ViewAdjustment adjustment;
        int in;
        int out;
    };
    const Case cases[] = {
        { { 0, 100 }, 0, 0 }, // identity
        { { 0, 100 }, 77, 77 }, { { 0, 100 }, 255, 255 }, { { 20, 100 }, 100, 151 }, // +20 % of 255 = 51
        { { 20, 100 }, 230, 255 }, // clipped at white
        { { -100, 100 }, 255, 0 }, // all dark
        { { 0, 200 }, 128, 128 }, // mid-grey stays
        { { 0, 200 }, 100, 72 }, // (100 - 128) * 2 + 128
        { { 0, 200 }, 200, 255 }, { { 0, 50 }, 0, 64 }, // washed out: (0 - 128) / 2 + 128
        { { 0, 50 }, 255, 192 }, // 191.5 to nearest
        { { 10, 150 }, 60, 52 }, // (60 - 128) * 1.5 + 128 + 25.5 = 51.5 -> 52
        { { 500, 100 }, 0, 255 }, // out of range: the nearest end (+100)
        { { 0, 0 }, 0, 115 }, // contrast below 10 %: 10 %
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            testing::Message() << c.adjustment.brightness << " " << c.adjustment.contrastPercent << " " << c.in);
        EXPECT_EQ(viewAdjustmentTable(c.adjustment)[static_cast<size_t>(c.in)], c.out);
    }
    EXPECT_TRUE(ViewAdjustment {}.identity());
    EXPECT_FALSE((ViewAdjustment { 0, 101 }).identity());
}

TEST(ViewAdjustment, ThePictureShownChangesTheDrawnOneDoesNot)
{
    QImage drawn(3, 2, QImage::Format_RGB888);
    drawn.fill(QColor(100, 128, 200));
    const QImage kept = drawn.copy();
    // Identity: the same picture, not a copy of it.
    EXPECT_EQ(adjustedForView(drawn, {}).constBits(), drawn.constBits());

    const QImage shown = adjustedForView(drawn, { 0, 200 });
    EXPECT_EQ(shown.size(), drawn.size());
    EXPECT_EQ(shown.pixelColor(2, 1), QColor(72, 128, 255));
    EXPECT_EQ(drawn, kept);

    // A format with alpha keeps its alpha.
    QImage translucent(2, 2, QImage::Format_ARGB32);
    translucent.fill(QColor(100, 100, 100, 77));
    const QImage brighter = adjustedForView(translucent, { 20, 100 });
    EXPECT_EQ(brighter.pixelColor(0, 0), QColor(151, 151, 151, 77));
}
