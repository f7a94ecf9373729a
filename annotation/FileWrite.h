#pragma once

#include <QByteArray>
#include <QString>

// The outcome of writing one of our files. A failed write leaves the previous
// file (or none) untouched; error says why, for the message the user sees.
struct FileWriteResult {
    bool ok = true;
    QString error;

    explicit operator bool() const { return ok; }
};

enum class FileMode { Text, Binary };

// Replaces the file at path with bytes. The bytes go to a temporary file in
// the same folder, which is renamed over the old file only once everything is
// written and flushed: a failure or a crash midway leaves the old file whole.
// Text mode writes line breaks as the platform's text files do.
[[nodiscard]] FileWriteResult writeFileAtomically(const QString& path, const QByteArray& bytes, FileMode mode);
