// A folder that refuses new files (no write permission on it) holding an
// annotation file that may be written: the file is rewritten in place, and
// the result says which way was used. Permissions are not checked for root,
// so as root the write runs in a child process that has given root up.
#include "annotation/FileWrite.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

#ifdef Q_OS_UNIX
// How a write went, told across the process boundary.
enum Way { Failed = 1, Atomic = 2, InPlace = 3, NotRun = 4 };

// Writes as a user the folder's permissions apply to: this process, or,
// for root, a child that takes the "nobody" user first.
Way writeAsUnprivileged(const QString& path, const QByteArray& bytes)
{
    const auto write = [&] {
        const FileWriteResult result = writeFileAtomically(path, bytes, FileMode::Binary);
        return !result.ok ? Failed : result.inPlace ? InPlace : Atomic;
    };
    if (::geteuid() != 0)
        return write();
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(NotRun);
        ::_exit(write());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return NotRun;
    return static_cast<Way>(WEXITSTATUS(status));
}
#endif

} // namespace

#ifdef Q_OS_UNIX
TEST(FileWriteFallback, FolderWithoutWritePermissionIsWrittenInPlaceOrNotAtAll)
{
    QTemporaryDir dir(scratchFolderTemplate());
    ASSERT_TRUE(dir.isValid());
    // Every user may reach the folder; the files are written by everyone.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString writable = dir.filePath("a.anns.json");
    const QString readOnly = dir.filePath("b.anns.json");
    for (const QString& path : { writable, readOnly }) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[ the old annotations, longer than the new ones ]\n");
    }
    ASSERT_EQ(::chmod(QFile::encodeName(writable).constData(), 0666), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(readOnly).constData(), 0444), 0);
    // The folder is opened to every user while it accepts new files ...
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    EXPECT_EQ(writeAsUnprivileged(writable, "[]\n"), Atomic);
    ASSERT_EQ(::chmod(QFile::encodeName(writable).constData(), 0666), 0);

    // ... and refuses them now.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0555), 0);
    EXPECT_EQ(writeAsUnprivileged(writable, "[1]\n"), InPlace);
    EXPECT_EQ(contents(writable), "[1]\n"); // the longer old text is cut off
    // A file that may not be written either stays as it was.
    EXPECT_EQ(writeAsUnprivileged(readOnly, "[2]\n"), Failed);
    EXPECT_EQ(contents(readOnly), "[ the old annotations, longer than the new ones ]\n");
    // No file at all: nothing to write in place.
    EXPECT_EQ(writeAsUnprivileged(dir.filePath("c.anns.json"), "[3]\n"), Failed);
    EXPECT_FALSE(QFile::exists(dir.filePath("c.anns.json")));

    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0700), 0);
}
#endif
