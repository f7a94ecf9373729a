#pragma once

#include <QIODevice>
#include <QString>

// Whether an image file holds its whole picture. The decoders fill what a
// file that ends early does not hold (libjpeg paints the rest grey and only
// warns), so a cut-off download or copy would otherwise be shown and
// annotated as if it were whole.
//
// The check reads only the file's last bytes: a JPEG ends with its end-of-image
// marker (FF D9), a PNG with its IEND chunk. In a JPEG's compressed data every
// FF byte is followed by 00 or a restart marker, so FF D9 near the end is the
// real end marker when it follows the last scan header (a thumbnail in the
// header ends with one too); trailing bytes some programs append after it are
// allowed.
// Other formats are taken as complete.
//
// format: ImageHeader::format ("JPEG", "PNG", ...); the device is open for
// reading and seekable; its position is changed.
[[nodiscard]] bool imageEndsEarly(QIODevice& device, const QString& format);
