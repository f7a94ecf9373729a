#pragma once

#include "annotation/Result.h"

#include "batch/BatchAnnotator.h"
#include "batch/BatchShard.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// The summary of a batch run as a JSON file (--summary-json), so that a
// driver can collect the summaries of the shards of a run and combine them
// (--merge-summaries).

struct BatchFailure {
    QString path;
    QString reason;
};

// Which run a summary belongs to. The tasks of one sharded run list the same
// images (the same paths, list and -r) and, under a scheduler, belong to one
// job; a summary left in the folder by an earlier job differs in one of them.
struct BatchRunIdentity {
    QStringList paths; // the paths given on the command line, made absolute
    QString listDigest; // SHA-256 (hex) of the paths read with --files-from; empty without a list
    int listed = 0; // how many paths the list held
    bool recursive = false;
    QString runId; // --run-id or the scheduler's job id; empty when there is none

    [[nodiscard]] bool sameImagesAs(const BatchRunIdentity& other) const;
};

// The identity of a run over paths (relative ones are taken from the current
// folder) and the paths of its --files-from list.
[[nodiscard]] BatchRunIdentity batchRunIdentity(
    const QStringList& paths, const QStringList& listedPaths, bool recursive, const QString& runId);

// Everything one run reports.
struct BatchRunRecord {
    BatchRunIdentity run;
    BatchSummary summary;
    QList<BatchFailure> failures;
    ShardSelection shard; // not active: the run took every image
    QDateTime started; // UTC
    QDateTime finished; // equal to started while running
    // Written when the task starts and replaced by the final summary at its
    // end: a task that was killed leaves this, never an older finished file.
    bool running = false;
};

// The largest summary file read: a share with several hundred thousand failed
// images stays well below it.
constexpr qint64 kMaxSummaryFileBytes = qint64(64) << 20;

// The record as JSON text: the run, counts, failures with paths and reasons,
// start, finish and duration, and the share.
[[nodiscard]] QByteArray summaryJson(const BatchRunRecord& record);

// Reads what summaryJson wrote; anything else, and counts that contradict
// each other, fail with the reason.
[[nodiscard]] Result<BatchRunRecord> readSummaryJson(const QByteArray& bytes);

// Reads the summary file at path (a regular file of at most
// kMaxSummaryFileBytes); the message names the file.
[[nodiscard]] Result<BatchRunRecord> readSummaryFile(const QString& path);

// Shares first to last, both included.
struct ShareRange {
    int first = 0;
    int last = 0;
    bool operator==(const ShareRange& other) const { return first == other.first && last == other.last; }
};

// The summaries of the runs of one job, combined.
struct MergedSummaries {
    BatchRunRecord combined; // counts and failures added up, seconds summed over the runs
    int runs = 0;
    double wallSeconds = 0.0; // from the first start to the last finish
    int shardCount = 0; // 0: the runs were not sharded
    QList<ShareRange> missingShards; // in order
    long long missingShareCount = 0;
    QList<int> repeatedShards;
    QList<int> unfinishedShards; // their summary still says "running": the task was killed
    int unfinishedRuns = 0; // the same for runs that were not sharded
    QString error; // runs that do not belong together, or counts that cannot be added up
};

// names, when given, are the files the records were read from, for messages.
[[nodiscard]] MergedSummaries mergeSummaries(const QList<BatchRunRecord>& records, const QStringList& names = {});

// The combined summary as text, with every failure and every missing share.
[[nodiscard]] QString mergedSummaryText(const MergedSummaries& merged);

// 0 when every share is there and every image of them is done; 1 when an
// image failed, a share is missing, or a run was interrupted or did not finish.
[[nodiscard]] int mergedExitCode(const MergedSummaries& merged);
