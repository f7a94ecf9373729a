/*
 * Turns a split option into percentages and gives each image a split from a hash of its relative
 * path. parseDatasetSplit checks the text. splitOf maps the path's hash onto a bucket from 0 to 99
 * and picks the train, val or test range that bucket falls in. names lists only the splits that
 * can receive an image.
 */
#include "batch/DatasetSplit.h"

#include <QByteArray>

#include <cstdint>

QStringList DatasetSplit::names() const
{
    if (none)
        return { QStringLiteral("train") };
    QStringList result;
    // A zero share is left out: 90/0/10 gives train and test only.
    if (train > 0)
        result << QStringLiteral("train");
    if (val > 0)
        result << QStringLiteral("val");
    if (test > 0)
        result << QStringLiteral("test");
    return result;
}

Result<DatasetSplit> parseDatasetSplit(const QString& text)
{
    if (text == QLatin1String("none")) {
        DatasetSplit split;
        split.none = true;
        return split;
    }
    const QStringList parts = text.split('/');
    int values[3] = { 0, 0, 0 };
    // Fewer or more than three parts, such as 80/20, fail here before any part is read; the loop
    // stops at the first part that is not a whole number from 0 to 100.
    bool ok = parts.size() == 3;
    for (int i = 0; ok && i < 3; ++i) {
        values[i] = parts[i].toInt(&ok);
        ok = ok && values[i] >= 0 && values[i] <= 100;
    }
    if (!ok || values[0] + values[1] + values[2] != 100 || values[0] == 0)
        return Result<DatasetSplit>::failure(
            QString("--split takes three whole percentages adding up to 100 with a training share, such as "
                    "80/10/10, or none; not \"%1\".")
                .arg(text));
    DatasetSplit split;
    split.train = values[0];
    split.val = values[1];
    split.test = values[2];
    return split;
}

namespace {

// FNV-1a over the UTF-8 bytes, finished with a 64-bit mix so that paths that
// differ in their last characters spread over all buckets. Fixed here, so a
// dataset splits the same way on every machine and in every version.
std::uint64_t pathHash(const QString& relativePath)
{
    const QByteArray bytes = relativePath.toUtf8();
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

} // namespace

QString splitOf(const DatasetSplit& split, const QString& relativePath)
{
    if (split.none)
        return QStringLiteral("train");
    // Buckets 0 to 99 are compared against running totals of the shares: with 80/10/10, buckets
    // 0–79 give train, 80–89 val and 90–99 test.
    const int bucket = static_cast<int>(pathHash(relativePath) % 100);
    if (bucket < split.train)
        return QStringLiteral("train");
    if (bucket < split.train + split.val)
        return QStringLiteral("val");
    return QStringLiteral("test");
}
