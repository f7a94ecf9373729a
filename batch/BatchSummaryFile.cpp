#include "batch/BatchSummaryFile.h"

#include "annotation/PrintablePath.h"
#include "batch/BatchProgress.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <string>

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

constexpr const char* kFormat = "lumitag annotate summary";
constexpr int kVersion = 1;

// The whole-number fields of the "images" object and where they live.
struct Count {
    const char* key;
    int BatchSummary::*field;
};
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
    return text(time.toUTC().toString(Qt::ISODateWithMs));
}

QDateTime timeFrom(const Json& value)
{
    QDateTime time = QDateTime::fromString(text(value), Qt::ISODateWithMs);
    if (!time.isValid())
        throw std::runtime_error("a time is not in ISO 8601 form");
    return time.toUTC();
}

int countFrom(const Json& object, const char* key)
{
    const Json& value = object.at(key);
    if (!value.is_number_integer() || value.get<long long>() < 0 || value.get<long long>() > 2000000000LL)
        throw std::runtime_error(std::string("\"") + key + "\" is not a count");
    return value.get<int>();
}

} // namespace

QByteArray summaryJson(const BatchRunRecord& record)
{
    const BatchSummary& s = record.summary;
    OrderedJson root;
    root["format"] = kFormat;
    root["version"] = kVersion;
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
    root["finished"] = timeText(record.finished);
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
    const std::string out = root.dump(1, ' ', false, OrderedJson::error_handler_t::replace) + "\n";
    return QByteArray::fromStdString(out);
}

Result<BatchRunRecord> readSummaryJson(const QByteArray& bytes)
{
    BatchRunRecord record;
    try {
        const Json root = Json::parse(bytes.begin(), bytes.end());
        if (!root.is_object() || root.value("format", Json()) != kFormat)
            throw std::runtime_error("not a summary of lumitag annotate");
        if (root.at("version") != kVersion)
            throw std::runtime_error("a summary version this program does not know");
        const Json& shard = root.at("shard");
        if (!shard.is_null()) {
            record.shard.index = shard.at("index").get<int>();
            record.shard.count = shard.at("count").get<int>();
            if (record.shard.count < 1 || record.shard.index < 0 || record.shard.index >= record.shard.count)
                throw std::runtime_error("the share is out of range");
            if (!shard.at("indexFrom").is_null())
                record.shard.source = text(shard.at("indexFrom"));
        }
        record.started = timeFrom(root.at("started"));
        record.finished = timeFrom(root.at("finished"));
        record.summary.seconds = root.at("seconds").get<double>();
        record.summary.interrupted = root.at("interrupted").get<bool>();
        const Json& images = root.at("images");
        for (const Count& count : kImageCounts)
            record.summary.*count.field = countFrom(images, count.key);
        for (const Count& count : kOtherCounts)
            record.summary.*count.field = countFrom(root, count.key);
        for (const Json& failure : root.at("failures"))
            record.failures.append({ text(failure.at("path")), text(failure.at("reason")) });
    } catch (const std::exception& e) {
        return Result<BatchRunRecord>::failure(QString::fromUtf8(e.what()));
    }
    return record;
}

MergedSummaries mergeSummaries(const QList<BatchRunRecord>& records)
{
    MergedSummaries merged;
    merged.runs = records.size();
    if (records.isEmpty())
        return merged;
    merged.shardCount = records.first().shard.count;

    // A share that was run again (after a failure, say) counts with its last run.
    QList<const BatchRunRecord*> counted;
    std::map<int, const BatchRunRecord*> latest;
    for (const BatchRunRecord& record : records) {
        if (record.shard.count != merged.shardCount) {
            merged.error = merged.shardCount == 0 || record.shard.count == 0
                ? QString("the summaries mix sharded and unsharded runs.")
                : QString("the summaries come from runs split into %1 and into %2 shares.")
                      .arg(merged.shardCount)
                      .arg(record.shard.count);
            return merged;
        }
        if (!record.shard.active()) {
            counted.append(&record);
            continue;
        }
        const auto [found, inserted] = latest.emplace(record.shard.index, &record);
        if (!inserted) {
            if (!merged.repeatedShards.contains(record.shard.index))
                merged.repeatedShards.append(record.shard.index);
            if (record.finished >= found->second->finished)
                found->second = &record;
        }
    }
    for (int index = 0; index < merged.shardCount; ++index) {
        const auto found = latest.find(index);
        if (found == latest.end())
            merged.missingShards.append(index);
        else
            counted.append(found->second);
    }
    std::sort(merged.repeatedShards.begin(), merged.repeatedShards.end());

    BatchSummary& total = merged.combined.summary;
    QDateTime first, last;
    for (const BatchRunRecord* record : counted) {
        for (const Count& count : kImageCounts)
            total.*count.field += record->summary.*count.field;
        for (const Count& count : kOtherCounts)
            total.*count.field += record->summary.*count.field;
        total.seconds += record->summary.seconds;
        total.interrupted = total.interrupted || record->summary.interrupted;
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
    if (merged.shardCount > 0) {
        text += QString("Shares:               %1 of %2 reported\n")
                    .arg(merged.shardCount - merged.missingShards.size())
                    .arg(merged.shardCount);
        if (!merged.missingShards.isEmpty())
            text += QString("Missing shares:       %1\n").arg(indexList(merged.missingShards));
        if (!merged.repeatedShards.isEmpty())
            text += QString("Shares run again:     %1 (the last run of each counts)\n")
                        .arg(indexList(merged.repeatedShards));
    } else {
        text += QString("Runs:                 %1\n").arg(merged.runs);
    }
    text += summaryText(merged.combined.summary);
    text += QString("Wall time:            %1 s from the first start to the last finish\n")
                .arg(merged.wallSeconds, 0, 'f', 1);
    for (const BatchFailure& failure : merged.combined.failures)
        text += QString("FAILED %1: %2\n").arg(printablePath(failure.path), failure.reason);
    return text;
}

int mergedExitCode(const MergedSummaries& merged)
{
    const BatchSummary& s = merged.combined.summary;
    const bool complete = merged.missingShards.isEmpty() && !s.interrupted;
    return complete && s.failed == 0 ? 0 : 1;
}
