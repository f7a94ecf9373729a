#pragma once

#include <QString>

#include <cstdint>
#include <functional>

// Splitting the images of a batch run into shares, one for each task of a
// cluster job: every task lists the same images and keeps those of its share.
// An image's share depends only on its key (its path relative to the folder
// it was found in) and the number of shares, so adding images never moves the
// others, and the tasks need no coordinator.

// A stable 64-bit hash of the key's UTF-8 bytes: the same on every machine,
// build and run.
[[nodiscard]] std::uint64_t shareHash(const QString& key);

// The share (0 to count - 1) the key belongs to; count must be at least 1.
[[nodiscard]] int shareOf(const QString& key, int count);

// The most shares a run can be split into. Job arrays and indexed jobs stop
// well below it, and a larger N only makes every share empty while the merge
// of the summaries must still account for each.
constexpr int kMaxShareCount = 100000;

// The share this process takes.
struct ShardSelection {
    int index = 0; // 0-based
    int count = 0; // 0: the run is not sharded
    QString source; // the environment variable the index came from, for --shard auto/N
    QString error; // non-empty: the text is wrong

    [[nodiscard]] bool active() const { return count > 0; }
};

// Reads "K/N" (0 <= K < N, N at most kMaxShareCount) or "auto/N", where the index comes from
// SLURM_ARRAY_TASK_ID, else JOB_COMPLETION_INDEX, looked up with environment
// (which returns an empty string for a variable that is not set).
[[nodiscard]] ShardSelection parseShard(
    const QString& text, const std::function<QString(const char* name)>& environment);

// "share 1/4", with " (index from SLURM_ARRAY_TASK_ID)" when the index came
// from the environment.
[[nodiscard]] QString shardDescription(const ShardSelection& shard);
