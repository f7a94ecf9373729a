#pragma once

#include "annotation/DetectorMeta.h"
#include "annotation/Result.h"

#include <QString>
#include <QStringList>

#include <optional>

// The output folder of an export, from the check before anything is read to
// the swap that puts the finished dataset in its place.
//
// The dataset is written into a staging folder beside the output folder
// (".<name>.partial-XXXXXX"), which the export holds a lock on while it runs.
// Staging folders that no export holds any more were left by an export that
// was killed: the next export into the same folder removes them and says so.
// The finished folder is flushed to the disk and then exchanged with the old
// folder in one step, so that the dataset's name always names a complete
// dataset; where the file system cannot exchange folders, the old folder is
// first moved aside (".<name>.previous-XXXXXX"), and the next export moves it
// back should the export have been killed before the new one took its place.
class ExportDestination {
public:
    ExportDestination(ExportDestination&& other) noexcept;
    ExportDestination& operator=(ExportDestination&&) = delete;
    ExportDestination(const ExportDestination&) = delete;
    ExportDestination& operator=(const ExportDestination&) = delete;
    // Removes the staging folder unless the dataset was committed.
    ~ExportDestination();

    // Checks outDir before the dataset is written, after clearing what killed
    // exports left beside it (see above). A symbolic link is followed:
    // the dataset replaces the folder it names (the link stays). An existing
    // folder must be empty or hold nothing but what an earlier export wrote
    // (its manifest lists every entry as it is); otherwise the failure names
    // what else it holds and nothing is touched.
    [[nodiscard]] static Result<ExportDestination> inspect(const QString& outDir, QStringList* notes);

    // The folder the dataset goes to (links resolved), absolute.
    [[nodiscard]] const QString& target() const { return target_; }
    // The classes and keypoints of the earlier export being replaced.
    [[nodiscard]] const std::optional<DetectorMeta>& earlier() const { return earlier_; }

    // Creates the staging folder, locked while this export runs; gives its path.
    [[nodiscard]] Result<QString> stage();

    // Flushes the staging folder to the disk and puts it in the target's
    // place; the old dataset is removed.
    [[nodiscard]] Result<QString> commit();

private:
    ExportDestination() = default;

    QString target_;
    std::optional<DetectorMeta> earlier_;
    bool existed_ = false;
    QString staging_;
    int stagingLock_ = -1; // descriptor of the staging folder, locked
    bool committed_ = false;
};
