/*
 * Validates the output folder of a dataset export, stages the new dataset in a locked hidden
 * folder beside it, and swaps that folder into place. The call order is inspect, then stage, then
 * commit. inspect resolves links, clears what killed exports left, and refuses folders that hold
 * anything an earlier export did not write. stage creates and locks the ".partial-" folder. commit
 * flushes it and exchanges it with the old folder, or uses a two-rename fallback through a
 * ".previous-" name that the next inspect can undo. The staging path and its locked descriptor are
 * owned by one ExportDestination, and its destructor removes the staging folder when nothing was
 * committed.
 */
#include "batch/DatasetExportCommit.h"

#include "annotation/MetaFile.h"
#include "annotation/PrintablePath.h"
#include "annotation/RegularFile.h"
#include "batch/DatasetExport.h"
#include "batch/DatasetManifest.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The largest manifest read: about ten million entries.
constexpr qint64 kMaxManifestBytes = qint64(1) << 30;

QString systemError()
{
    // errno must still hold the failing call's code, so this is called straight after that call,
    // before any other call can overwrite it.
    return QString::fromLocal8Bit(std::strerror(errno));
}

QByteArray nativeName(const QString& path)
{
    // Converts to the local 8-bit encoding that the POSIX calls below expect.
    return QFile::encodeName(path);
}

// Whether path is a folder itself, not a link to one.
bool isRealFolder(const QString& path)
{
    struct stat status { };
    // lstat does not follow a link, so a link to a folder gives false; removeRecursively is only
    // reached through this check.
    return ::lstat(nativeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Opens the folder at path (never through a link) and locks it; -1 when it
// cannot be opened, or when wait is false and another process holds it.
int lockFolder(const QString& path, bool wait)
{
    // O_NOFOLLOW makes open fail on a link, and O_DIRECTORY makes it fail on a file, so only a
    // real folder can be locked.
    const int fd = ::open(nativeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // flock locks belong to the open descriptor, so the lock lasts until that descriptor is
    // closed; LOCK_NB turns a held lock into an immediate failure instead of a wait.
    if (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The hidden entries beside target that an export of target leaves while it
// runs: ".<name>.<kind>-XXXXXX".
QStringList hiddenEntries(const QString& target, const char* kind)
{
    const QFileInfo info(target);
    // For target "/d/out" and kind "partial", prefix is ".out.partial-" (13 characters), so only
    // names of 19 characters match: the six characters mkdtemp puts in place of XXXXXX.
    const QString prefix = "." + info.fileName() + "." + kind + "-";
    QStringList paths;
    const QDir parent(info.absolutePath());
    // QDir::Name sorting gives a fixed order, which decides which ".previous-" folder is put back
    // first.
    for (const QString& name : parent.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        if (name.size() == prefix.size() + 6 && name.startsWith(prefix))
            paths << parent.filePath(name);
    }
    return paths;
}

// Puts back a dataset that an export killed between its two renames moved
// aside, and removes the staging folders of killed exports and old datasets
// that were replaced but not yet removed.
void clearLeftovers(const QString& target, QStringList* notes)
{
    QStringList previous = hiddenEntries(target, "previous");
    // A dataset is put back only when nothing is at the target, not even a dangling link, so an
    // existing dataset is never overwritten.
    if (!QFileInfo::exists(target) && !QFileInfo(target).isSymLink() && !previous.isEmpty()
        && isRealFolder(previous.front()) && QDir().rename(previous.front(), target)) {
        *notes << QString("%1 was put back: an export that was stopped had moved it aside to %2.")
                      .arg(printablePath(target), printablePath(previous.front()));
        // The restored entry is now the target, so it is dropped from the list that is removed
        // below.
        previous.removeFirst();
    }
    for (const QString& path : previous + hiddenEntries(target, "partial")) {
        if (!isRealFolder(path))
            continue;
        // A running export keeps its staging folder locked, so the non-blocking lock fails and
        // that folder is skipped; a folder whose export was killed has no holder any more.
        const int fd = lockFolder(path, false);
        if (fd < 0)
            continue; // an export at work holds it
        QDir(path).removeRecursively();
        ::close(fd);
        *notes
            << QString("Removed %1, left by an export that was stopped before it finished.").arg(printablePath(path));
    }
}

// Why the existing folder target may not be replaced, or nothing.
QString notReplaceable(const QString& target)
{
    // The scan describes what the folder holds now; it is compared below with the manifest the
    // earlier export wrote.
    const Result<DatasetManifest> actual = scanDatasetFolder(target);
    if (!actual)
        return QString("%1 is not a dataset written by lumitag export (%2); it is left as it is. Choose a new or "
                       "empty folder.")
            .arg(printablePath(target), actual.error());
    // An empty folder with no manifest can be replaced, but an empty folder that still has a
    // manifest goes on to the checks below.
    if (actual.value().entries.empty() && !QFileInfo::exists(target + "/" + datasetManifestFileName()))
        return QString();
    const QString manifestPath = target + "/" + datasetManifestFileName();
    QFile file;
    QString problem = openRegularFile(file, manifestPath);
    // Capping the size keeps a huge file from being read whole into memory.
    if (problem.isEmpty() && file.size() > kMaxManifestBytes)
        problem = "too large";
    QByteArray text;
    if (problem.isEmpty()) {
        text = file.readAll();
        if (file.error() != QFileDevice::NoError)
            problem = file.errorString();
    }
    Result<DatasetManifest> listed
        = problem.isEmpty() ? parseDatasetManifest(text) : Result<DatasetManifest>::failure(problem);
    if (!listed)
        return QString("%1 exists and is not a dataset written by lumitag export (it has no readable %2, the list of "
                       "what an export wrote: %3); it is left as it is. Choose a new or empty folder.")
            .arg(printablePath(target), datasetManifestFileName(), listed.error());
    // Every entry that is present but missing from the manifest, or that differs from it, makes
    // the folder not replaceable.
    const QStringList unlisted = unlistedEntries(actual.value(), listed.value(), 5);
    if (unlisted.isEmpty())
        return QString();
    QStringList shown;
    for (const QString& path : unlisted)
        shown << printablePath(path);
    return QString("%1 holds what an earlier export did not write, or changed since (%2); it is left as it is. Move "
                   "those away, or choose a new or empty folder.")
        .arg(printablePath(target), shown.join(", "));
}

} // namespace

ExportDestination::ExportDestination(ExportDestination&& other) noexcept
    : target_(std::move(other.target_))
    , earlier_(std::move(other.earlier_))
    , existed_(other.existed_)
    , staging_(std::move(other.staging_))
    , stagingLock_(other.stagingLock_)
    , committed_(other.committed_)
{
    // Clearing the source's staging path and lock stops its destructor from removing the folder or
    // closing the descriptor that this object now owns.
    other.staging_.clear();
    other.stagingLock_ = -1;
}

ExportDestination::~ExportDestination()
{
    // The isRealFolder check keeps removeRecursively from following a link that has taken the
    // staging name.
    if (!committed_ && !staging_.isEmpty() && isRealFolder(staging_))
        QDir(staging_).removeRecursively();
    if (stagingLock_ >= 0)
        ::close(stagingLock_);
}

Result<ExportDestination> ExportDestination::inspect(const QString& outDir, QStringList* notes)
{
    ExportDestination destination;
    // cleanPath removes "." and "..", and a trailing "/", so fileName gives the folder's own name
    // for the hidden names that are built beside it.
    QString target = QDir::cleanPath(QFileInfo(outDir).absoluteFilePath());
    const QFileInfo link(target);
    if (link.isSymLink()) {
        const QString resolved = link.canonicalFilePath();
        if (resolved.isEmpty() || !QFileInfo(resolved).isDir())
            return Result<ExportDestination>::failure(
                QString("%1 is a symbolic link to %2, which is not a folder; choose a folder.")
                    .arg(printablePath(target), printablePath(link.symLinkTarget())));
        *notes << QString("%1 is a symbolic link: the dataset is written to %2, the folder it names.")
                      .arg(printablePath(target), printablePath(resolved));
        // From here on every path, hidden names included, is built beside the resolved folder, so
        // the link itself stays untouched.
        target = resolved;
    }
    destination.target_ = target;
    // Leftovers are cleared before the existence checks, so a dataset that gets put back is then
    // checked like any existing folder.
    clearLeftovers(target, notes);
    const QFileInfo info(target);
    if (!info.exists())
        return Result<ExportDestination>(std::move(destination));
    if (!info.isDir())
        return Result<ExportDestination>::failure(
            QString("%1 exists and is not a folder; choose a new or empty folder.").arg(printablePath(target)));
    if (const QString problem = notReplaceable(target); !problem.isEmpty())
        return Result<ExportDestination>::failure(problem);
    destination.existed_ = true;
    const QString earlierMeta = target + "/" + datasetMetaFileName();
    if (QFileInfo::exists(earlierMeta)) {
        try {
            // A meta file that cannot be read only loses the earlier class ids; the export still
            // goes on.
            destination.earlier_ = readMetaFile(earlierMeta);
        } catch (const MetaFileOpenError& e) {
            *notes << QString::fromStdString(e.what()) + " The earlier export's class ids are not kept.";
        } catch (const nlohmann::json::exception& e) {
            *notes << QString("Cannot read %1: %2. The earlier export's class ids are not kept.")
                          .arg(printablePath(earlierMeta), QString::fromUtf8(e.what()));
        }
    }
    return Result<ExportDestination>(std::move(destination));
}

Result<QString> ExportDestination::stage()
{
    const QFileInfo info(target_);
    const QString parent = info.absolutePath();
    if (!QDir().mkpath(parent))
        return Result<QString>::failure(QString("Cannot create the folder %1.").arg(printablePath(parent)));
    // The staging folder sits in the same parent as the target, so the later rename stays on one
    // file system; mkdtemp replaces the XXXXXX in place.
    QByteArray pattern = nativeName(parent + "/." + info.fileName() + ".partial-XXXXXX");
    if (!::mkdtemp(pattern.data()))
        return Result<QString>::failure(QString("Cannot write in %1: %2").arg(printablePath(parent), systemError()));
    staging_ = QFile::decodeName(pattern);
    // The folder was just created and no other process holds it, so waiting cannot block; if
    // locking fails, staging_ is already set and the destructor still removes the folder.
    stagingLock_ = lockFolder(staging_, true);
    if (stagingLock_ < 0)
        return Result<QString>::failure(QString("Cannot lock %1: %2").arg(printablePath(staging_), systemError()));
    return staging_;
}

Result<QString> ExportDestination::commit()
{
    // syncfs flushes the whole file system that holds the staging folder, so every file written
    // into it reaches the disk before the rename makes the dataset visible.
    if (::syncfs(stagingLock_) != 0)
        return Result<QString>::failure(
            QString("Cannot flush %1 to the disk: %2").arg(printablePath(staging_), systemError()));
    // mkdtemp made it private; the dataset is readable like any folder.
    (void)::fchmod(
        stagingLock_, 0755 & ~[] {
            // umask can only be read by setting it, so it is set to 0 and restored straight away;
            // with umask 022 the folder gets 0755, and with 077 it gets 0700.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            return mask;
        }());
    const QByteArray from = nativeName(staging_);
    const QByteArray to = nativeName(target_);
    QString old;
    // With no target there is nothing to replace, so one rename is enough.
    if (!QFileInfo::exists(target_)) {
        if (::rename(from.constData(), to.constData()) != 0)
            return Result<QString>::failure(
                QString("Cannot move the dataset into %1: %2").arg(printablePath(target_), systemError()));
    } else {
        // Someone may have put files into the old dataset while this one was written.
        if (const QString problem = notReplaceable(target_); !problem.isEmpty())
            return Result<QString>::failure(problem);
        // After the exchange, the staging path names the old dataset, so that path is removed
        // below.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0) {
            old = staging_;
        } else if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
            // No exchange on this file system: the old folder moves aside first.
            old = staging_;
            // ".partial-" is 9 characters: "/d/.out.partial-a1B2c3" becomes
            // "/d/.out.previous-a1B2c3", the name that clearLeftovers looks for to put the dataset
            // back.
            old.replace(old.lastIndexOf(".partial-"), 9, ".previous-");
            if (::rename(to.constData(), nativeName(old).constData()) != 0)
                return Result<QString>::failure(
                    QString("Cannot replace %1: %2").arg(printablePath(target_), systemError()));
            // Between these two renames the target name is missing; if this second rename fails,
            // the old folder is renamed back.
            if (::rename(from.constData(), to.constData()) != 0) {
                const QString reason = systemError();
                ::rename(nativeName(old).constData(), to.constData());
                return Result<QString>::failure(
                    QString("Cannot move the dataset into %1: %2").arg(printablePath(target_), reason));
            }
        } else {
            return Result<QString>::failure(
                QString("Cannot replace %1: %2").arg(printablePath(target_), systemError()));
        }
    }
    // Set before the old folder is removed: from here the staging path no longer holds the new
    // dataset, so the destructor must not remove it.
    committed_ = true;
    const int parent
        = ::open(nativeName(QFileInfo(target_).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // An fsync on the parent folder makes the renames themselves last on the disk.
    if (parent >= 0) {
        (void)::fsync(parent);
        ::close(parent);
    }
    // The lock descriptor now refers to the new dataset at the target and stays open until the
    // destructor closes it.
    if (!old.isEmpty() && isRealFolder(old))
        QDir(old).removeRecursively();
    return target_;
}
