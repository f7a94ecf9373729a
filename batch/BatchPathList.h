#pragma once

#include "annotation/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Path lists (--files-from): one path a line, as schedulers and other tools
// hand them out. Line ends may be LF or CRLF; empty lines are left out; the
// rest of a line is the path as it stands, spaces included. Text is UTF-8.
[[nodiscard]] QStringList parsePathList(const QByteArray& bytes);

// The largest list read: some million paths.
inline constexpr qint64 kMaxPathListBytes = 256LL << 20;

// Reads the list in file (a regular file: a pipe or device is refused), or
// standard input for "-", at most kMaxPathListBytes of either; the message
// says why it cannot be read.
[[nodiscard]] Result<QStringList> readPathList(const QString& file);
