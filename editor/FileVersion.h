#pragma once

#include <QDateTime>
#include <QString>

// A file's size and modification time; exists false when there is no file.
// Two versions that differ mean the file was written in between (by this
// program or another one).
struct FileVersion {
    bool exists = false;
    qint64 size = 0;
    QDateTime modified;
    bool operator==(const FileVersion& other) const
    {
        return exists == other.exists && size == other.size && modified == other.modified;
    }
    bool operator!=(const FileVersion& other) const { return !(*this == other); }
};

// The version of the file at path as it is on disk now.
[[nodiscard]] FileVersion fileVersion(const QString& path);

// Whether the file at path holds something another program wrote since the
// version read: it exists and is not that version. A file that was removed
// since holds nothing a write could lose, so writing it again asks nothing.
[[nodiscard]] bool writtenSince(const FileVersion& read, const QString& path);
