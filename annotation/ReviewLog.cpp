/*
 * Keeps a per-folder record of which annotation files were reviewed, as one JSON object per line
 * in a log file beside them. load reads every line into entries keyed by file name and counts the
 * unreadable ones. markReviewed and markNotReviewed build an entry with the file's stat identity
 * (and, when it is reviewed, its SHA-256 digest) and hand it to append. append writes one line
 * under a lock file and may then rewrite the log through compactLocked. ReviewLogs keeps one
 * loaded ReviewLog per absolute folder.
 */
#include "annotation/ReviewLog.h"

#include "annotation/FileWrite.h"
#include "annotation/PrintablePath.h"
#include "annotation/RegularFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A log of a hundred thousand images, each reviewed a few times, is a few
// tens of megabytes; anything far beyond that is not a review log.
constexpr qint64 kMaxLogBytes = qint64(256) * 1024 * 1024;
// How long a marking waits for another program that holds the folder's lock,
// and after how long a lock whose holder died is taken over.
constexpr int kLockWaitMs = 10000;
constexpr int kStaleLockMs = 30000;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Writes all of bytes to fd, going on after partial writes and signals.
bool writeAll(int fd, const char* data, size_t size)
{
    // A short write advances data and size and writes the rest; EINTR retries, and any other error
    // stops with errno left set for the caller.
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

void syncFolder(const QString& folder)
{
    // fsync on the folder makes a newly created or replaced directory entry durable; a folder that
    // cannot be opened is skipped silently.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

AnnotationFileIdentity statAnnotationFile(const QString& path)
{
    AnnotationFileIdentity identity;
    struct stat info { };
    // A missing file, or anything but a regular file, yields the default identity.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return identity;
    identity.size = info.st_size;
    // The modification time is kept in whole nanoseconds: 5 s and 250 ns give 5000000250.
    identity.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    identity.inode = info.st_ino;
    return identity;
}

bool settledBefore(const AnnotationFileIdentity& identity, const QDateTime& moment)
{
    constexpr qint64 kSettleNs = qint64(2) * 1000 * 1000 * 1000;
    // True when moment lies more than two seconds after the modification: mtime 10.0 s and moment
    // 12.5 s give 2.5e9 ns, which is more than 2e9. An invalid moment never counts as settled.
    return moment.isValid() && moment.toMSecsSinceEpoch() * 1000000 - identity.modifiedNs > kSettleNs;
}

QByteArray annotationDigest(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

QString reviewStateText(ReviewState state)
{
    switch (state) {
    case ReviewState::NoAnnotationFile:
        return "no annotation file";
    case ReviewState::Annotated:
        return "not reviewed";
    case ReviewState::Reviewed:
        return "reviewed";
    }
    return QString();
}

QByteArray reviewLine(const ReviewEntry& entry)
{
    // ordered_json keeps keys in insertion order, so every line lists its fields in the same
    // order.
    nlohmann::ordered_json line;
    line["file"] = entry.annotationFile.toStdString();
    line["reviewed"] = entry.reviewed;
    line["size"] = entry.identity.size;
    line["mtime_ns"] = entry.identity.modifiedNs;
    line["inode"] = entry.identity.inode;
    line["sha256"] = entry.identity.sha256.toHex().toStdString();
    line["by"] = entry.by.toStdString();
    // The time is written in UTC with milliseconds, the form parseReviewLine reads back with
    // Qt::ISODateWithMs.
    line["at"] = entry.at.toUTC().toString(Qt::ISODateWithMs).toStdString();
    // "why" appears only for a non-empty reason. dump(-1) writes the object on one line, keeps
    // non-ASCII as UTF-8, and replaces invalid bytes instead of throwing.
    if (!entry.reason.isEmpty())
        line["why"] = entry.reason.toStdString();
    // Names are written as they are; a name that is not valid UTF-8 cannot
    // reach here (Qt cannot name such files).
    return QByteArray::fromStdString(line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

bool parseReviewLine(const QByteArray& line, ReviewEntry& entry)
{
    // With exceptions turned off, malformed JSON yields a discarded value that is not an object,
    // so the line is rejected.
    const nlohmann::json value
        = nlohmann::json::parse(line.constData(), line.constData() + line.size(), nullptr, false);
    if (!value.is_object())
        return false;
    const auto file = value.find("file");
    const auto reviewed = value.find("reviewed");
    // Only file (a string) and reviewed (a boolean) are required; every other field falls back to
    // a default when it is missing or has the wrong type.
    if (file == value.end() || !file->is_string() || reviewed == value.end() || !reviewed->is_boolean())
        return false;
    ReviewEntry parsed;
    parsed.annotationFile = QString::fromStdString(file->get<std::string>());
    // A name with a folder in it is not a file of this folder.
    if (parsed.annotationFile.isEmpty() || parsed.annotationFile.contains('/'))
        return false;
    parsed.reviewed = reviewed->get<bool>();
    const auto number = [&value](const char* key, auto fallback) {
        const auto found = value.find(key);
        // The fallback's type decides how the number is read: size and mtime_ns as qint64, inode
        // as quint64.
        return found != value.end() && found->is_number_integer() ? found->get<decltype(fallback)>() : fallback;
    };
    const auto text = [&value](const char* key) {
        const auto found = value.find(key);
        return found != value.end() && found->is_string() ? QString::fromStdString(found->get<std::string>())
                                                          : QString();
    };
    parsed.identity.size = number("size", qint64(-1));
    parsed.identity.modifiedNs = number("mtime_ns", qint64(0));
    parsed.identity.inode = number("inode", quint64(0));
    parsed.identity.sha256 = QByteArray::fromHex(text("sha256").toLatin1());
    parsed.by = text("by");
    parsed.at = QDateTime::fromString(text("at"), Qt::ISODateWithMs);
    parsed.reason = text("why");
    // entry is assigned only once the line is accepted, so a rejected line leaves it untouched.
    entry = std::move(parsed);
    return true;
}

ReviewLog::ReviewLog(QString folder)
    : folder_(std::move(folder))
{
}

QString ReviewLog::logFileName()
{
    return QStringLiteral("lumitag-reviews.jsonl");
}

QString ReviewLog::logPath(const QString& folder)
{
    return QDir(folder).filePath(logFileName());
}

const ReviewEntry* ReviewLog::entry(const QString& annotationFile) const
{
    const auto found = entries_.constFind(annotationFile);
    return found == entries_.constEnd() ? nullptr : &found.value();
}

Result<bool> ReviewLog::load()
{
    // Entries and counters are reset first, so a failed load leaves an empty log rather than stale
    // entries.
    entries_.clear();
    skippedLines_ = 0;
    lines_ = 0;
    const QString path = logPath(folder_);
    // A missing log counts as an empty record; a symbolic link whose target is missing still goes
    // on to openRegularFile and is reported as a failure.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return true;
    QFile file;
    const QString problem = openRegularFile(file, path);
    if (!problem.isEmpty())
        return Result<bool>::failure(QString("Cannot read the review record %1: %2").arg(printablePath(path), problem));
    if (file.size() > kMaxLogBytes)
        return Result<bool>::failure(QString("Cannot read the review record %1: it is larger than %2 MB")
                                         .arg(printablePath(path))
                                         .arg(kMaxLogBytes / (1024 * 1024)));
    const QByteArray bytes = file.read(kMaxLogBytes + 1);
    // Blank lines are not counted; every other line counts in lines_, and a line that does not
    // parse also counts in skippedLines_.
    for (const QByteArray& line : bytes.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        ++lines_;
        ReviewEntry parsed;
        if (!parseReviewLine(line, parsed)) {
            ++skippedLines_;
            continue;
        }
        entries_.insert(parsed.annotationFile, std::move(parsed));
    }
    return true;
}

ReviewState ReviewLog::stateOf(const QString& annotationFile) const
{
    const QString path = QDir(folder_).filePath(annotationFile);
    // The digest comes from a function that reopens the file as a regular file and hashes its
    // content; it gives an empty digest when the file cannot be opened.
    return stateOf(annotationFile, statAnnotationFile(path), [&path] {
        QFile file;
        if (!openRegularFile(file, path).isEmpty())
            return QByteArray();
        return annotationDigest(file.readAll());
    });
}

QString ReviewLog::currentUser()
{
    // The first non-empty of USER, LOGNAME and USERNAME names the user; when none is set, the
    // numeric user id is used, as in "uid 1000".
    for (const char* name : { "USER", "LOGNAME", "USERNAME" }) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            return value;
    }
    return QString("uid %1").arg(::getuid());
}

Result<bool> ReviewLog::markReviewed(const QString& annotationFile, const QString& by)
{
    const QString path = QDir(folder_).filePath(annotationFile);
    QFile file;
    // Opening first refuses a pipe or a device before any identity is recorded.
    const QString problem = openRegularFile(file, path);
    if (!problem.isEmpty())
        return Result<bool>::failure(QString("Cannot mark %1 reviewed: %2").arg(printablePath(path), problem));
    ReviewEntry entry;
    entry.annotationFile = annotationFile;
    entry.reviewed = true;
    // The identity is taken around the read, so that a file replaced while it
    // was read is not recorded with the other file's digest.
    entry.identity = statAnnotationFile(path);
    entry.identity.sha256 = annotationDigest(file.readAll());
    if (!statAnnotationFile(path).sameStat(entry.identity))
        return Result<bool>::failure(
            QString("Cannot mark %1 reviewed: it changed while it was read").arg(printablePath(path)));
    entry.by = by.isEmpty() ? currentUser() : by;
    entry.at = QDateTime::currentDateTimeUtc();
    return append(entry);
}

Result<bool> ReviewLog::markNotReviewed(const QString& annotationFile, const QString& reason, const QString& by)
{
    ReviewEntry entry;
    entry.annotationFile = annotationFile;
    entry.reviewed = false;
    // No content is read here, so the entry carries no digest; a missing file leaves the default
    // identity.
    entry.identity = statAnnotationFile(QDir(folder_).filePath(annotationFile));
    entry.by = by.isEmpty() ? currentUser() : by;
    entry.at = QDateTime::currentDateTimeUtc();
    entry.reason = reason;
    return append(entry);
}

Result<bool> ReviewLog::append(const ReviewEntry& entry)
{
    const QString path = logPath(folder_);
    const auto failure = [&path](const QString& reason) {
        return Result<bool>::failure(QString("Cannot write the review record %1: %2").arg(printablePath(path), reason));
    };
    // The lock stays held until the function returns, so it also covers the optional compaction
    // below.
    QLockFile lock(path + ".lock");
    lock.setStaleLockTime(kStaleLockMs);
    if (!lock.tryLock(kLockWaitMs))
        return failure(lock.error() == QLockFile::LockFailedError ? QString("another program holds its lock")
                                                                  : QString("its lock file cannot be made"));
    // Whether the log exists is noted before the open creates it, so that only a new log costs a
    // folder sync.
    const bool created = !QFileInfo::exists(path);
    // Never written through a symbolic link, always at the end.
    const int fd
        = ::open(QFile::encodeName(path).constData(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return failure(systemError(errno));
    struct stat info { };
    // O_NOFOLLOW refuses a link as the last path component, and fstat then checks that the opened
    // file is regular.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return failure("not a regular file");
    }
    QByteArray bytes;
    // A writer that died in the middle of a line left it unfinished: close it,
    // so that the new line stays a line of its own.
    char last = '\n';
    if (info.st_size > 0 && ::pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n')
        bytes += '\n';
    bytes += reviewLine(entry);
    bytes += '\n';
    const bool ok = writeAll(fd, bytes.constData(), static_cast<size_t>(bytes.size())) && ::fsync(fd) == 0;
    // errno is saved before close, which may change it.
    const int error = errno;
    ::close(fd);
    if (!ok)
        return failure(systemError(error));
    if (created)
        syncFolder(folder_);
    // The in-memory record changes only after the line is on disk.
    entries_.insert(entry.annotationFile, entry);
    ++lines_;
    // A record that grew large with many lines per file is rewritten with one
    // line per file; the line just written is in it, and a failure leaves the
    // record as it was.
    if (info.st_size + bytes.size() >= compactFromBytes_ && lines_ >= 2 * entries_.size())
        (void)compactLocked();
    return true;
}

Result<int> ReviewLog::compact()
{
    const QString path = logPath(folder_);
    // compact is the public entry point that takes the lock; compactLocked expects its caller to
    // hold it already.
    QLockFile lock(path + ".lock");
    lock.setStaleLockTime(kStaleLockMs);
    if (!lock.tryLock(kLockWaitMs))
        return Result<int>::failure(
            QString("Cannot rewrite the review record %1: another program holds its lock").arg(printablePath(path)));
    return compactLocked();
}

Result<int> ReviewLog::compactLocked()
{
    const QString path = logPath(folder_);
    const auto failure = [&path](const QString& reason) {
        return Result<int>::failure(
            QString("Cannot rewrite the review record %1: %2").arg(printablePath(path), reason));
    };
    // Read again under the lock: other programs' lines count too.
    ReviewLog current(folder_);
    if (const Result<bool> loaded = current.load(); !loaded)
        return Result<int>::failure(loaded.error());
    // One line per file, the newest, in the order of the newest lines.
    std::vector<const ReviewEntry*> newest;
    newest.reserve(static_cast<std::size_t>(current.entries_.size()));
    for (const ReviewEntry& entry : current.entries_)
        newest.push_back(&entry);
    // Entries are sorted by time, with ties broken by file name, so the same entries always
    // produce the same rewritten text.
    std::sort(newest.begin(), newest.end(), [](const ReviewEntry* a, const ReviewEntry* b) {
        return a->at != b->at ? a->at < b->at : a->annotationFile < b->annotationFile;
    });
    QByteArray text;
    for (const ReviewEntry* entry : newest) {
        text += reviewLine(*entry);
        text += '\n';
    }
    // The whole record is replaced through writeFileAtomically, and the folder is then synced as
    // it is for a new file.
    const FileWriteResult written = writeFileAtomically(path, text, FileMode::Binary);
    if (!written.ok)
        return failure(written.error);
    syncFolder(folder_);
    // dropped counts superseded and unreadable lines together: 12 lines, one of them unreadable,
    // for 4 files give 8.
    const int dropped = current.lines_ - current.entries_.size();
    // This object takes over the freshly loaded entries, including other programs' lines, and from
    // now on counts one line per entry.
    entries_ = current.entries_;
    skippedLines_ = 0;
    lines_ = entries_.size();
    return dropped;
}

Result<ReviewState> ReviewLogs::stateOf(const QString& annotationPath)
{
    const QFileInfo info(annotationPath);
    // operator[] makes an empty slot for a new folder; the log is created and loaded only then, so
    // later files of the same folder reuse it.
    std::shared_ptr<ReviewLog>& log = logs_[info.absolutePath()];
    if (!log) {
        log = std::make_shared<ReviewLog>(info.absolutePath());
        if (const Result<bool> loaded = log->load(); !loaded)
            return Result<ReviewState>::failure(loaded.error());
    }
    return log->stateOf(info.fileName());
}
