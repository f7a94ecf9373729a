// A JPEG that is nothing but its start and a frame header declaring
// width x height: a few dozen bytes whose decoding would take the full size.
#pragma once

#include <QByteArray>

inline QByteArray bigEndian16(int value)
{
    return QByteArray(1, static_cast<char>((value >> 8) & 0xFF)) + QByteArray(1, static_cast<char>(value & 0xFF));
}

inline QByteArray headerOnlyJpeg(int width, int height)
{
    QByteArray bytes("\xFF\xD8", 2);
    bytes += QByteArray("\xFF\xC0", 2) + bigEndian16(17) + QByteArray(1, 8) + bigEndian16(height) + bigEndian16(width)
        + QByteArray(1, 3);
    for (int component = 1; component <= 3; ++component)
        bytes += QByteArray(1, static_cast<char>(component)) + QByteArray("\x11\x00", 2);
    return bytes;
}
