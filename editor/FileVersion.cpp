#include "editor/FileVersion.h"

#include <QFileInfo>

FileVersion fileVersion(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return {};
    return { true, info.size(), info.lastModified() };
}
