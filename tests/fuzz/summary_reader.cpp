// Fuzz target for the batch summary reader (--merge-summaries). Whatever the
// input, reading must return (no crash, no exception): a failure with its
// reason, or a record whose counts agree with each other and that is written
// as a summary that reads back the same. Merging it with itself must add up
// without overflow or be refused, never wrap.
#include "batch/BatchSummaryFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "summary reader: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const Result<BatchRunRecord> read = readSummaryJson(bytes);
    if (!read) {
        require(!read.error().isEmpty(), "a failed read has no message");
        return 0;
    }
    const BatchRunRecord& record = read.value();
    const BatchSummary& s = record.summary;
    require(s.seen >= 0 && s.seen <= s.total, "more images seen than listed");
    require(record.failures.size() == s.failed, "failures and their count differ");
    require(s.seconds >= 0.0 && s.seconds <= 1e9, "a duration out of range");
    require(!record.shard.active() || (record.shard.index < record.shard.count && record.shard.count <= kMaxShareCount),
        "a share out of range");

    const Result<BatchRunRecord> again = readSummaryJson(summaryJson(record));
    require(again.ok(), "a written summary does not read back");
    require(summaryJson(again.value()) == summaryJson(record), "a written summary reads back different");

    const MergedSummaries merged = mergeSummaries({ record, record });
    if (merged.error.isEmpty()) {
        require(merged.combined.summary.failed >= s.failed, "the failed images of a merge wrapped");
        require(merged.combined.summary.total >= s.total, "the images of a merge wrapped");
        require(!mergedSummaryText(merged).isEmpty(), "a merge printed nothing");
        require(mergedExitCode(merged) == 0 || mergedExitCode(merged) == 1, "a merge's exit code out of range");
    }
    return 0;
}
