#pragma once

#include "annotation/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <memory>

// Which annotation files of a folder a person has confirmed as they are.
//
// The record lives beside the images, one log per folder
// (lumitag-reviews.jsonl), so that the annotation files keep their format and
// their confidences, and a folder that is copied or moved takes its record
// along. Every action (marked reviewed, marked not reviewed) is one line
// appended under a lock file, flushed to the disk before the lock is let go:
// two people marking different images of one shared folder both keep their
// lines, and a crash while writing loses at most the line being written (an
// unfinished last line is skipped on reading and closed before the next one is
// appended). The newest line of a file wins.
//
// A review holds only for the bytes it saw: the line keeps the annotation
// file's size, modification time, inode and SHA-256. A file that was replaced
// since (a save elsewhere, another tool) is not reviewed any more unless its
// content is still the same; programs that rewrite a file on purpose (the
// batch with --overwrite) append a "not reviewed" line of their own.

// What a review line remembers of an annotation file, and what is compared
// with the file as it is now.
struct AnnotationFileIdentity {
    qint64 size = -1; // -1: there is no such file
    qint64 modifiedNs = 0; // modification time, nanoseconds since the epoch
    quint64 inode = 0;
    QByteArray sha256; // raw digest; empty when not computed

    [[nodiscard]] bool exists() const { return size >= 0; }
    // Same size, modification time and inode: the file was not replaced.
    [[nodiscard]] bool sameStat(const AnnotationFileIdentity& other) const
    {
        return size == other.size && modifiedNs == other.modifiedNs && inode == other.inode;
    }
};

// The identity of the file at path without reading it (no digest); a missing
// file gives size -1.
[[nodiscard]] AnnotationFileIdentity statAnnotationFile(const QString& path);

// Whether the file's modification time lies well before moment. File times
// advance in coarse steps (a few milliseconds), so a file changed in place just
// after it was looked at can keep its size, time and inode; a comparison by
// those alone is trusted only for files that had settled when they were looked
// at, the others are compared by content.
[[nodiscard]] bool settledBefore(const AnnotationFileIdentity& identity, const QDateTime& moment);

// The SHA-256 of bytes, as stored in the identity.
[[nodiscard]] QByteArray annotationDigest(const QByteArray& bytes);

enum class ReviewState {
    NoAnnotationFile, // no annotation file beside the image
    Annotated, // annotations, not confirmed by a person (or changed since)
    Reviewed, // confirmed as they are in the file
};

// "no annotation file", "not reviewed", "reviewed"
[[nodiscard]] QString reviewStateText(ReviewState state);

struct ReviewEntry {
    QString annotationFile; // file name within the folder ("frame.anns.json")
    bool reviewed = false;
    AnnotationFileIdentity identity;
    QString by; // who, as the system names the user
    QDateTime at; // when, UTC
    QString reason; // why a review was withdrawn ("re-annotated"), may be empty
};

class ReviewLog {
public:
    explicit ReviewLog(QString folder);

    // folder/lumitag-reviews.jsonl
    [[nodiscard]] static QString logPath(const QString& folder);
    [[nodiscard]] static QString logFileName();

    // Reads the log (a missing log is an empty record). Lines that are not
    // review lines (a crash's unfinished line, text from elsewhere) are
    // skipped and counted.
    [[nodiscard]] Result<bool> load();

    [[nodiscard]] const QString& folder() const { return folder_; }
    [[nodiscard]] int skippedLines() const { return skippedLines_; }
    [[nodiscard]] const QHash<QString, ReviewEntry>& entries() const { return entries_; }
    [[nodiscard]] const ReviewEntry* entry(const QString& annotationFile) const;

    // Records that a person confirmed the annotation file of this folder as
    // it is now on disk; the file must exist. Appends one line under the
    // folder's lock and keeps the entry in memory too.
    [[nodiscard]] Result<bool> markReviewed(const QString& annotationFile, const QString& by = QString());
    // Records that the file is no longer reviewed, with the reason.
    [[nodiscard]] Result<bool> markNotReviewed(
        const QString& annotationFile, const QString& reason, const QString& by = QString());

    // The state of an annotation file of this folder, given what is on disk
    // now. The digest of the file is read only when its size, time or inode
    // differ from the reviewed ones; digestOf is asked for it (it may return
    // an empty digest when the file cannot be read: not reviewed).
    template <typename DigestOf>
    [[nodiscard]] ReviewState stateOf(
        const QString& annotationFile, const AnnotationFileIdentity& now, DigestOf&& digestOf) const
    {
        if (!now.exists())
            return ReviewState::NoAnnotationFile;
        const ReviewEntry* reviewed = entry(annotationFile);
        if (reviewed == nullptr || !reviewed->reviewed)
            return ReviewState::Annotated;
        if (reviewed->identity.sameStat(now) && settledBefore(now, reviewed->at))
            return ReviewState::Reviewed;
        const QByteArray digest = now.sha256.isEmpty() ? QByteArray(digestOf()) : now.sha256;
        return !digest.isEmpty() && digest == reviewed->identity.sha256 ? ReviewState::Reviewed
                                                                        : ReviewState::Annotated;
    }

    // stateOf with the file read from the folder when its digest is needed.
    [[nodiscard]] ReviewState stateOf(const QString& annotationFile) const;

    // The name written as "by" when none is given: the login name.
    [[nodiscard]] static QString currentUser();

    // Rewrites the record with one line per annotation file, its newest,
    // under the folder's lock and atomically (a new file renamed over the
    // old one, so that a reader sees either); lines that are not review lines
    // go. Returns how many lines were dropped. A marking does this by itself
    // once the record is larger than compactFromBytes and holds at least twice
    // as many lines as files.
    [[nodiscard]] Result<int> compact();
    void setCompactFromBytes(qint64 bytes) { compactFromBytes_ = bytes; }
    static constexpr qint64 kCompactFromBytes = qint64(8) * 1024 * 1024;

private:
    [[nodiscard]] Result<bool> append(const ReviewEntry& entry);
    // compact() with the lock held.
    [[nodiscard]] Result<int> compactLocked();

    QString folder_;
    QHash<QString, ReviewEntry> entries_;
    int skippedLines_ = 0;
    // Lines of the record as this object knows it (read and appended).
    int lines_ = 0;
    qint64 compactFromBytes_ = kCompactFromBytes;
};

// The review records of the folders of many annotation files, each read once.
class ReviewLogs {
public:
    // The state of the annotation file at path (absolute); an unreadable
    // record of its folder is a failure.
    [[nodiscard]] Result<ReviewState> stateOf(const QString& annotationPath);

private:
    QHash<QString, std::shared_ptr<ReviewLog>> logs_;
};

// One review line's text (without the line break), and back. Exposed for the
// tests of damaged logs.
[[nodiscard]] QByteArray reviewLine(const ReviewEntry& entry);
[[nodiscard]] bool parseReviewLine(const QByteArray& line, ReviewEntry& entry);
