/*
 * Replaces files atomically. On Unix, writeUnix writes the bytes to a locked temporary beside the
 * target, syncs it, renames it over the target and syncs the folder. When the folder refuses new
 * files, it rewrites an existing regular file in place instead. The first write into each folder
 * removes temporaries that no writer holds locked any more. Elsewhere QSaveFile does the work.
 * Every failure returns a FileWriteResult with a message naming the path and the bare reason.
 */
#include "annotation/FileWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const QRegularExpression& temporaryNamePattern()
{
    // It is built once and is stricter than the directory glob, so the cleaner removes only names
    // of the form writeUnix creates.
    static const QRegularExpression pattern(QStringLiteral("^.+\\.lumitag-[A-Za-z0-9]{6}\\.tmp$"));
    return pattern;
}

FileWriteResult failure(const QString& path, const QString& reason)
{
    return { false, QStringLiteral("Cannot write %1: %2").arg(path, reason), reason };
}

#ifdef Q_OS_UNIX

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString randomTag()
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString tag;
    for (int i = 0; i < 6; ++i)
        tag += QLatin1Char(letters[QRandomGenerator::global()->bounded(62)]);
    return tag;
}

// Each folder is cleaned of leftovers once per process.
void cleanFolderOnce(const QString& folder)
{
    static QMutex mutex;
    static QSet<QString> cleaned;
    {
        QMutexLocker lock(&mutex);
        // The folder is marked under the lock before cleaning, so two threads never clean the same
        // folder; the cleaning itself runs without the lock.
        if (cleaned.contains(folder))
            return;
        cleaned.insert(folder);
    }
    (void)removeLeftoverTemporaryFiles(folder);
}

bool writeAll(int fd, const QByteArray& bytes, int* error)
{
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            *error = errno;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

// Rewrites an existing regular file through its own descriptor: the bytes,
// then the length, then the disk. Used only when the folder refuses a new file.
FileWriteResult writeInPlace(const QString& path, const QByteArray& target, const QByteArray& bytes, int folderError)
{
    // O_NOFOLLOW refuses a link that appeared at the path after lstat. Any failure here reports
    // the folder's original error, not this one.
    const int fd = ::open(target.constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return failure(path, systemReason(folderError));
    struct stat status { };
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return failure(path, systemReason(folderError));
    }
    int error = 0;
    const bool written = writeAll(fd, bytes, &error);
    // Truncation comes after the write so that shorter content leaves no old tail: 10 new bytes
    // over 100 old ones leave a file of 10 bytes.
    if (written && (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0 || ::fsync(fd) != 0))
        error = errno;
    ::close(fd);
    if (!written || error != 0)
        return failure(path, systemReason(error));
    FileWriteResult result;
    result.inPlace = true;
    return result;
}

FileWriteResult writeUnix(const QString& path, const QByteArray& bytes)
{
    const QByteArray target = QFile::encodeName(path);
    struct stat existing { };
    const bool exists = ::lstat(target.constData(), &existing) == 0;
    // lstat does not follow links, so a link at the path is seen here and refused.
    if (exists && S_ISLNK(existing.st_mode))
        return failure(path, QStringLiteral("it is a symbolic link, and links are not written through"));
    if (exists && S_ISDIR(existing.st_mode))
        return failure(path, QStringLiteral("it is a folder"));

    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    cleanFolderOnce(folder);

    // Create the temporary file (never through a link), lock it so that a
    // cleaner knows it is in use, and check that no cleaner removed it
    // between the two steps.
    int fd = -1;
    QByteArray temporary;
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = QFile::encodeName(folder + "/" + info.fileName() + ".lumitag-" + randomTag() + ".tmp");
        // O_EXCL fails on any existing name and with O_NOFOLLOW never opens a link; on EEXIST a
        // fresh tag is tried, up to 100 times.
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST && attempt < 100)
                continue;
            const int refused = errno;
            // A refused permission falls back to writing in place only when a regular file already
            // exists; every other error fails.
            if ((refused == EACCES || refused == EPERM) && exists && S_ISREG(existing.st_mode))
                return writeInPlace(path, target, bytes, refused);
            return failure(path, systemReason(refused));
        }
        struct stat status { };
        // A cleaner can unlink the file between the open and the flock. An st_nlink of 0 shows
        // that, and the loop retries with a new name.
        if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &status) != 0 || status.st_nlink == 0) {
            ::close(fd);
            fd = -1;
            if (attempt >= 100)
                return failure(path, QStringLiteral("the temporary file kept vanishing"));
        }
    }
    // Once the temporary exists, every failure unlinks it before closing, so no partial file is
    // left behind.
    const auto abandon = [&](int error) {
        ::unlink(temporary.constData());
        ::close(fd);
        return failure(path, systemReason(error));
    };
    // The new file keeps the permissions of the one it replaces.
    if (exists && S_ISREG(existing.st_mode))
        (void)::fchmod(fd, existing.st_mode & 07777);
    int error = 0;
    if (!writeAll(fd, bytes, &error))
        return abandon(error);
    // The data is flushed before the rename, so the target name never points at an unwritten file
    // after a crash.
    if (::fsync(fd) != 0)
        return abandon(errno);
    // rename swaps the target in one step within the folder; the lock ends with the close after
    // it.
    if (::rename(temporary.constData(), target.constData()) != 0)
        return abandon(errno);
    ::close(fd);
    // The rename itself reaches the disk only with the folder.
    const int folderFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        (void)::fsync(folderFd);
        ::close(folderFd);
    }
    return {};
}

#endif

} // namespace

bool isTemporaryWriteName(const QString& fileName)
{
    return temporaryNamePattern().match(fileName).hasMatch();
}

QStringList removeLeftoverTemporaryFiles(const QString& folder)
{
    QStringList removed;
#ifdef Q_OS_UNIX
    const QStringList names = QDir(folder).entryList(
        { QStringLiteral("*.lumitag-??????.tmp") }, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString& name : names) {
        if (!isTemporaryWriteName(name))
            continue;
        const QString path = folder + "/" + name;
        const QByteArray native = QFile::encodeName(path);
        // O_NONBLOCK keeps the open from waiting on a special file, and the fstat check then skips
        // anything that is not a regular file.
        const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat status { };
        // A writer at work holds the lock; a killed one does not.
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0
            && ::unlink(native.constData()) == 0)
            removed << path;
        ::close(fd);
    }
#else
    Q_UNUSED(folder)
#endif
    return removed;
}

FileWriteResult writeFileAtomically(const QString& path, const QByteArray& bytes, FileMode mode)
{
#ifdef Q_OS_UNIX
    Q_UNUSED(mode) // text and binary files are the same here
    return writeUnix(path, bytes);
#else
    // QSaveFile writes to a temporary of its own and renames it on commit; Text mode lets the
    // platform translate line endings.
    QSaveFile file(path);
    QIODevice::OpenMode openMode = QIODevice::WriteOnly;
    if (mode == FileMode::Text)
        openMode |= QIODevice::Text;
    if (!file.open(openMode))
        return failure(path, file.errorString());
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        // cancelWriting discards the temporary, so the target keeps its old content.
        file.cancelWriting();
        return failure(path, reason);
    }
    if (!file.commit())
        return failure(path, file.errorString());
    return {};
#endif
}
