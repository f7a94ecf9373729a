#pragma once

#include "annotation/Result.h"

#include "batch/BatchAnnotator.h"
#include "batch/BatchShard.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// The summary of a batch run as a JSON file (--summary-json), so that a
// driver can collect the summaries of the shards of a run and combine them
// (--merge-summaries).

struct BatchFailure {
    QString path;
    QString reason;
};

// Everything one run reports.
struct BatchRunRecord {
    BatchSummary summary;
    QList<BatchFailure> failures;
    ShardSelection shard; // not active: the run took every image
    QDateTime started; // UTC
    QDateTime finished;
};

// The record as JSON text: counts, failures with paths and reasons, start,
// finish and duration, and the share.
[[nodiscard]] QByteArray summaryJson(const BatchRunRecord& record);

// Reads what summaryJson wrote; anything else fails with the reason.
[[nodiscard]] Result<BatchRunRecord> readSummaryJson(const QByteArray& bytes);

// The summaries of the runs of one job, combined.
struct MergedSummaries {
    BatchRunRecord combined; // counts and failures added up, seconds summed over the runs
    int runs = 0;
    double wallSeconds = 0.0; // from the first start to the last finish
    int shardCount = 0; // 0: the runs were not sharded
    QList<int> missingShards;
    QList<int> repeatedShards;
    QString error; // runs that do not belong together
};

[[nodiscard]] MergedSummaries mergeSummaries(const QList<BatchRunRecord>& records);

// The combined summary as text, with every failure and every missing share.
[[nodiscard]] QString mergedSummaryText(const MergedSummaries& merged);

// 0 when every share is there and every image of them is done; 1 when an
// image failed, a share is missing or a run was interrupted.
[[nodiscard]] int mergedExitCode(const MergedSummaries& merged);
