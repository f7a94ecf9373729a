#pragma once

#include "annotation/Result.h"

#include <QByteArray>
#include <QFile>
#include <QString>

// Files the program reads (images, models, meta, annotation and cache files)
// are regular files, reached directly or through symbolic links. Anything
// else under such a name (a named pipe, a device, a socket, a folder) is
// refused before it is opened for reading, so that a pipe cannot make a read
// wait forever and a device such as /dev/zero cannot feed it without end.

// Why path is not a regular file that can be read, after following links
// ("a named pipe (FIFO), not a regular file", "No such file or directory"),
// or an empty text when it is one. Does not open the file.
[[nodiscard]] QString regularFileProblem(const QString& path);

// Opens path read-only into file (closed before) when it is a regular file,
// checked on the opened file itself so that the name cannot be swapped in
// between. A named pipe is not waited for. Returns an empty text on success,
// otherwise why not.
[[nodiscard]] QString openRegularFile(QFile& file, const QString& path, QIODevice::OpenMode mode = QIODevice::ReadOnly);

// The whole content of a regular file opened as openRegularFile does, when
// it holds at most maxBytes. A larger file, or one that keeps growing while it
// is read, is refused as too large (with its size) instead of being read
// without end; a pipe or device is refused as above. The failure is the
// reason without the path ("a named pipe (FIFO), not a regular file", "too
// large: 3.2 GB, more than the 16 MB such a file may hold").
[[nodiscard]] Result<QByteArray> readRegularFile(const QString& path, qint64 maxBytes);

// The first maxBytes of device and whether there were more (read in steps,
// so an endless source stops at the limit).
[[nodiscard]] Result<QByteArray> readAtMost(QIODevice& device, qint64 maxBytes);

// A byte count for a message: "512 bytes", "16 MB", "3.2 GB".
[[nodiscard]] QString byteCountText(qint64 bytes);
