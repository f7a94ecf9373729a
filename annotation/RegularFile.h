#pragma once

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
