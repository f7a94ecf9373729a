/*
 * Withdraws a review before its annotation file is replaced. Each folder's review record is cached
 * together with the file identity it was loaded at, and it is reloaded only when the record file's
 * stat has changed.
 */
#include "batch/ReviewWithdrawal.h"

#include "annotation/ReviewLog.h"

#include <QFileInfo>

// The record of one folder, read again when another program changed it.
struct ReviewWithdrawal::Folder {
    explicit Folder(const QString& folder)
        : log(folder)
    {
    }
    ReviewLog log;
    AnnotationFileIdentity seen;
};

ReviewWithdrawal::ReviewWithdrawal() = default;
ReviewWithdrawal::~ReviewWithdrawal() = default;

QString ReviewWithdrawal::withdraw(const QString& annotationPath, const QString& reason)
{
    const QFileInfo info(annotationPath);
    const QString folderPath = info.absolutePath();
    const AnnotationFileIdentity logNow = statAnnotationFile(ReviewLog::logPath(folderPath));
    if (!logNow.exists())
        return QString();
    // The folder entry is made only after the record is known to exist, so folders without a
    // record are never cached.
    std::shared_ptr<Folder>& folder = folders_[folderPath];
    if (!folder)
        folder = std::make_shared<Folder>(folderPath);
    if (!folder->seen.sameStat(logNow)) {
        if (const Result<bool> loaded = folder->log.load(); !loaded)
            return loaded.error();
        folder->seen = logNow;
    }
    const ReviewEntry* entry = folder->log.entry(info.fileName());
    if (entry == nullptr || !entry->reviewed)
        return QString();
    const Result<bool> written = folder->log.markNotReviewed(info.fileName(), reason);
    // The write just made changed the record's stat; taking it again keeps the next call from
    // reloading what this one wrote.
    folder->seen = statAnnotationFile(ReviewLog::logPath(folderPath));
    return written ? QString() : written.error();
}
