#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Path lists (--files-from): one path a line, as schedulers and other tools
// hand them out. Line ends may be LF or CRLF; empty lines are left out; the
// rest of a line is the path as it stands, spaces included. Text is UTF-8.
[[nodiscard]] QStringList parsePathList(const QByteArray& bytes);

// Reads the list in file, or standard input for "-". Returns false with error
// set when it cannot be read.
[[nodiscard]] bool readPathList(const QString& file, QStringList* paths, QString* error);
