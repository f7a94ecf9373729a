#pragma once

#include <QIODevice>
#include <QString>

// The pixel size an image file declares, read from its header without
// decoding it, so that an absurd size can be refused before the decoder
// allocates it. The formats are those of the image file patterns (PNG, JPEG,
// BMP, TIFF, WebP), recognised by their first bytes whatever the file is named.
struct ImageHeader {
    QString format; // "PNG", "JPEG", "BMP", "TIFF" or "WebP"; empty when none of them
    qint64 width = 0;
    qint64 height = 0;

    [[nodiscard]] bool known() const { return !format.isEmpty(); }
    [[nodiscard]] qint64 pixels() const { return width * height; }
};

// Reads the header from the start of device (open for reading, seekable).
// For a JPEG it walks the marker segments up to the frame header; for a TIFF
// it reads the first image's entry. A format left unknown means the bytes are
// none of the five, or their header is cut short or broken.
[[nodiscard]] ImageHeader readImageHeader(QIODevice& device);

// The budget of pixels an image may declare, from a limit in megapixels
// (millions of pixels).
[[nodiscard]] constexpr qint64 pixelBudget(int megapixels)
{
    return static_cast<qint64>(megapixels) * 1000000;
}

// The default limit: large enough for the biggest photographs and scans,
// small enough that decoding one stays within a few gigabytes.
inline constexpr int kDefaultMaxImageMegapixels = 250;

// The largest limit that may be set, in megapixels.
inline constexpr int kLargestMaxImageMegapixels = 100000;

// The stored limit (SettingsKeys::MaxImageMegapixels, a whole number from 1
// to kLargestMaxImageMegapixels), else the default. Never writes the setting.
[[nodiscard]] int storedMaxImageMegapixels();
