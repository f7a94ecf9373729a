#include "annotation/ImageCompleteness.h"

#include <QByteArray>

#include <algorithm>

namespace {

// How far from the end the end marker is looked for: room for the padding
// and trailers that cameras and editors write after it.
constexpr qint64 kTailBytes = 64 * 1024;

} // namespace

bool imageEndsEarly(QIODevice& device, const QString& format)
{
    QByteArray marker;
    if (format == QLatin1String("JPEG"))
        marker = QByteArray("\xFF\xD9", 2);
    else if (format == QLatin1String("PNG"))
        marker = QByteArray("IEND", 4);
    else
        return false;
    const qint64 size = device.size();
    const qint64 from = size > kTailBytes ? size - kTailBytes : 0;
    if (!device.seek(from))
        return false;
    const QByteArray tail = device.read(size - from);
    // A JPEG's end marker counts only after its last scan header (FF DA): a
    // thumbnail in the header has an end marker of its own.
    int after = from == 0 ? 2 : 0;
    if (format == QLatin1String("JPEG"))
        after = std::max(after, tail.lastIndexOf(QByteArray("\xFF\xDA", 2)) + 2);
    return tail.indexOf(marker, after) < 0;
}
