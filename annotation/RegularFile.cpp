#include "annotation/RegularFile.h"

#include <QFileInfo>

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
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    file.setFileName(path);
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
