/*
 * Keeps per-image edits in a map ordered by path. saveAll writes each edit through its own
 * ImageSession and erases the entry once it is written. find returns a pointer into the map, which
 * stays valid until that entry is erased or replaced.
 */
#include "editor/UnsavedEdits.h"

#include "editor/ImageSession.h"

const UnsavedEdits::Edit* UnsavedEdits::find(const QString& imagePath) const
{
    const auto found = edits_.find(imagePath);
    return found == edits_.end() ? nullptr : &found->second;
}

QStringList UnsavedEdits::images() const
{
    QStringList paths;
    for (const auto& [path, edit] : edits_)
        paths << path;
    return paths;
}

UnsavedEdits::SaveAllOutcome UnsavedEdits::saveAll(
    bool withContours, const std::function<OutsideChangeAnswer(const QString& imagePath)>& outsideChange)
{
    SaveAllOutcome outcome;
    for (auto it = edits_.begin(); it != edits_.end();) {
        if (writtenSince(it->second.fileVersion, it->second.annotationFilePath)) {
            // Without a callback the answer is Cancel, so nothing is written over a file changed
            // on disk.
            const OutsideChangeAnswer answer = outsideChange ? outsideChange(it->first) : OutsideChangeAnswer::Cancel;
            if (answer == OutsideChangeAnswer::Cancel) {
                outcome.cancelled = true;
                // Returning here leaves this image and every later one in the map; failures found
                // before this point stay in the outcome.
                return outcome;
            }
            if (answer == OutsideChangeAnswer::Reload) {
                // erase returns the next entry; Reload drops the edits without writing anything.
                // Overwrite falls through to the write below.
                it = edits_.erase(it);
                continue;
            }
        }
        // A session per image keeps the rule that an unreadable file is
        // copied aside before it is replaced.
        ImageSession session;
        session.currentImagePath = it->first;
        session.annotationFilePath = it->second.annotationFilePath;
        session.annotationFileUnreadable = it->second.annotationFileUnreadable;
        const FileWriteResult write = session.saveAnnotations(it->second.annotations, withContours);
        if (write.ok) {
            it = edits_.erase(it);
        } else {
            outcome.failures.push_back({ it->first, write });
            // A failed image stays in the map and the loop goes on, so one failure does not stop
            // the other writes.
            ++it;
        }
    }
    return outcome;
}
