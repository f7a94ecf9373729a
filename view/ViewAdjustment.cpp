/*
 * Builds a 256-entry lookup table from a brightness and contrast setting and runs every colour
 * byte of a QImage through it, giving a new image for display only. adjustedForView builds the
 * table once per call, so the per-pixel work is only table lookups.
 */
#include "view/ViewAdjustment.h"

#include <algorithm>
#include <cmath>

std::array<std::uint8_t, 256> viewAdjustmentTable(const ViewAdjustment& adjustment)
{
    // Example: contrastPercent 150 and brightness 20 give contrast 1.5 and offset 51, so v = 100
    // maps to round(-28 * 1.5 + 128 + 51) = 137 and v = 200 to 287, clamped to 255.
    const double contrast = std::clamp(adjustment.contrastPercent, 10, 400) / 100.0;
    const double offset = std::clamp(adjustment.brightness, -100, 100) * 255.0 / 100.0;
    std::array<std::uint8_t, 256> table {};
    for (int v = 0; v < 256; ++v) {
        const double value = std::round((v - 128) * contrast + 128 + offset);
        // Clamping in double before the cast keeps out-of-range values from wrapping in the 8-bit
        // table.
        table[static_cast<size_t>(v)] = static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
    }
    return table;
}

QImage adjustedForView(const QImage& picture, const ViewAdjustment& adjustment)
{
    if (adjustment.identity() || picture.isNull())
        return picture;
    const std::array<std::uint8_t, 256> table = viewAdjustmentTable(adjustment);
    // Whole pixels of three or four bytes: every colour byte goes through the
    // table, the alpha byte of a four-byte format stays.
    QImage shown
        = picture.format() == QImage::Format_RGB888 ? picture.copy() : picture.convertToFormat(QImage::Format_ARGB32);
    // Every format but RGB888 is converted to ARGB32, so the loop meets only two layouts; RGB888
    // is copied so writing its scan lines leaves picture unchanged.
    const bool rgb888 = shown.format() == QImage::Format_RGB888;
    for (int y = 0; y < shown.height(); ++y) {
        std::uint8_t* row = shown.scanLine(y);
        if (rgb888) {
            // Only width * 3 bytes per line are touched, so scan-line padding is left alone.
            for (int i = 0; i < shown.width() * 3; ++i)
                row[i] = table[row[i]];
        } else {
            auto* pixels = reinterpret_cast<QRgb*>(row);
            for (int x = 0; x < shown.width(); ++x) {
                const QRgb p = pixels[x];
                pixels[x] = qRgba(table[static_cast<size_t>(qRed(p))], table[static_cast<size_t>(qGreen(p))],
                    table[static_cast<size_t>(qBlue(p))], qAlpha(p));
            }
        }
    }
    return shown;
}
