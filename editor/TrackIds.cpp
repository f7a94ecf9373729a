/*
 * Works out the next free instance id for a folder. A background scan of the folder's files is
 * combined with the ids given since and the open image's annotations. setFolder starts the scan
 * with a new cancel flag shared with its thread; nextFree waits for the result the first time it
 * is called.
 */
#include "editor/TrackIds.h"

#include "annotation/AnnotationFile.h"

#include <QDir>

#include <algorithm>

int largestTrackIdInFolder(const QString& folder, const std::atomic<bool>* cancel)
{
    int largest = -1;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({ "*.anns.json" }, QDir::Files)) {
        if (cancel && cancel->load())
            break;
        const AnnotationFileRead read = readAnnotationFile(dir.filePath(name));
        if (!read.ok)
            continue;
        for (const Annotation& annotation : read.annotations)
            largest = std::max(largest, annotation.id);
    }
    return largest;
}

TrackIds::~TrackIds()
{
    if (cancel_)
        cancel_->store(true);
}

void TrackIds::setFolder(const QString& folder)
{
    const QString cleaned = QDir::cleanPath(folder);
    // Paths are cleaned before they are compared, so "a/b/" and "a/b" count as the same folder.
    if (cleaned == folder_)
        return;
    if (cancel_)
        cancel_->store(true);
    folder_ = cleaned;
    given_ = -1;
    scanned_ = -1;
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    // The future of the previous folder ends quickly once cancelled.
    scan_ = std::async(
        std::launch::async, [cleaned, cancel = cancel_] { return largestTrackIdInFolder(cleaned, cancel.get()); });
}

int TrackIds::nextFree(const AnnotationList& live)
{
    // get() leaves the future invalid, so later calls reuse scanned_ without waiting.
    if (scan_.valid())
        scanned_ = scan_.get();
    int largest = std::max(scanned_, given_);
    for (const Annotation& annotation : live)
        largest = std::max(largest, annotation.id);
    // When no ids are found anywhere, largest stays -1 and the first id given is 0.
    return largest + 1;
}

void TrackIds::noteUsed(int id)
{
    given_ = std::max(given_, id);
}
