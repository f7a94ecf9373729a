#pragma once

#include <QImage>

#include <array>
#include <cstdint>

// Brightness and contrast of the view, for dark or washed-out images. They
// change only what the screen shows: the image, the annotations and what the
// models see are never touched, and nothing of it is written anywhere.
struct ViewAdjustment {
    int brightness = 0; // -100 .. 100: a share of the full scale added to every channel
    int contrastPercent = 100; // 10 .. 400: the spread around mid-grey, 100 keeps it

    [[nodiscard]] bool identity() const { return brightness == 0 && contrastPercent == 100; }
    bool operator==(const ViewAdjustment& other) const
    {
        return brightness == other.brightness && contrastPercent == other.contrastPercent;
    }
    bool operator!=(const ViewAdjustment& other) const { return !(*this == other); }
};

// The value a channel value takes: (v - 128) * contrast + 128 + brightness * 255 / 100,
// rounded to the nearest and kept within 0 .. 255 (arguments outside their
// ranges are taken as the nearest end).
[[nodiscard]] std::array<std::uint8_t, 256> viewAdjustmentTable(const ViewAdjustment& adjustment);

// The picture with the table applied to each colour channel (alpha kept);
// the picture itself when the adjustment changes nothing.
[[nodiscard]] QImage adjustedForView(const QImage& picture, const ViewAdjustment& adjustment);
