#pragma once

#include <QDir>
#include <QString>

// A template for QTemporaryDir in a memory file system when there is one.
// Settings files are flushed to disk on every write, which costs milliseconds
// per call on a real disk and nothing in memory.
inline QString scratchFolderTemplate()
{
    return QDir("/dev/shm").exists() ? QString("/dev/shm/lumitag-test-XXXXXX")
                                     : QDir::tempPath() + "/lumitag-test-XXXXXX";
}
