#pragma once

#include "annotation/Annotation.h"

#include <QString>

#include <atomic>
#include <future>
#include <memory>

// The instance ids of a folder of frames: the next free id is one more than
// the largest id of the folder's annotation files, of the ids given since
// and of the open image's live annotations. The folder's files are read once
// per folder on a thread of their own (a folder of thousands of frames takes
// a moment); the ids given while the program runs are noted as they are
// given, so no file is read again for a new box.
class TrackIds {
public:
    TrackIds() = default;
    ~TrackIds();
    TrackIds(const TrackIds&) = delete;
    TrackIds& operator=(const TrackIds&) = delete;

    // "Track ids": whether a new annotation gets the next free id.
    [[nodiscard]] bool enabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }

    // The folder of the open image; a new folder starts its reading, the
    // same folder again does nothing.
    void setFolder(const QString& folder);
    [[nodiscard]] const QString& folder() const { return folder_; }

    // The next free id beside the live annotations. Waits for the folder's
    // reading when it has not ended yet.
    [[nodiscard]] int nextFree(const AnnotationList& live);
    // An id given to an annotation.
    void noteUsed(int id);

private:
    QString folder_;
    bool enabled_ = false;
    int given_ = -1; // the largest id given or noted in this folder
    std::shared_ptr<std::atomic<bool>> cancel_;
    std::future<int> scan_;
    int scanned_ = -1;
};

// The largest instance id of the annotation files (*.anns.json) of folder, or
// -1; files that cannot be read are passed over. Stops early (with what it
// has) once cancel is set.
[[nodiscard]] int largestTrackIdInFolder(const QString& folder, const std::atomic<bool>* cancel = nullptr);
