/*
 * Refuses anything but regular files before their content is read. On Unix the file kind comes
 * from stat, or, when opening, from fstat on the descriptor already opened, and kindProblem turns
 * it into a reason; elsewhere QFileInfo gives a coarser answer. readRegularFile opens through
 * openRegularFile, rejects a file whose size already exceeds the limit, and reads through
 * readAtMost, which stops one byte past the limit so growth during the read is caught too.
 */
#include "annotation/RegularFile.h"

#include <QFileInfo>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
QString kindProblem(mode_t mode)
{
    if (S_ISREG(mode))
        return {};
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe (FIFO), not a regular file");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device, not a regular file");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket, not a regular file");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder, not a regular file");
    return QStringLiteral("not a regular file");
}
#endif

} // namespace

QString regularFileProblem(const QString& path)
{
#ifdef Q_OS_UNIX
    struct stat status { };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return kindProblem(status.st_mode);
#else
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("No such file or directory");
    return info.isFile() ? QString() : QStringLiteral("not a regular file");
#endif
}

QString openRegularFile(QFile& file, const QString& path, QIODevice::OpenMode mode)
{
    file.close();
#ifdef Q_OS_UNIX
    // O_NONBLOCK: opening a pipe for reading returns at once instead of
    // waiting for a writer; it is cleared again for the regular file.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    struct stat status { };
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        ::close(fd);
        return QString::fromLocal8Bit(std::strerror(error));
    }
    if (const QString problem = kindProblem(status.st_mode); !problem.isEmpty()) {
        ::close(fd);
        return problem;
    }
    // If the flags cannot be read, the descriptor stays non-blocking.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    file.setFileName(path);
    // With AutoCloseHandle the QFile closes the descriptor once it is open; only a failed open
    // leaves it to be closed here.
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return file.errorString();
    }
    return {};
#else
    if (const QString problem = regularFileProblem(path); !problem.isEmpty())
        return problem;
    file.setFileName(path);
    if (!file.open(mode))
        return file.errorString();
    return {};
#endif
}

QString byteCountText(qint64 bytes)
{
    // Decimal units with one decimal place: 999999 gives "999999 bytes" and 3200000000 gives "3.2
    // GB".
    if (bytes < 1000 * 1000)
        return QStringLiteral("%1 bytes").arg(bytes);
    if (bytes < 1000LL * 1000 * 1000)
        return QStringLiteral("%1 MB").arg(static_cast<double>(bytes) / 1e6, 0, 'f', 1);
    return QStringLiteral("%1 GB").arg(static_cast<double>(bytes) / 1e9, 0, 'f', 1);
}

namespace {

QString tooLarge(qint64 size, qint64 maxBytes)
{
    // When size does not exceed maxBytes, as with the -1 that readAtMost passes, the size is given
    // as "more than" the limit.
    return QStringLiteral("too large: %1, more than the %2 such a file may hold")
        .arg(size > maxBytes ? byteCountText(size) : QStringLiteral("more than ") + byteCountText(maxBytes),
            byteCountText(maxBytes));
}

} // namespace

Result<QByteArray> readAtMost(QIODevice& device, qint64 maxBytes)
{
    QByteArray bytes;
    constexpr qint64 step = 1 << 20;
    while (true) {
        // One byte beyond the limit tells a file of exactly maxBytes from a larger one.
        const qint64 want = std::min<qint64>(step, maxBytes + 1 - bytes.size());
        const QByteArray chunk = device.read(want);
        // An empty chunk ends the loop both at the end of the data and on a read error;
        // readRegularFile tells the two apart.
        if (chunk.isEmpty())
            break;
        bytes += chunk;
        // With maxBytes 10 the first request is for 11 bytes: receiving all 11 fails, while 10
        // bytes followed by an empty read succeeds.
        if (bytes.size() > maxBytes)
            return Result<QByteArray>::failure(tooLarge(-1, maxBytes));
    }
    return bytes;
}

Result<QByteArray> readRegularFile(const QString& path, qint64 maxBytes)
{
    QFile file;
    if (const QString problem = openRegularFile(file, path); !problem.isEmpty())
        return Result<QByteArray>::failure(problem);
    // Rejecting by the reported size first avoids reading a file that is already too large.
    if (file.size() > maxBytes)
        return Result<QByteArray>::failure(tooLarge(file.size(), maxBytes));
    Result<QByteArray> read = readAtMost(file, maxBytes);
    if (read && file.error() != QFileDevice::NoError)
        return Result<QByteArray>::failure(file.errorString());
    return read;
}
