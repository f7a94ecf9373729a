#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The outcome of writing one of our files. A failed write leaves the previous
// file (or none) untouched; error says why, for the message the user sees
// ("Cannot write <path>: <reason>"), and reason is the system's own words
// alone ("No space left on device"), for callers that name the path
// themselves.
struct FileWriteResult {
    bool ok = true;
    QString error;
    QString reason;
    // The file was rewritten in place, not replaced: its folder refused the
    // temporary file (see writeFileAtomically).
    bool inPlace = false;

    explicit operator bool() const { return ok; }
};

enum class FileMode { Text, Binary };

// Replaces the file at path with bytes. The bytes go to a temporary file in
// the same folder (<name>.lumitag-XXXXXX.tmp), which is flushed to the disk
// and renamed over the old file only once everything is written; the folder
// is then flushed too, so a crash or a power cut leaves either the old file
// or the new one. A symbolic link at path is never written through: the
// write is refused. Temporary files of this naming that a killed writer left
// behind in the folder are removed the first time this process writes there
// (a writer still at work holds a lock on its file, and its file stays).
// When the folder refuses the temporary file (no write permission on the
// folder) but the file exists and may be written, it is rewritten in place
// instead, as an editor without atomic saves would, and the result says so
// (inPlace): a crash during that write can leave the file partly written.
// Text mode writes line breaks as the platform's text files do.
[[nodiscard]] FileWriteResult writeFileAtomically(const QString& path, const QByteArray& bytes, FileMode mode);

// Whether a file name is one of writeFileAtomically's temporary files.
[[nodiscard]] bool isTemporaryWriteName(const QString& fileName);

// Removes the temporary files of writeFileAtomically in folder that no writer
// holds any more; returns their paths. writeFileAtomically calls it once per
// folder and process.
QStringList removeLeftoverTemporaryFiles(const QString& folder);
