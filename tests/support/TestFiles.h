#pragma once

// Files made and read back by tests.

#include <QByteArray>
#include <QFile>
#include <QString>

// Writes bytes to path, replacing what was there; true when the file opened
// and took every byte.
[[nodiscard]] inline bool writeFileBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file's bytes, whole; empty when it cannot be opened.
[[nodiscard]] inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
