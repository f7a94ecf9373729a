#include "annotation/ImageHeader.h"

#include "annotation/SettingsKeys.h"
#include "annotation/SettingsStore.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

namespace {

// Bytes at offset, or fewer when the device ends first.
QByteArray readAt(QIODevice& device, qint64 offset, qint64 count)
{
    if (offset < 0 || !device.seek(offset))
        return {};
    return device.read(count);
}

std::uint64_t unsignedAt(const QByteArray& bytes, int offset, int size, bool bigEndian)
{
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i) {
        const auto byte = static_cast<std::uint8_t>(bytes[offset + (bigEndian ? i : size - 1 - i)]);
        value = (value << 8) | byte;
    }
    return value;
}

ImageHeader sized(const char* format, qint64 width, qint64 height)
{
    ImageHeader header;
    header.format = QLatin1String(format);
    header.width = width;
    header.height = height;
    return header;
}

ImageHeader readPng(const QByteArray& start)
{
    // Signature, then the IHDR chunk: length, type, width, height (big-endian).
    if (start.size() < 24 || start.mid(12, 4) != "IHDR")
        return {};
    return sized("PNG", static_cast<qint64>(unsignedAt(start, 16, 4, true)),
        static_cast<qint64>(unsignedAt(start, 20, 4, true)));
}

ImageHeader readBmp(const QByteArray& start)
{
    if (start.size() < 26)
        return {};
    const auto infoSize = unsignedAt(start, 14, 4, false);
    if (infoSize == 12) // the old core header: 16-bit sizes
        return sized("BMP", static_cast<qint64>(unsignedAt(start, 18, 2, false)),
            static_cast<qint64>(unsignedAt(start, 20, 2, false)));
    // 32-bit signed sizes; a negative height means rows from the top.
    const auto width = static_cast<std::int32_t>(unsignedAt(start, 18, 4, false));
    const auto height = static_cast<std::int32_t>(unsignedAt(start, 22, 4, false));
    return sized("BMP", std::abs(static_cast<qint64>(width)), std::abs(static_cast<qint64>(height)));
}

bool isFrameMarker(std::uint8_t marker)
{
    // SOF0..SOF15 without DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

ImageHeader readJpeg(QIODevice& device)
{
    qint64 offset = 2;
    // Real files have a few dozen segments before the frame header; a file
    // of endless empty segments is given up on.
    for (int segments = 0; segments < 4096; ++segments) {
        const QByteArray marker = readAt(device, offset, 2);
        if (marker.size() < 2 || static_cast<std::uint8_t>(marker[0]) != 0xFF)
            return {};
        const auto code = static_cast<std::uint8_t>(marker[1]);
        if (code == 0xFF) { // fill byte
            ++offset;
            continue;
        }
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) { // segments without length
            offset += 2;
            continue;
        }
        if (code == 0xD9 || code == 0xDA) // end of image or scan data before any frame header
            return {};
        const QByteArray segment = readAt(device, offset + 2, 7);
        if (segment.size() < 2)
            return {};
        const auto length = static_cast<qint64>(unsignedAt(segment, 0, 2, true));
        if (length < 2)
            return {};
        if (isFrameMarker(code)) {
            if (segment.size() < 7)
                return {};
            // Length, precision, height, width.
            return sized("JPEG", static_cast<qint64>(unsignedAt(segment, 5, 2, true)),
                static_cast<qint64>(unsignedAt(segment, 3, 2, true)));
        }
        offset += 2 + length;
    }
    return {};
}

// The number a TIFF size entry holds: SHORT, LONG or (BigTIFF) LONG8;
// -1 for any other type.
qint64 tiffEntryNumber(const QByteArray& entry, bool big, bool bigEndian)
{
    const int valueOffset = big ? 12 : 8;
    const auto type = unsignedAt(entry, 2, 2, bigEndian);
    if (type == 3) // SHORT
        return static_cast<qint64>(unsignedAt(entry, valueOffset, 2, bigEndian));
    if (type == 4) // LONG
        return static_cast<qint64>(unsignedAt(entry, valueOffset, 4, bigEndian));
    if (type == 16 && big) // LONG8
        return static_cast<qint64>(unsignedAt(entry, valueOffset, 8, bigEndian) & 0x7fffffffffffffffULL);
    return -1;
}

ImageHeader readTiff(QIODevice& device, const QByteArray& start)
{
    const bool bigEndian = start.startsWith("MM");
    const auto version = unsignedAt(start, 2, 2, bigEndian);
    const bool big = version == 43;
    qint64 ifd = 0;
    if (big) {
        if (start.size() < 16)
            return {};
        ifd = static_cast<qint64>(unsignedAt(start, 8, 8, bigEndian));
    } else {
        ifd = static_cast<qint64>(unsignedAt(start, 4, 4, bigEndian));
    }
    const int countSize = big ? 8 : 2;
    const int entrySize = big ? 20 : 12;
    const QByteArray countBytes = readAt(device, ifd, countSize);
    if (countBytes.size() < countSize)
        return {};
    const auto count = unsignedAt(countBytes, 0, countSize, bigEndian);
    qint64 width = -1;
    qint64 height = -1;
    // The size entries come first (entries are sorted by tag); looking at the
    // first few hundred is plenty and bounds the work.
    for (std::uint64_t i = 0; i < count && i < 512 && (width < 0 || height < 0); ++i) {
        const QByteArray entry = readAt(device, ifd + countSize + static_cast<qint64>(i) * entrySize, entrySize);
        if (entry.size() < entrySize)
            return {};
        const auto tag = unsignedAt(entry, 0, 2, bigEndian);
        if (tag != 256 && tag != 257)
            continue;
        const qint64 value = tiffEntryNumber(entry, big, bigEndian);
        if (value < 0)
            return {};
        (tag == 256 ? width : height) = value;
    }
    if (width < 0 || height < 0)
        return {};
    return sized("TIFF", width, height);
}

// RIFF container: "RIFF", size, "WEBP", then the first chunk: VP8X (extended:
// canvas size), VP8L (lossless bitstream) or "VP8 " (lossy key frame).
ImageHeader readWebp(const QByteArray& start)
{
    if (start.size() < 30)
        return {};
    const QByteArray chunk = start.mid(12, 4);
    if (chunk == "VP8X")
        return sized("WebP", static_cast<qint64>(unsignedAt(start, 24, 3, false)) + 1,
            static_cast<qint64>(unsignedAt(start, 27, 3, false)) + 1);
    if (chunk == "VP8L") {
        if (static_cast<std::uint8_t>(start[20]) != 0x2f)
            return {};
        const auto bits = unsignedAt(start, 21, 4, false);
        return sized("WebP", static_cast<qint64>(bits & 0x3fff) + 1, static_cast<qint64>((bits >> 14) & 0x3fff) + 1);
    }
    if (chunk == "VP8 ") {
        if (start.mid(23, 3) != QByteArray("\x9d\x01\x2a", 3))
            return {};
        return sized("WebP", static_cast<qint64>(unsignedAt(start, 26, 2, false) & 0x3fff),
            static_cast<qint64>(unsignedAt(start, 28, 2, false) & 0x3fff));
    }
    return {};
}

} // namespace

ImageHeader readImageHeader(QIODevice& device)
{
    const QByteArray start = readAt(device, 0, 32);
    if (start.startsWith("\x89PNG\r\n\x1a\n"))
        return readPng(start);
    if (start.startsWith("\xff\xd8"))
        return readJpeg(device);
    if (start.startsWith("BM"))
        return readBmp(start);
    if (start.size() >= 8
        && (start.startsWith(QByteArray("II*\0", 4)) || start.startsWith(QByteArray("MM\0*", 4))
            || start.startsWith(QByteArray("II+\0", 4)) || start.startsWith(QByteArray("MM\0+", 4))))
        return readTiff(device, start);
    if (start.startsWith("RIFF") && start.mid(8, 4) == "WEBP")
        return readWebp(start);
    return {};
}

int storedMaxImageMegapixels()
{
    bool ok = false;
    const int stored = SettingsStore::value(QLatin1String(SettingsKeys::MaxImageMegapixels)).toString().toInt(&ok);
    return ok && stored >= 1 && stored <= kLargestMaxImageMegapixels ? stored : kDefaultMaxImageMegapixels;
}
