/*
 * Writes and reads the JSON summary of one batch run and merges the summaries of several runs or
 * shares. summaryJson serialises a BatchRunRecord. readSummaryFile caps the file size, and
 * readSummaryJson parses the file, while recordFrom checks each field and turns JSON library
 * exceptions into failures. mergeSummaries requires every record to match the first on share
 * count, run id and, when sharded, the images, then keeps the last run of each share and adds the
 * counts with overflow checks. mergedSummaryText and mergedExitCode turn the result into a report
 * and an exit status.
 */
#include "batch/BatchSummaryFile.h"

#include "annotation/PrintablePath.h"
#include "annotation/RegularFile.h"
#include "batch/BatchProgress.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// The marker that recordFrom requires; a JSON file without it is refused before any other field is
// read.
constexpr const char* kFormat = "lumitag annotate summary";
// Version 2 added the run's identity and the "running" state; version 1
// files are still read (they name no run).
constexpr int kVersion = 2;
constexpr const char* kRunning = "running";
constexpr const char* kFinished = "finished";
// A run of more than thirty years is not a duration this program measured.
constexpr double kMaxSeconds = 1e9;
// The largest count accepted from a file. It is below the int maximum, so any single value fits
// the int fields of BatchSummary.
constexpr long long kMaxCount = 2000000000LL;

// The whole-number fields of the "images" object and where they live.
struct Count {
    // The JSON key, used both when writing and when reading.
    const char* key;
    // Points to the int member that holds the count, so one table drives writing, reading and
    // adding.
    int BatchSummary::*field;
};
// OrderedJson keeps insertion order, so this order is the key order of the written "images"
// object; "listed" is stored in total.
constexpr Count kImageCounts[] = {
    { "listed", &BatchSummary::total },
    { "seen", &BatchSummary::seen },
    { "annotated", &BatchSummary::annotated },
    { "skippedExisting", &BatchSummary::skippedExisting },
    { "conflicts", &BatchSummary::conflicts },
    { "duplicates", &BatchSummary::duplicates },
    { "failed", &BatchSummary::failed },
};
constexpr Count kOtherCounts[] = {
    { "annotationsWritten", &BatchSummary::annotationsWritten },
    { "encoderRuns", &BatchSummary::encoderRuns },
    { "embeddingsFromCache", &BatchSummary::embeddingsFromCache },
};

std::string text(const QString& value)
{
    return value.toStdString();
}

QString text(const Json& value)
{
    return QString::fromStdString(value.get<std::string>());
}

std::string timeText(const QDateTime& time)
{
    // Times are written in UTC with milliseconds, so files from machines in different time zones
    // compare as written.
    return text(time.toUTC().toString(Qt::ISODateWithMs));
}

// The readers below return the value or the rule of this format that the
// file breaks; the JSON library's own exceptions (a key missing, a value of
// another type) are caught once, in readSummaryJson.

Result<QDateTime> timeFrom(const Json& value)
{
    QDateTime time = QDateTime::fromString(text(value), Qt::ISODateWithMs);
    if (!time.isValid())
        return Result<QDateTime>::failure(QStringLiteral("a time is not in ISO 8601 form"));
    // Converting to UTC after parsing lets times written with any offset compare correctly in the
    // merge.
    return time.toUTC();
}

Result<int> countFrom(const Json& object, const char* key)
{
    const Json& value = object.at(key);
    // A value that is not a whole number, is negative or is above kMaxCount is refused before
    // get<int>, so the narrowing cannot lose digits.
    if (!value.is_number_integer() || value.get<long long>() < 0 || value.get<long long>() > kMaxCount)
        return Result<int>::failure(QStringLiteral("\"%1\" is not a count").arg(QString::fromUtf8(key)));
    return value.get<int>();
}

// Reads the counts of a table into the summary.
template <std::size_t N> Result<bool> countsFrom(const Json& object, const Count (&counts)[N], BatchSummary& summary)
{
    for (const Count& count : counts) {
        const Result<int> value = countFrom(object, count.key);
        if (!value)
            return Result<bool>::failure(value.error());
        summary.*count.field = value.value();
    }
    return true;
}

OrderedJson runJson(const BatchRunIdentity& run)
{
    OrderedJson json;
    // An empty run id is written as null, and runFrom reads null back as an empty id.
    json["id"] = run.runId.isEmpty() ? OrderedJson() : OrderedJson(text(run.runId));
    OrderedJson paths = OrderedJson::array();
    for (const QString& path : run.paths)
        paths.push_back(text(path));
    json["paths"] = paths;
    json["recursive"] = run.recursive;
    // A run with no listed paths has no digest and writes "list": null; otherwise the list's count
    // and its SHA-256 are written.
    if (run.listDigest.isEmpty())
        json["list"] = nullptr;
    else
        json["list"] = { { "paths", run.listed }, { "sha256", text(run.listDigest) } };
    return json;
}

Result<BatchRunIdentity> runFrom(const Json& json)
{
    BatchRunIdentity run;
    if (!json.at("id").is_null())
        run.runId = text(json.at("id"));
    for (const Json& path : json.at("paths"))
        run.paths.append(text(path));
    run.recursive = json.at("recursive").get<bool>();
    const Json& list = json.at("list");
    if (!list.is_null()) {
        const Result<int> listed = countFrom(list, "paths");
        if (!listed)
            return Result<BatchRunIdentity>::failure(listed.error());
        run.listed = listed.value();
        run.listDigest = text(list.at("sha256"));
    }
    return run;
}

// Refuses counts that no run of this program writes: more images handled
// than listed, a finished run that did not reach every image, failures that
// are not listed, durations that are negative or not numbers.
Result<bool> checkConsistent(const BatchRunRecord& record)
{
    const BatchSummary& s = record.summary;
    const auto refused = [](const char* rule) { return Result<bool>::failure(QString::fromUtf8(rule)); };
    if (s.seen > s.total)
        return refused("more images seen than listed");
    // Widening to long long keeps the sum of three ints from overflowing before the comparison.
    if (static_cast<long long>(s.annotated) + s.skippedExisting + s.conflicts > s.seen)
        return refused("more images annotated or skipped than seen");
    // A running record may leave images unseen; only a finished run that was not interrupted must
    // have seen every listed image.
    if (!record.running && !s.interrupted && s.seen != s.total)
        return refused("a run that was not interrupted left images unseen");
    if (record.failures.size() != s.failed)
        return refused("the number of failed images differs from the failures listed");
    // isfinite comes first, so a NaN, which fails every comparison, is still refused.
    if (!std::isfinite(s.seconds) || s.seconds < 0.0 || s.seconds > kMaxSeconds)
        return refused("\"seconds\" is not a duration");
    if (record.finished < record.started)
        return refused("the run finished before it started");
    return true;
}

// Adds value to total; false when the sum does not fit.
bool addChecked(int& total, int value)
{
    // The compiler builtin stores the wrapped sum in total even when it overflows, so callers stop
    // at the first false.
    return !__builtin_add_overflow(total, value, &total);
}

// The label of record i in messages: its file name when known.
QString recordName(const QStringList& names, int i)
{
    // names may hold fewer entries than records, and then the label is the 1-based position: the
    // third record becomes "summary 3".
    return i < names.size() ? printablePath(names[i]) : QString("summary %1").arg(i + 1);
}

QString runDescription(const BatchRunIdentity& run)
{
    return run.runId.isEmpty() ? QString("no run id") : QString("run %1").arg(run.runId);
}

// Why the record cannot be merged with the first one, or an empty text.
QString mismatch(
    const BatchRunRecord& first, const BatchRunRecord& record, const QString& firstName, const QString& name)
{
    // Checked first: with different share counts the share indices cannot be compared at all. A
    // count of 0 on one side means an unsharded run.
    if (record.shard.count != first.shard.count) {
        return first.shard.count == 0 || record.shard.count == 0
            ? QString("the summaries mix sharded and unsharded runs.")
            : QString("the summaries come from runs split into %1 and into %2 shares.")
                  .arg(first.shard.count)
                  .arg(record.shard.count);
    }
    if (record.run.runId != first.run.runId) {
        return QString("%1 (%2) and %3 (%4) come from different runs. A summary left from an earlier job is not "
                       "counted; a share run again in a new job takes the first job's id with --run-id "
                       "(LUMITAG_RUN_ID for the Slurm script).")
            .arg(firstName, runDescription(first.run), name, runDescription(record.run));
    }
    // Unsharded runs may cover different images and are simply added; only shares must come from
    // the same images to add up to one run.
    if (first.shard.active() && !record.run.sameImagesAs(first.run)) {
        return QString("%1 and %2 come from runs over different images (the paths, the --files-from list or -r "
                       "differ), so their shares do not add up to one run.")
            .arg(firstName, name);
    }
    return QString();
}

// The shares of 0 to count - 1 that are not keys of reported, as ranges.
QList<ShareRange> missingRanges(const std::map<int, const BatchRunRecord*>& reported, int count)
{
    QList<ShareRange> missing;
    // reported is a std::map, so its keys arrive in ascending order, and each gap between next and
    // a key is a missing range: keys 1 and 4 with count 6 give 0, 2-3 and 5-5.
    int next = 0;
    for (const auto& entry : reported) {
        if (entry.first > next)
            missing.append({ next, entry.first - 1 });
        next = entry.first + 1;
    }
    if (next < count)
        missing.append({ next, count - 1 });
    return missing;
}

// The records counted in the merge: every unsharded run, and the last run of
// each share.
QList<const BatchRunRecord*> countedRecords(const QList<BatchRunRecord>& records, MergedSummaries& merged)
{
    QList<const BatchRunRecord*> counted;
    std::map<int, const BatchRunRecord*> latest;
    for (const BatchRunRecord& record : records) {
        if (!record.shard.active()) {
            counted.append(&record);
            continue;
        }
        // emplace keeps the first record for an index and reports a repeat. A later record
        // replaces the stored one when it finished no earlier, so on equal finish times the one
        // later in the list wins.
        const auto [found, inserted] = latest.emplace(record.shard.index, &record);
        if (!inserted) {
            if (!merged.repeatedShards.contains(record.shard.index))
                merged.repeatedShards.append(record.shard.index);
            if (record.finished >= found->second->finished)
                found->second = &record;
        }
    }
    // Uses merged.shardCount, which mergeSummaries sets before this call; the number of missing
    // shares is summed in long long from the ranges.
    merged.missingShards = missingRanges(latest, merged.shardCount);
    for (const ShareRange& range : merged.missingShards)
        merged.missingShareCount += static_cast<long long>(range.last) - range.first + 1;
    for (const auto& entry : latest)
        counted.append(entry.second);
    std::sort(merged.repeatedShards.begin(), merged.repeatedShards.end());
    return counted;
}

// Adds the counts of record to total; the name of the count that overflowed,
// or null.
const char* addCounts(BatchSummary& total, const BatchSummary& summary)
{
    // The first count that overflows stops the addition and leaves total partly added; the caller
    // then returns with an error.
    for (const Count& count : kImageCounts) {
        if (!addChecked(total.*count.field, summary.*count.field))
            return count.key;
    }
    for (const Count& count : kOtherCounts) {
        if (!addChecked(total.*count.field, summary.*count.field))
            return count.key;
    }
    return nullptr;
}

} // namespace

QByteArray summaryJson(const BatchRunRecord& record)
{
    const BatchSummary& s = record.summary;
    OrderedJson root;
    root["format"] = kFormat;
    root["version"] = kVersion;
    root["run"] = runJson(record.run);
    // A running record is written with a null "finished"; recordFrom reads such a record back with
    // its start time as its finish.
    root["state"] = record.running ? kRunning : kFinished;
    if (record.shard.active()) {
        OrderedJson shard;
        shard["index"] = record.shard.index;
        shard["count"] = record.shard.count;
        shard["indexFrom"] = record.shard.source.isEmpty() ? OrderedJson() : OrderedJson(text(record.shard.source));
        root["shard"] = shard;
    } else {
        root["shard"] = nullptr;
    }
    root["started"] = timeText(record.started);
    root["finished"] = record.running ? OrderedJson() : OrderedJson(timeText(record.finished));
    root["seconds"] = s.seconds;
    root["interrupted"] = s.interrupted;
    OrderedJson images;
    for (const Count& count : kImageCounts)
        images[count.key] = s.*count.field;
    root["images"] = images;
    for (const Count& count : kOtherCounts)
        root[count.key] = s.*count.field;
    OrderedJson failures = OrderedJson::array();
    for (const BatchFailure& failure : record.failures)
        failures.push_back({ { "path", text(failure.path) }, { "reason", text(failure.reason) } });
    root["failures"] = failures;
    // Indents by one space. Invalid UTF-8 in paths or reasons is replaced instead of making dump
    // throw, and the file ends with a newline.
    const std::string out = root.dump(1, ' ', false, OrderedJson::error_handler_t::replace) + "\n";
    return QByteArray::fromStdString(out);
}

namespace {

// The record a parsed summary holds, or the rule it breaks.
Result<BatchRunRecord> recordFrom(const Json& root)
{
    using Refused = Result<BatchRunRecord>;
    BatchRunRecord record;
    // value() gives a null default when "format" is missing, so any JSON that is not an object
    // with this exact marker gets one message.
    if (!root.is_object() || root.value("format", Json()) != kFormat)
        return Refused::failure(QStringLiteral("not a summary of lumitag annotate"));
    const Json& version = root.at("version");
    // Version 1 files have no run or state: they keep an empty identity and count as finished.
    if (version != kVersion && version != 1)
        return Refused::failure(QStringLiteral("a summary version this program does not know"));
    if (version == kVersion) {
        Result<BatchRunIdentity> run = runFrom(root.at("run"));
        if (!run)
            return Refused::failure(run.error());
        record.run = std::move(run).value();
        const Json& state = root.at("state");
        if (state != kRunning && state != kFinished)
            return Refused::failure(QStringLiteral("\"state\" is neither \"running\" nor \"finished\""));
        record.running = state == kRunning;
    }
    const Json& shard = root.at("shard");
    if (!shard.is_null()) {
        const long long index = shard.at("index").get<long long>();
        const long long count = shard.at("count").get<long long>();
        // The share is checked again because a file may hold any numbers: index 4 with count 4 is
        // refused.
        if (count < 1 || count > kMaxShareCount || index < 0 || index >= count)
            return Refused::failure(QStringLiteral("the share is out of range"));
        record.shard.index = static_cast<int>(index);
        record.shard.count = static_cast<int>(count);
        if (!shard.at("indexFrom").is_null())
            record.shard.source = text(shard.at("indexFrom"));
    }
    const Result<QDateTime> started = timeFrom(root.at("started"));
    if (!started)
        return Refused::failure(started.error());
    record.started = started.value();
    // A running record takes its start as its finish, so the finish-before-start check passes, and
    // the merge's latest finish is at least this start.
    record.finished = record.started;
    if (!record.running) {
        const Result<QDateTime> finished = timeFrom(root.at("finished"));
        if (!finished)
            return Refused::failure(finished.error());
        record.finished = finished.value();
    }
    record.summary.seconds = root.at("seconds").get<double>();
    record.summary.interrupted = root.at("interrupted").get<bool>();
    // Both tables are read before either result is checked, so a failure in "images" is reported
    // ahead of one in the other counts.
    for (const Result<bool>& counts :
        { countsFrom(root.at("images"), kImageCounts, record.summary), countsFrom(root, kOtherCounts, record.summary) })
        if (!counts)
            return Refused::failure(counts.error());
    for (const Json& failure : root.at("failures"))
        record.failures.append({ text(failure.at("path")), text(failure.at("reason")) });
    const Result<bool> consistent = checkConsistent(record);
    if (!consistent)
        return Refused::failure(consistent.error());
    return record;
}

} // namespace

Result<BatchRunRecord> readSummaryJson(const QByteArray& bytes)
{
    try {
        // Parse errors, and the library's errors for missing keys or wrong types raised anywhere
        // inside recordFrom, become a failure that carries the library's message.
        return recordFrom(Json::parse(bytes.begin(), bytes.end()));
    } catch (const Json::exception& e) {
        return Result<BatchRunRecord>::failure(QString::fromUtf8(e.what()));
    }
}

MergedSummaries mergeSummaries(const QList<BatchRunRecord>& records, const QStringList& names)
{
    MergedSummaries merged;
    merged.runs = records.size();
    if (records.isEmpty())
        return merged;
    // The first record is the reference: every other record is compared only with it, and the
    // first mismatch ends the merge with error set and nothing added.
    merged.shardCount = records.first().shard.count;
    for (int i = 1; i < records.size(); ++i) {
        merged.error = mismatch(records.first(), records[i], recordName(names, 0), recordName(names, i));
        if (!merged.error.isEmpty())
            return merged;
    }

    // A share that was run again (after a failure, say) counts with its last run.
    const QList<const BatchRunRecord*> counted = countedRecords(records, merged);
    BatchSummary& total = merged.combined.summary;
    QDateTime first, last;
    for (const BatchRunRecord* record : counted) {
        // An overflow ends the merge with error set and the counts already partly added.
        if (const char* overflowed = addCounts(total, record->summary)) {
            merged.error = QString("the counts \"%1\" of the summaries add up to more than %2, more than one run "
                                   "can have.")
                               .arg(QLatin1String(overflowed))
                               .arg(std::numeric_limits<int>::max());
            return merged;
        }
        // seconds sums the work time of all counted records, while wallSeconds below spans the
        // earliest start to the latest finish.
        total.seconds += record->summary.seconds;
        total.interrupted = total.interrupted || record->summary.interrupted;
        // Running records are still counted, but they are also listed as unfinished, by share
        // index or as a number of unsharded runs.
        if (record->running) {
            if (record->shard.active())
                merged.unfinishedShards.append(record->shard.index);
            else
                ++merged.unfinishedRuns;
        }
        merged.combined.failures += record->failures;
        if (!first.isValid() || record->started < first)
            first = record->started;
        if (!last.isValid() || record->finished > last)
            last = record->finished;
    }
    merged.combined.started = first;
    merged.combined.finished = last;
    merged.wallSeconds = first.isValid() ? static_cast<double>(first.msecsTo(last)) / 1000.0 : 0.0;
    return merged;
}

QString mergedSummaryText(const MergedSummaries& merged)
{
    QString text;
    const auto indexList = [](const QList<int>& indices) {
        QStringList parts;
        for (const int index : indices)
            parts << QString::number(index);
        return parts.join(", ");
    };
    const auto rangeList = [](const QList<ShareRange>& ranges) {
        QStringList parts;
        for (const ShareRange& range : ranges) {
            parts << (range.first == range.last ? QString::number(range.first)
                                                : QString("%1-%2").arg(range.first).arg(range.last));
        }
        return parts.join(", ");
    };
    // Sharded merges report shares: with 8 shares and 2-3 missing, the line reads "6 of 8
    // reported".
    if (merged.shardCount > 0) {
        text += QString("Shares:               %1 of %2 reported\n")
                    .arg(merged.shardCount - merged.missingShareCount)
                    .arg(merged.shardCount);
        if (!merged.missingShards.isEmpty())
            text += QString("Missing shares:       %1\n").arg(rangeList(merged.missingShards));
        if (!merged.unfinishedShards.isEmpty())
            text += QString("Unfinished shares:    %1 (the task ended without its final summary: killed, out of "
                            "memory, or still running)\n")
                        .arg(indexList(merged.unfinishedShards));
        if (!merged.repeatedShards.isEmpty())
            text += QString("Shares run again:     %1 (the last run of each counts)\n")
                        .arg(indexList(merged.repeatedShards));
    } else {
        text += QString("Runs:                 %1\n").arg(merged.runs);
        if (merged.unfinishedRuns > 0)
            text += QString("Unfinished runs:      %1 (ended without a final summary: killed, out of memory, or "
                            "still running)\n")
                        .arg(merged.unfinishedRuns);
    }
    text += summaryText(merged.combined.summary);
    text += QString("Wall time:            %1 s from the first start to the last finish\n")
                .arg(merged.wallSeconds, 0, 'f', 1);
    // After the combined summary, every failure of every counted record is listed, in the order of
    // the counted records.
    for (const BatchFailure& failure : merged.combined.failures)
        text += QString("FAILED %1: %2\n").arg(printablePath(failure.path), failure.reason);
    return text;
}

int mergedExitCode(const MergedSummaries& merged)
{
    const BatchSummary& s = merged.combined.summary;
    // A missing or unfinished share, an unfinished or interrupted run, or any failed image gives
    // 1; shares that were run again do not affect the code.
    const bool complete = merged.missingShards.isEmpty() && merged.unfinishedShards.isEmpty()
        && merged.unfinishedRuns == 0 && !s.interrupted;
    return complete && s.failed == 0 ? 0 : 1;
}

bool BatchRunIdentity::sameImagesAs(const BatchRunIdentity& other) const
{
    // Compares the cleaned absolute paths in order, so the same folders given in another order
    // count as different images.
    return paths == other.paths && listDigest == other.listDigest && listed == other.listed
        && recursive == other.recursive;
}

BatchRunIdentity batchRunIdentity(
    const QStringList& paths, const QStringList& listedPaths, bool recursive, const QString& runId)
{
    BatchRunIdentity run;
    // Paths are made absolute and cleaned, so dir and ./dir/ from the same working directory give
    // the same identity.
    for (const QString& path : paths)
        run.paths << QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (!listedPaths.isEmpty()) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // A newline follows each hashed path, so the digest depends on the order and on where one
        // path ends: a,bc and ab,c give different digests.
        for (const QString& path : listedPaths) {
            hash.addData(QDir::cleanPath(QFileInfo(path).absoluteFilePath()).toUtf8());
            hash.addData("\n", 1);
        }
        run.listDigest = QString::fromLatin1(hash.result().toHex());
        run.listed = listedPaths.size();
    }
    run.recursive = recursive;
    run.runId = runId;
    return run;
}

Result<BatchRunRecord> readSummaryFile(const QString& path)
{
    const auto refuse = [&path](const QString& why) {
        return Result<BatchRunRecord>::failure(
            QString("%1 is not a summary of lumitag annotate: %2").arg(printablePath(path), why));
    };
    const QString tooLarge = QString("it holds more than %1 MiB.").arg(kMaxSummaryFileBytes >> 20);
    QFile in;
    QString problem = openRegularFile(in, path);
    QByteArray bytes;
    if (problem.isEmpty()) {
        // The size is checked before reading, and the read takes one byte beyond the limit, so a
        // file that grows after this check is still caught by the second size check.
        if (in.size() > kMaxSummaryFileBytes)
            return refuse(tooLarge);
        bytes = in.read(kMaxSummaryFileBytes + 1);
        if (in.error() != QFileDevice::NoError)
            problem = in.errorString();
    }
    // Open and read errors are reported as an unreadable file, while a file that reads but breaks
    // the format is reported as not a summary.
    if (!problem.isEmpty())
        return Result<BatchRunRecord>::failure(
            QString("Cannot read the summary %1: %2").arg(printablePath(path), problem));
    if (bytes.size() > kMaxSummaryFileBytes)
        return refuse(tooLarge);
    Result<BatchRunRecord> record = readSummaryJson(bytes);
    if (!record)
        return refuse(record.error());
    return record;
}
