/*
 * Assigns images to the shares of a split run and reads the --shard option. shareOf maps a key
 * through shareHash onto a share index. parseShard turns the option text into a ShardSelection and
 * takes the index from the environment for auto. Every refusal returns a selection that has only
 * its error set.
 */
#include "batch/BatchShard.h"

#include <QByteArray>
#include <QRegularExpression>

std::uint64_t shareHash(const QString& key)
{
    // FNV-1a over the bytes, then the splitmix64 finaliser so that every bit
    // of the result depends on every byte (FNV alone leaves near-identical
    // names such as img0001 and img0002 close together).
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char byte : key.toUtf8()) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 1099511628211ULL;
    }
    hash ^= hash >> 30;
    hash *= 0xbf58476d1ce4e5b9ULL;
    hash ^= hash >> 27;
    hash *= 0x94d049bb133111ebULL;
    hash ^= hash >> 31;
    return hash;
}

int shareOf(const QString& key, int count)
{
    // The top 32 bits scaled onto [0, count): even shares without the bias
    // of a remainder.
    const std::uint64_t top = shareHash(key) >> 32;
    // Multiplying the top 32 bits by count and keeping the top 32 bits of the 64-bit product gives
    // floor(top * count / 2^32). With count 4, a top of 0xC0000000 lands in share 3.
    return static_cast<int>((top * static_cast<std::uint64_t>(count)) >> 32);
}

namespace {

// A non-negative whole number in decimal digits only, or -1.
long long wholeNumber(const QString& text)
{
    // Nine digits at most keep the value below 10^9, so it fits an int once it passes the range
    // checks. Signs, inner spaces and decimal points are refused.
    static const QRegularExpression digits("^\\d{1,9}$");
    return digits.match(text).hasMatch() ? text.toLongLong() : -1;
}

} // namespace

ShardSelection parseShard(const QString& text, const std::function<QString(const char* name)>& environment)
{
    ShardSelection shard;
    // Resets the selection, so a partly filled one is never returned together with an error.
    const auto refuse = [&shard, &text](const QString& why) {
        shard = ShardSelection();
        shard.error = QString("--shard %1: %2").arg(text, why);
        return shard;
    };
    const int slash = text.indexOf('/');
    if (slash < 0)
        return refuse("give the share as K/N (K from 0 to N-1) or auto/N.");
    const QString indexText = text.left(slash).trimmed();
    const long long count = wholeNumber(text.mid(slash + 1).trimmed());
    if (count < 1)
        return refuse("the number of shares N must be a whole number of at least 1.");
    if (count > kMaxShareCount)
        return refuse(QString("at most %1 shares are supported.").arg(kMaxShareCount));

    long long index = -1;
    if (indexText == QLatin1String("auto")) {
        // The first variable that is set decides: a SLURM_ARRAY_TASK_ID that is set but not
        // numeric is refused rather than passed over for JOB_COMPLETION_INDEX.
        for (const char* name : { "SLURM_ARRAY_TASK_ID", "JOB_COMPLETION_INDEX" }) {
            const QString value = environment(name).trimmed();
            if (value.isEmpty())
                continue;
            index = wholeNumber(value);
            if (index < 0)
                return refuse(QString("%1 is \"%2\", not a task index.").arg(name, value));
            shard.source = QLatin1String(name);
            break;
        }
        if (shard.source.isEmpty())
            return refuse("auto needs SLURM_ARRAY_TASK_ID or JOB_COMPLETION_INDEX, and neither is set.");
    } else {
        index = wholeNumber(indexText);
        if (index < 0)
            return refuse("the share K must be a whole number from 0 to N-1, or auto.");
    }
    // The index is checked against N only after it has been read, so auto/4 with a task index of 4
    // is refused, and the message names the variable it came from.
    if (index >= count) {
        const QString from = shard.source.isEmpty() ? QString() : QString(" (from %1)").arg(shard.source);
        return refuse(QString("share %1%2 does not exist: shares are numbered from 0 to %3.")
                          .arg(index)
                          .arg(from)
                          .arg(count - 1));
    }
    shard.index = static_cast<int>(index);
    shard.count = static_cast<int>(count);
    return shard;
}

QString shardDescription(const ShardSelection& shard)
{
    QString text = QString("share %1/%2").arg(shard.index).arg(shard.count);
    if (!shard.source.isEmpty())
        text += QString(" (index from %1)").arg(shard.source);
    return text;
}
