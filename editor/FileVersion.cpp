/*
 * Takes a file's size and modification time from QFileInfo, and compares a fresh reading with an
 * earlier one to spot writes.
 */
#include "editor/FileVersion.h"

#include <QFileInfo>

FileVersion fileVersion(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return {};
    return { true, info.size(), info.lastModified() };
}

bool writtenSince(const FileVersion& read, const QString& path)
{
    const FileVersion now = fileVersion(path);
    return now.exists && now != read;
}
