// Splitting a batch run into shares: the share function, the --shard,
// --threads, --files-from and --merge-summaries arguments, path lists, and
// the summary file the shares write and the merge reads.
#include "batch/BatchShard.h"
#include "batch/BatchImages.h"
#include "batch/BatchOptions.h"
#include "batch/BatchPathList.h"
#include "batch/BatchSummaryFile.h"

#include "BatchFixtures.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <cmath>
#include <functional>
#include <map>

#include <sys/stat.h>

namespace {

// Names as image folders hold them: numbered frames, camera folders, mixed
// suffixes and a few names outside ASCII.
QStringList realisticKeys(int count, int offset = 0)
{
    QStringList keys;
    // Every key carries its own i, so the 3000 keys built from offset 10000 never collide with the
    // first 10000 and the stability check really adds new names.
    for (int i = offset; i < offset + count; ++i) {
        switch (i % 4) {
        case 0:
            // The number is zero-padded to six digits in base 10: i = 4 gives "frame_000004", i =
            // 10000 gives "frame_010000".
            keys << QString("frame_%1").arg(i, 6, 10, QChar('0'));
            break;
        case 1:
            // The folder number cycles through 0 to 6 while the file keeps i: i = 5 gives
            // "cam5/img5", i = 9 gives "cam2/img9".
            keys << QString("cam%1/img%2").arg(i % 7).arg(i);
            break;
        case 2:
            // i % 28 + 1 keeps the day part between 1 and 28, so i = 30 gives day part 3 and file
            // IMG_30.
            keys << QString("2026-12-%1/IMG_%2").arg(i % 28 + 1).arg(i);
            break;
        default:
            // The sharp s and the space make the hash run over a multi-byte UTF-8 sequence and a
            // blank inside a name.
            keys << QString("straße/bild %1").arg(i);
            break;
        }
    }
    return keys;
}

// The hash is captured by value, so the returned lookup stays valid after the temporary
// environments in the case tables are gone. A name that is not in the hash reads as an empty
// string, which is how an unset variable is modelled.
std::function<QString(const char*)> environmentOf(const QHash<QString, QString>& variables)
{
    return [variables](const char* name) { return variables.value(QLatin1String(name)); };
}

} // namespace

// Over 10,000 names, for several share counts: every name is in exactly one
// share, each share holds its part within a few percent, and adding names
// moves none of the earlier ones.
TEST(BatchShard, SharesAreDisjointCompleteBalancedAndStable)
{
    // Two disjoint key sets: the first is split and recorded, the second is hashed afterwards to
    // show that new names leave the first set's shares alone.
    const QStringList keys = realisticKeys(10000);
    const QStringList more = realisticKeys(3000, 10000);
    struct Case {
        int count;
        double tolerance; // largest deviation of a share from count / N, as a fraction
    };
    // About three standard deviations of a fair split of 10,000.
    const Case cases[] = { { 1, 0.0 }, { 2, 0.03 }, { 3, 0.04 }, { 4, 0.05 }, { 7, 0.07 }, { 16, 0.12 } };
    // With one share the tolerance is 0, because every key must land in share 0 and its size is
    // exactly the even part.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        std::vector<int> sizes(c.count, 0);
        QHash<QString, int> shareOfKey;
        for (const QString& key : keys) {
            // The share must be a valid index from 0 to N-1 before it can count into sizes; an
            // out-of-range value would write past the vector.
            const int share = shareOf(key, c.count);
            ASSERT_GE(share, 0);
            ASSERT_LT(share, c.count);
            ++sizes[share];
            shareOfKey.insert(key, share);
        }
        // For 7 shares the even part is about 1428.6 keys, so a tolerance of 0.07 lets a share be
        // off by about 100 keys.
        const double even = 10000.0 / c.count;
        for (int share = 0; share < c.count; ++share)
            EXPECT_LE(std::abs(sizes[share] - even) / even, c.tolerance) << "share " << share << ": " << sizes[share];

        // The extra names are hashed only for effect. shareOf must depend on nothing but the key
        // and the count, so the recheck that follows would catch any state carried between calls.
        for (const QString& key : more)
            (void)shareOf(key, c.count);
        for (const QString& key : keys)
            ASSERT_EQ(shareOf(key, c.count), shareOfKey.value(key)) << key.toStdString();
    }
}

// The hash is part of how a job's tasks agree: it must come out the same in
// every build, on every machine, in every run. The values were worked out
// apart from this code (FNV-1a over the UTF-8 bytes, then splitmix64's
// finaliser; share = top 32 bits times N, shifted down by 32).
TEST(BatchShard, HashAndSharesArePinned)
{
    struct Case {
        QString key;
        std::uint64_t hash;
        int shares[4]; // of 2, 3, 4 and 10
    };
    // Each row pins a 64-bit hash and the expected shares for 2, 3, 4 and 10, so any change to the
    // byte encoding or the mixing steps fails here at once.
    const Case cases[] = {
        { "", 0xf52a15e9a9b5e89bULL, { 1, 2, 3, 9 } },
        { "img0001", 0x843d9989e67bfdd0ULL, { 1, 1, 2, 5 } },
        { "img0002", 0xac9bcaca4571e8e1ULL, { 1, 2, 2, 6 } },
        { "sub/frame", 0x9832afffab0785c9ULL, { 1, 1, 2, 5 } },
        { QString::fromUtf8("straße/bild 7"), 0x506007bd2db9cb7dULL, { 0, 0, 1, 3 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        // Exact 64-bit equality is required: tasks built or run separately must pick the same
        // share for a name, or images would be processed twice or not at all.
        EXPECT_EQ(shareHash(c.key), c.hash);
        const int counts[] = { 2, 3, 4, 10 };
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(shareOf(c.key, counts[i]), c.shares[i]) << "of " << counts[i];
        // With N = 1 the product is the top 32 bits themselves, which are always below 2^32, so
        // the shift yields 0 for every key.
        EXPECT_EQ(shareOf(c.key, 1), 0);
    }
}

TEST(BatchShard, ShardArgumentsAreReadOrRefused)
{
    struct Case {
        const char* text;
        QHash<QString, QString> environment;
        int index; // -1: refused
        int count;
        const char* sourceOrError; // the variable used, or a part of the message
    };
    const QHash<QString, QString> none;
    // In the table, spaces around K and N are accepted, and "auto" reads the task index from the
    // environment. SLURM_ARRAY_TASK_ID is preferred when both variables are set. A K too large for
    // an int, a negative or fractional K, and an N above 100000 are all refused.
    const Case cases[] = {
        { "0/1", none, 0, 1, "" },
        { "3/4", none, 3, 4, "" },
        { " 2 / 4 ", none, 2, 4, "" },
        { "auto/4", { { "SLURM_ARRAY_TASK_ID", "2" } }, 2, 4, "SLURM_ARRAY_TASK_ID" },
        { "auto/4", { { "JOB_COMPLETION_INDEX", "1" } }, 1, 4, "JOB_COMPLETION_INDEX" },
        { "auto/4", { { "SLURM_ARRAY_TASK_ID", "0" }, { "JOB_COMPLETION_INDEX", "3" } }, 0, 4, "SLURM_ARRAY_TASK_ID" },
        { "4/4", none, -1, 0, "share 4 does not exist: shares are numbered from 0 to 3" },
        { "1/0", none, -1, 0, "N must be a whole number of at least 1" },
        { "0/0", none, -1, 0, "at least 1" },
        { "x/4", none, -1, 0, "K must be a whole number from 0 to N-1, or auto" },
        { "-1/4", none, -1, 0, "K must be a whole number" },
        { "1.5/4", none, -1, 0, "K must be a whole number" },
        { "1/four", none, -1, 0, "N must be a whole number" },
        { "1/4/5", none, -1, 0, "N must be a whole number" },
        { "3", none, -1, 0, "give the share as K/N" },
        { "", none, -1, 0, "give the share as K/N" },
        { "99999999999/4", none, -1, 0, "K must be a whole number" },
        { "auto/4", none, -1, 0, "neither is set" },
        { "auto/4", { { "SLURM_ARRAY_TASK_ID", "7" } }, -1, 0, "share 7 (from SLURM_ARRAY_TASK_ID) does not exist" },
        { "auto/4", { { "SLURM_ARRAY_TASK_ID", "abc" } }, -1, 0, "SLURM_ARRAY_TASK_ID is \"abc\", not a task index" },
        { "auto/4", { { "JOB_COMPLETION_INDEX", "-2" } }, -1, 0, "JOB_COMPLETION_INDEX is \"-2\"" },
        { "99999/100000", none, 99999, 100000, "" },
        // Legal once, it made the merge of its summary take gigabytes.
        { "0/100000000", none, -1, 0, "at most 100000 shares are supported" },
        { "0/100001", none, -1, 0, "at most 100000 shares" },
    };
    // A refused case must leave the selection inactive and name the argument as given. An accepted
    // case must have no error and report which variable supplied K.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ShardSelection shard = parseShard(c.text, environmentOf(c.environment));
        if (c.index < 0) {
            EXPECT_FALSE(shard.active());
            // Every refusal starts with "--shard <text>: ", so a user sees the exact argument that
            // was rejected.
            EXPECT_TRUE(shard.error.startsWith(QString("--shard %1: ").arg(c.text))) << shard.error.toStdString();
            EXPECT_TRUE(shard.error.contains(QString::fromUtf8(c.sourceOrError))) << shard.error.toStdString();
        } else {
            EXPECT_TRUE(shard.error.isEmpty()) << shard.error.toStdString();
            EXPECT_EQ(shard.index, c.index);
            EXPECT_EQ(shard.count, c.count);
            // For an explicit K/N, sourceOrError is empty, so source must stay empty; only "auto"
            // records the variable name.
            EXPECT_EQ(shard.source, QString::fromUtf8(c.sourceOrError));
        }
    }
    // The description adds the variable in parentheses only when K came from the environment, as
    // the next check shows.
    EXPECT_EQ(shardDescription(parseShard("1/4", environmentOf(none))), "share 1/4");
    EXPECT_EQ(shardDescription(parseShard("auto/4", environmentOf({ { "JOB_COMPLETION_INDEX", "1" } }))),
        "share 1/4 (index from JOB_COMPLETION_INDEX)");
}

// The options of sharded runs on the command line, and their errors.
TEST(BatchShard, CommandLineOptions)
{
    // The first list element stands in for the program name, so options begin at the second
    // element, as they would in argv.
    const auto parse = [](const QStringList& arguments, const QHash<QString, QString>& environment = {}) {
        return parseBatchOptions(QStringList { "lumitag annotate" } + arguments, environmentOf(environment));
    };
    // Here K comes from SLURM_ARRAY_TASK_ID = 2, the paths come from standard input ("-") rather
    // than the command line, and one worker thread is asked for.
    const BatchOptions options
        = parse({ "--shard", "auto/3", "--files-from", "-", "--summary-json", "s.json", "--threads", "1" },
            { { "SLURM_ARRAY_TASK_ID", "2" } });
    EXPECT_TRUE(options.error.isEmpty()) << options.error.toStdString();
    // No positional path is an error only without --files-from; the case "--shard 0/2" with
    // neither fails with "No image file or folder given".
    EXPECT_TRUE(options.paths.isEmpty()); // the list is enough
    EXPECT_EQ(options.shard.index, 2);
    EXPECT_EQ(options.shard.count, 3);
    EXPECT_EQ(options.filesFrom, "-");
    EXPECT_EQ(options.summaryJsonPath, "s.json");
    EXPECT_EQ(options.threads, 1);
    EXPECT_FALSE(parse({ "x" }).shard.active());
    // threads stays 0 when --threads is absent, which is what EXPECT_FALSE checks on the integer.
    EXPECT_FALSE(parse({ "x" }).threads);

    // The run a summary belongs to: --run-id, else the scheduler's job.
    struct RunIdCase {
        QStringList arguments;
        QHash<QString, QString> environment;
        const char* runId;
    };
    // The run id is taken in this order: --run-id first, then SLURM_ARRAY_JOB_ID, then
    // SLURM_JOB_ID; with none of them it is empty. An array job's shares thus share one id even
    // though each task has its own SLURM_JOB_ID.
    const RunIdCase runIds[] = {
        { { "x" }, {}, "" },
        { { "x" }, { { "SLURM_JOB_ID", "77" } }, "77" },
        { { "x" }, { { "SLURM_JOB_ID", "78" }, { "SLURM_ARRAY_JOB_ID", "70" } }, "70" },
        { { "--run-id", "first", "x" }, { { "SLURM_ARRAY_JOB_ID", "70" } }, "first" },
    };
    for (const RunIdCase& c : runIds) {
        const BatchOptions parsed = parse(c.arguments, c.environment);
        EXPECT_TRUE(parsed.error.isEmpty()) << parsed.error.toStdString();
        EXPECT_EQ(parsed.runId, QString(c.runId)) << c.arguments.join(' ').toStdString();
    }

    // With --merge-summaries the positional arguments are read as summary files rather than
    // images.
    const BatchOptions merge = parse({ "--merge-summaries", "a.json", "b.json" });
    EXPECT_TRUE(merge.error.isEmpty());
    EXPECT_TRUE(merge.mergeSummaries);
    EXPECT_EQ(merge.paths, (QStringList { "a.json", "b.json" }));

    struct Case {
        QStringList arguments;
        const char* error;
    };
    // In the table, a --shard with no value after it, --threads outside 1 to 256 or not a number,
    // empty paths, and a --run-id of only spaces are each refused with a message naming the
    // option.
    const Case cases[] = {
        { { "--shard", "2/2", "x" }, "--shard 2/2: share 2 does not exist" },
        { { "--shard", "auto/2", "x" }, "neither is set" },
        { { "x", "--shard" }, "shard" },
        { { "--threads", "0", "x" }, "--threads takes a whole number from 1 to 256, not \"0\"" },
        { { "--threads", "two", "x" }, "--threads takes" },
        { { "--files-from", "", "x" }, "--files-from needs a path" },
        { { "--summary-json", "", "x" }, "--summary-json needs a path" },
        { { "--merge-summaries" }, "--merge-summaries needs the summary files" },
        { { "--shard", "0/2" }, "No image file or folder given" },
        { { "--run-id", " ", "x" }, "--run-id needs a name" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        // Only containment is checked, so the wording around each message may change without
        // breaking these cases.
        EXPECT_TRUE(parse(c.arguments).error.contains(c.error)) << parse(c.arguments).error.toStdString();
    }
}

TEST(BatchPathList, OnePathALineAsItStands)
{
    // Lines are split on LF with a trailing CR dropped, empty lines are skipped, and leading
    // spaces are kept as part of the path, since a file name may start with a space.
    EXPECT_EQ(parsePathList("a.png\nsub/b c.jpg\r\n\n  lead.png\r\n\r\nlast.png"),
        (QStringList { "a.png", "sub/b c.jpg", "  lead.png", "last.png" }));
    EXPECT_EQ(
        parsePathList(QString::fromUtf8("straße.png\n").toUtf8()), QStringList { QString::fromUtf8("straße.png") });
    EXPECT_TRUE(parsePathList("").isEmpty());

    BatchFolder folder;
    const QString list = folder.writeBytes("list.txt", "x.png\ny.png\n");
    // readPathList wraps the file's contents in a Result; a trailing newline adds no empty entry.
    const Result<QStringList> read = readPathList(list);
    ASSERT_TRUE(read.ok()) << read.error().toStdString();
    EXPECT_EQ(read.value(), (QStringList { "x.png", "y.png" }));
    const Result<QStringList> missing = readPathList(folder.path("none.txt"));
    EXPECT_FALSE(missing.ok());
    // The error names the path it could not read, so a wrong --files-from argument is visible in
    // the message.
    EXPECT_TRUE(missing.error().contains("Cannot read the path list " + folder.path("none.txt")))
        << missing.error().toStdString();
}

// The images of a folder tree split into shares: together the shares are the
// whole list in its order, each image once; images that would write the same
// annotation file stay together, so the base-name rule works within a share;
// the split does not depend on where the tree lies; new images move no
// others.
TEST(BatchShard, FolderSharesFollowTheFolderRelativePath)
{
    // Two folders hold the same tree, to show that shares depend on paths relative to the root and
    // not on where the root lies.
    BatchFolder here, there;
    QStringList names;
    for (int i = 0; i < 30; ++i)
        names << QString("img%1.png").arg(i) << QString("sub/deep/f%1.jpg").arg(i);
    // The two frame files share the key "frame" and the two sub/a files share "sub/a", as the key
    // assertions below show: keys are the relative path cut at the first dot of the file name.
    names << "frame.0001.png"
          << "frame.0002.png"
          << "sub/a.png"
          << "sub/a.jpg";
    for (const QString& name : names) {
        here.writeImage(name);
        there.writeImage(name);
    }
    const BatchImageList all = collectBatchImages({ here.path() }, true);
    ASSERT_EQ(all.images.size(), names.size());
    // shareKeys runs parallel to images, one key per image in the same order.
    ASSERT_EQ(all.shareKeys.size(), all.images.size());
    EXPECT_TRUE(all.shareKeys.contains("sub/deep/f7"));
    // "frame.0001.png" and "frame.0002.png" both map to "frame", so that key appears twice.
    EXPECT_EQ(all.shareKeys.count("frame"), 2);

    const int kShares = 3;
    // Drops the root and the separator after it, turning an absolute image path back into its
    // folder-relative name.
    const auto relative = [](const QStringList& images, const QString& root) {
        QStringList names;
        for (const QString& image : images)
            names << image.mid(root.size() + 1);
        return names;
    };
    QStringList together;
    std::map<QString, int> shareOfName;
    for (int k = 0; k < kShares; ++k) {
        // Every share of 64 images split three ways is expected to be non-empty.
        const BatchImageList share = keepShare(all, k, kShares);
        EXPECT_FALSE(share.images.isEmpty()) << k;
        // The same share index taken from the other folder must hold the same relative names in
        // the same order.
        EXPECT_EQ(relative(keepShare(collectBatchImages({ there.path() }, true), k, kShares).images, there.path()),
            relative(share.images, here.path()));
        for (const QString& name : relative(share.images, here.path())) {
            // A name seen in an earlier share would mean an image is handled by two tasks.
            EXPECT_EQ(shareOfName.count(name), 0u) << name.toStdString();
            shareOfName[name] = k;
        }
        together += share.images;
    }
    // Equal size plus equal sets means the shares together hold each image exactly once.
    EXPECT_EQ(together.size(), all.images.size());
    EXPECT_EQ(QSet<QString>(together.begin(), together.end()), QSet<QString>(all.images.begin(), all.images.end()));
    EXPECT_EQ(shareOfName["frame.0001.png"], shareOfName["frame.0002.png"]);
    EXPECT_EQ(shareOfName["sub/a.png"], shareOfName["sub/a.jpg"]);

    // Twenty new images are added; every name that existed before must stay in the share it had.
    for (int i = 0; i < 20; ++i)
        here.writeImage(QString("sub/new%1.png").arg(i));
    const BatchImageList grown = collectBatchImages({ here.path() }, true);
    for (int k = 0; k < kShares; ++k) {
        for (const QString& name : relative(keepShare(grown, k, kShares).images, here.path())) {
            if (shareOfName.count(name) != 0) {
                EXPECT_EQ(shareOfName[name], k) << name.toStdString();
            }
        }
    }
}

namespace {

BatchRunRecord shardRecord(int index, int count, int annotated, QList<BatchFailure> failures = {})
{
    BatchRunRecord record;
    record.shard.index = index;
    record.shard.count = count;
    record.summary.total = annotated + failures.size() + 1;
    record.summary.seen = record.summary.total;
    record.summary.annotated = annotated;
    record.summary.skippedExisting = 1;
    record.summary.failed = failures.size();
    record.summary.annotationsWritten = 3 * annotated;
    record.summary.encoderRuns = annotated;
    record.summary.seconds = 10.0 + index;
    record.failures = failures;
    record.started = QDateTime::fromString("2026-12-13T01:00:00.000Z", Qt::ISODateWithMs).addSecs(index);
    record.finished = record.started.addSecs(10 + index);
    return record;
}

} // namespace

TEST(BatchSummaryFile, WrittenAndReadBack)
{
    // Share 2 of 4 with 5 annotated and one failure; the merge and round-trip checks below rely on
    // these numbers.
    BatchRunRecord record = shardRecord(2, 4, 5, { { "/d/b.png", "cannot read or decode the image" } });
    record.shard.source = "SLURM_ARRAY_TASK_ID";
    record.summary.conflicts = 2;
    record.summary.total = record.summary.seen = 9; // the conflicts were seen too
    record.summary.duplicates = 1;
    record.summary.embeddingsFromCache = 4;
    record.summary.interrupted = true;
    const QByteArray json = summaryJson(record);
    EXPECT_TRUE(json.contains("\"indexFrom\": \"SLURM_ARRAY_TASK_ID\"")) << json.toStdString();
    // The start is the base time plus the share index of 2 seconds, written with milliseconds and
    // a Z suffix.
    EXPECT_TRUE(json.contains("\"started\": \"2026-12-13T01:00:02.000Z\"")) << json.toStdString();

    const Result<BatchRunRecord> read = readSummaryJson(json);
    ASSERT_TRUE(read.ok()) << read.error().toStdString();
    const BatchRunRecord& back = read.value();
    // Writing the read-back record must give the same bytes, so no field is lost or reformatted
    // between summaryJson and readSummaryJson.
    EXPECT_EQ(summaryJson(back), json);
    EXPECT_EQ(back.shard.source, "SLURM_ARRAY_TASK_ID");
    ASSERT_EQ(back.failures.size(), 1);
    EXPECT_EQ(back.failures[0].path, "/d/b.png");

    BatchRunRecord whole;
    whole.started = whole.finished = QDateTime::currentDateTimeUtc();
    // A record with the default shard selection writes null for the shard.
    EXPECT_TRUE(summaryJson(whole).contains("\"shard\": null"));

    // Each entry in the list is the good JSON with one value broken: a wrong format or version, a
    // count of the wrong type or sign, a share index equal to the count, a bad time, truncated
    // text, counts that contradict each other, a finish before the start, a share count above the
    // limit, or an unknown state.
    const QByteArray wrong[] = {
        "",
        "[]",
        "{\"format\": \"something else\"}",
        QByteArray(json).replace("\"version\": 2", "\"version\": 7"),
        QByteArray(json).replace("\"annotated\": 5", "\"annotated\": -5"),
        QByteArray(json).replace("\"annotated\": 5", "\"annotated\": \"5\""),
        QByteArray(json).replace("\"index\": 2", "\"index\": 4"),
        QByteArray(json).replace("2026-12-13T01:00:02.000Z", "yesterday"),
        json.left(json.size() / 2),
        // Values no run writes: they made a merge print nonsense or say all is well.
        QByteArray(json).replace("\"seen\": 9", "\"seen\": 10"), // more seen than listed
        QByteArray(json).replace("\"failed\": 1", "\"failed\": 0"), // a failure listed but not counted
        QByteArray(json).replace("\"annotated\": 5", "\"annotated\": 7"), // more handled than seen
        QByteArray(json).replace("\"seconds\": 12.0", "\"seconds\": -1e300"),
        QByteArray(json).replace("\"seconds\": 12.0", "\"seconds\": 1e300"),
        QByteArray(json).replace(
            "\"finished\": \"2026-12-13T01:00:14.000Z\"", "\"finished\": \"2026-12-13T00:00:00.000Z\""),
        QByteArray(json).replace("\"count\": 4", "\"count\": 100000000"),
        QByteArray(json).replace("\"count\": 4", "\"count\": 4294967300"),
        QByteArray(json).replace("\"state\": \"finished\"", "\"state\": \"done\""),
        QByteArray(json)
            .replace("\"interrupted\": true", "\"interrupted\": false")
            .replace("\"seen\": 9", "\"seen\": 8"),
        QByteArray(json).replace("\"listed\": 9", "\"listed\": 3000000000"),
    };
    for (const QByteArray& bytes : wrong) {
        SCOPED_TRACE(bytes.toStdString());
        // If a replace matched nothing, the case would silently be the valid file; this check
        // makes such a stale pattern fail loudly.
        EXPECT_NE(bytes, json) << "the case changes nothing";
        const Result<BatchRunRecord> read = readSummaryJson(bytes);
        EXPECT_FALSE(read.ok());
        EXPECT_FALSE(read.error().isEmpty());
    }
}

// The run a summary belongs to and the "running" state go into the file and
// come back; a summary of the earlier version is still read (it names no run).
TEST(BatchSummaryFile, RunIdentityAndStateAreKept)
{
    BatchRunRecord record = shardRecord(1, 4, 5);
    // Folder paths are normalised ("/data/b/../c" becomes "/data/c"), the two listed paths are
    // counted, and the list is reduced to a 64-character digest.
    record.run = batchRunIdentity({ "/data/a", "/data/b/../c" }, { "x.png", "/y.png" }, true, "4711");
    EXPECT_EQ(record.run.paths, (QStringList { "/data/a", "/data/c" }));
    EXPECT_EQ(record.run.listed, 2);
    EXPECT_EQ(record.run.listDigest.size(), 64);
    const QByteArray json = summaryJson(record);
    EXPECT_TRUE(json.contains("\"id\": \"4711\"")) << json.toStdString();
    EXPECT_TRUE(json.contains("\"state\": \"finished\"")) << json.toStdString();
    const Result<BatchRunRecord> back = readSummaryJson(json);
    ASSERT_TRUE(back.ok()) << back.error().toStdString();
    // sameImagesAs compares what the run covered; the run id is kept apart and checked on its own.
    EXPECT_TRUE(back.value().run.sameImagesAs(record.run));
    EXPECT_EQ(back.value().run.runId, "4711");
    EXPECT_FALSE(back.value().running);
    EXPECT_EQ(summaryJson(back.value()), json);

    BatchRunRecord starting;
    starting.run = record.run;
    starting.shard = record.shard;
    starting.started = starting.finished = record.started;
    starting.running = true;
    // A record marked running writes the state "running" and a null finish, since the task has not
    // ended yet.
    const QByteArray running = summaryJson(starting);
    EXPECT_TRUE(running.contains("\"state\": \"running\"")) << running.toStdString();
    EXPECT_TRUE(running.contains("\"finished\": null")) << running.toStdString();
    const Result<BatchRunRecord> runningBack = readSummaryJson(running);
    ASSERT_TRUE(runningBack.ok()) << runningBack.error().toStdString();
    EXPECT_TRUE(runningBack.value().running);
    // A null finish reads back as the start time, so later arithmetic on the duration gives 0
    // rather than failing.
    EXPECT_EQ(runningBack.value().finished, starting.started);

    // Only the order of the list and the folder paths are compared, not the job.
    EXPECT_FALSE(record.run.sameImagesAs(batchRunIdentity({ "/data/a", "/data/c" }, { "/y.png", "x.png" }, true, "")));
    // Changing only the flag passed as true above breaks sameImagesAs, so the flag counts as part
    // of which images the run covered.
    EXPECT_FALSE(record.run.sameImagesAs(batchRunIdentity({ "/data/a", "/data/c" }, { "x.png", "/y.png" }, false, "")));
    EXPECT_TRUE(record.run.sameImagesAs(batchRunIdentity({ "/data/a", "/data/c" }, { "x.png", "/y.png" }, true, "")));

    // A version 1 file has no run section; it is still accepted and reads back with an empty run
    // id.
    QByteArray versionOne = summaryJson(shardRecord(0, 2, 3));
    versionOne.replace("\"version\": 2", "\"version\": 1");
    const Result<BatchRunRecord> old = readSummaryJson(versionOne);
    ASSERT_TRUE(old.ok()) << old.error().toStdString();
    EXPECT_TRUE(old.value().run.runId.isEmpty());
}

// Summary files: a pipe, a device, a folder or a giant is refused at once
// with the file's name, never waited for or read whole.
TEST(BatchSummaryFile, OnlySmallRegularFilesAreRead)
{
    BatchFolder folder;
    const QString good = folder.writeBytes("good.json", summaryJson(shardRecord(0, 2, 3)));
    const Result<BatchRunRecord> read = readSummaryFile(good);
    ASSERT_TRUE(read.ok()) << read.error().toStdString();
    EXPECT_EQ(read.value().summary.annotated, 3);

    const QString pipe = folder.path("pipe.json");
    // A FIFO with no writer would block an open-and-read, so refusing it from its file type is
    // what keeps the merge from hanging.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString giant = folder.path("giant.json");
    {
        QFile out(giant);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // One byte over the limit is enough to trigger the size refusal before any content is
        // read.
        ASSERT_TRUE(out.resize(kMaxSummaryFileBytes + 1)); // sparse
    }
    struct Case {
        QString path;
        QString message;
    };
    // For the folder and the missing file only the prefix with the path is fixed; the reason after
    // the colon is left open.
    const Case cases[] = {
        { pipe, "Cannot read the summary " + pipe + ": a named pipe (FIFO), not a regular file" },
        { "/dev/zero", "Cannot read the summary /dev/zero: a device" },
        { folder.path(), "Cannot read the summary " + folder.path() + ": " },
        { folder.path("none.json"), "Cannot read the summary " + folder.path("none.json") + ": " },
        { giant, giant + " is not a summary of lumitag annotate: it holds more than 64 MiB." },
        { folder.writeBytes("image.anns.json", "[]\n"), folder.path("image.anns.json") + " is not a summary" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const Result<BatchRunRecord> refused = readSummaryFile(c.path);
        ASSERT_FALSE(refused.ok());
        EXPECT_TRUE(refused.error().startsWith(c.message)) << refused.error().toStdString();
    }
}

TEST(BatchSummaryFile, MergeAddsUpTheSharesAndFailsOnFailuresOrGaps)
{
    // Annotated counts are 4, 5 and 6; each total is annotated + 1, giving 5 + 6 + 7 = 18;
    // annotationsWritten is 3 × 15 = 45; seconds add up as 10 + 11 + 12 = 33.
    const QList<BatchRunRecord> clean = { shardRecord(0, 3, 4), shardRecord(1, 3, 5), shardRecord(2, 3, 6) };
    MergedSummaries merged = mergeSummaries(clean);
    ASSERT_TRUE(merged.error.isEmpty());
    EXPECT_EQ(merged.combined.summary.annotated, 15);
    EXPECT_EQ(merged.combined.summary.total, 18);
    EXPECT_EQ(merged.combined.summary.annotationsWritten, 45);
    EXPECT_DOUBLE_EQ(merged.combined.summary.seconds, 33.0);
    // Wall time runs from the earliest start (base + 0) to the latest finish: share 2 starts at
    // base + 2 and runs 12 seconds, ending at base + 14.
    EXPECT_DOUBLE_EQ(merged.wallSeconds, 14.0); // 01:00:00 to 01:00:14
    EXPECT_EQ(mergedExitCode(merged), 0);
    QString text = mergedSummaryText(merged);
    EXPECT_TRUE(text.contains("Shares:               3 of 3 reported")) << text.toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression("Annotated: +15\n"))) << text.toStdString();

    // A failure anywhere.
    QList<BatchRunRecord> failing = clean;
    // One failure in any share is enough to make the merged exit code 1.
    failing[1] = shardRecord(1, 3, 4, { { "/d/x.png", "model error: boom" } });
    merged = mergeSummaries(failing);
    EXPECT_EQ(mergedExitCode(merged), 1);
    EXPECT_EQ(merged.combined.summary.failed, 1);
    EXPECT_TRUE(mergedSummaryText(merged).contains("FAILED /d/x.png: model error: boom"));

    // A share that is missing, and one run twice: the later run counts.
    merged = mergeSummaries({ clean[2], clean[0] });
    // Summaries for shares 2 and 0 arrive in that order; share 1 is reported as the single-element
    // range 1 to 1.
    EXPECT_EQ(merged.missingShards, (QList<ShareRange> { { 1, 1 } }));
    EXPECT_EQ(mergedExitCode(merged), 1);
    EXPECT_TRUE(mergedSummaryText(merged).contains("Missing shares:       1"));
    BatchRunRecord again = shardRecord(1, 3, 9);
    again.started = again.started.addSecs(3600);
    again.finished = again.finished.addSecs(3600);
    // Share 1 appears twice. The run started an hour later replaces the failing one, so failed
    // drops to 0 and annotated becomes 4 + 9 + 6 = 19.
    merged = mergeSummaries({ failing[1], clean[0], again, clean[2] });
    EXPECT_EQ(merged.repeatedShards, QList<int> { 1 });
    EXPECT_EQ(merged.combined.summary.failed, 0);
    EXPECT_EQ(merged.combined.summary.annotated, 19);
    EXPECT_EQ(mergedExitCode(merged), 0);
    EXPECT_TRUE(mergedSummaryText(merged).contains("Shares run again:     1 (the last run of each counts)"));

    // An interrupted share has images left.
    QList<BatchRunRecord> interrupted = clean;
    // A share that stopped early leaves images unhandled, so the merge must not report success.
    interrupted[0].summary.interrupted = true;
    EXPECT_EQ(mergedExitCode(mergeSummaries(interrupted)), 1);

    // Runs that do not belong together.
    EXPECT_TRUE(mergeSummaries({ clean[0], shardRecord(0, 4, 1) }).error.contains("into 3 and into 4 shares"));
    BatchRunRecord whole = shardRecord(0, 3, 1);
    whole.shard = ShardSelection();
    EXPECT_TRUE(mergeSummaries({ clean[0], whole }).error.contains("mix sharded and unsharded"));
    // Unsharded runs (GNU parallel over folders, say) simply add up.
    merged = mergeSummaries({ whole, whole });
    EXPECT_TRUE(merged.error.isEmpty());
    EXPECT_EQ(merged.combined.summary.annotated, 2);
    EXPECT_TRUE(mergedSummaryText(merged).contains("Runs:                 2"));
}

// A merge counts only the summaries of one run: a share's file left from an
// earlier job, or from a run over other images, is refused with both names;
// a task that was killed leaves "running", which the merge counts as not
// done.
TEST(BatchSummaryFile, MergeRefusesOtherRunsAndCountsKilledTasksAsUnfinished)
{
    // All three shares carry the same run, with no path list and id "1200", so the first merge has
    // no error.
    const BatchRunIdentity run = batchRunIdentity({ "/data/images" }, {}, true, "1200");
    QList<BatchRunRecord> shares;
    for (int k = 0; k < 3; ++k) {
        shares << shardRecord(k, 3, 4);
        shares.last().run = run;
    }
    const QStringList names { "s0.json", "s1.json", "s2.json" };
    // names runs parallel to the records and is used only to say which file disagrees.
    EXPECT_TRUE(mergeSummaries(shares, names).error.isEmpty());

    struct Case {
        const char* name;
        std::function<void(BatchRunRecord&)> change; // applied to share 1
        const char* error;
    };
    // In the table, the first file, s0.json, is the reference; each error names it and the changed
    // s1.json. A different id, no id, other folders, no recursion or an added list each count as a
    // different run.
    const Case cases[] = {
        { "left from an earlier job", [](BatchRunRecord& r) { r.run.runId = "1187"; },
            "s0.json (run 1200) and s1.json (run 1187) come from different runs" },
        { "run outside the scheduler", [](BatchRunRecord& r) { r.run.runId.clear(); },
            "s0.json (run 1200) and s1.json (no run id) come from different runs" },
        { "other folder", [](BatchRunRecord& r) { r.run.paths = QStringList { "/data/other" }; },
            "s0.json and s1.json come from runs over different images" },
        { "without -r", [](BatchRunRecord& r) { r.run.recursive = false; }, "runs over different images" },
        { "with a list",
            [](BatchRunRecord& r) { r.run = batchRunIdentity({ "/data/images" }, { "a.png" }, true, "1200"); },
            "runs over different images" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<BatchRunRecord> mixed = shares;
        c.change(mixed[1]);
        const MergedSummaries merged = mergeSummaries(mixed, names);
        EXPECT_TRUE(merged.error.contains(c.error)) << merged.error.toStdString();
    }

    // Share 2 was killed after it started: its file says "running".
    QList<BatchRunRecord> killed = shares;
    // A killed task leaves only its starting summary: empty counts, no failures, the finish equal
    // to the start, and the running flag set.
    BatchRunRecord& running = killed[2];
    running.summary = BatchSummary();
    running.failures.clear();
    running.finished = running.started;
    running.running = true;
    MergedSummaries merged = mergeSummaries(killed, names);
    ASSERT_TRUE(merged.error.isEmpty()) << merged.error.toStdString();
    EXPECT_EQ(merged.unfinishedShards, QList<int> { 2 });
    EXPECT_EQ(mergedExitCode(merged), 1);
    const QString text = mergedSummaryText(merged);
    // A running summary still counts as reported, so the share is unfinished rather than missing.
    EXPECT_TRUE(text.contains("Shares:               3 of 3 reported")) << text.toStdString();
    EXPECT_TRUE(text.contains("Unfinished shares:    2 (the task ended without its final summary"))
        << text.toStdString();
    // Unfinished and interrupted are reported separately; a killed task never set interrupted.
    EXPECT_FALSE(text.contains("Interrupted")) << text.toStdString();

    // Run again (a later start and finish), it counts instead.
    BatchRunRecord again = shares[2];
    again.started = again.started.addSecs(600);
    again.finished = again.finished.addSecs(600);
    // The later run of share 2, appended after the running one, replaces it, leaving no unfinished
    // share. names is left out here, which the two-argument call above shows is optional.
    merged = mergeSummaries(killed + QList<BatchRunRecord> { again });
    EXPECT_TRUE(merged.unfinishedShards.isEmpty());
    EXPECT_EQ(mergedExitCode(merged), 0);

    // Unsharded runs that were killed count as unfinished as well.
    BatchRunRecord whole = killed[2];
    whole.shard = ShardSelection();
    merged = mergeSummaries({ whole });
    EXPECT_EQ(merged.unfinishedRuns, 1);
    EXPECT_EQ(mergedExitCode(merged), 1);
    EXPECT_TRUE(mergedSummaryText(merged).contains("Unfinished runs:      1"));
}

// Counts that would not fit when added up are refused rather than wrapped
// (three shares could make "Failed" add up to 0); missing shares print as
// ranges, so a merge of a few summaries of many shares stays small.
TEST(BatchSummaryFile, MergeArithmeticIsCheckedAndGapsAreRanges)
{
    struct Overflow {
        // A pointer to an int member of BatchSummary, so one loop can overflow each counted field
        // in turn.
        int BatchSummary::*field;
        const char* key;
    };
    const Overflow overflows[] = {
        { &BatchSummary::total, "listed" },
        { &BatchSummary::annotationsWritten, "annotationsWritten" },
        { &BatchSummary::failed, "failed" },
    };
    for (const Overflow& o : overflows) {
        SCOPED_TRACE(o.key);
        QList<BatchRunRecord> big = { shardRecord(0, 3, 1), shardRecord(1, 3, 1), shardRecord(2, 3, 1) };
        for (BatchRunRecord& record : big)
            record.summary.*o.field = 1431655766; // three of them: 2^32 + 2
        const MergedSummaries merged = mergeSummaries(big);
        EXPECT_TRUE(merged.error.contains(
            QString("the counts \"%1\" of the summaries add up to more than 2147483647").arg(o.key)))
            << merged.error.toStdString();
    }

    // Four shares out of the largest allowed count: 3, 4, 7 and the last one, leaving three gaps
    // of very different sizes.
    const QList<BatchRunRecord> few = { shardRecord(3, kMaxShareCount, 1), shardRecord(4, kMaxShareCount, 1),
        shardRecord(7, kMaxShareCount, 1), shardRecord(kMaxShareCount - 1, kMaxShareCount, 1) };
    const MergedSummaries merged = mergeSummaries(few);
    ASSERT_TRUE(merged.error.isEmpty()) << merged.error.toStdString();
    // The gaps are 0 to 2 before share 3, 5 to 6 between 4 and 7, and 8 up to one below the last
    // share, so 99996 missing shares need only three ranges.
    EXPECT_EQ(merged.missingShards, (QList<ShareRange> { { 0, 2 }, { 5, 6 }, { 8, kMaxShareCount - 2 } }));
    EXPECT_EQ(merged.missingShareCount, kMaxShareCount - 4);
    const QString text = mergedSummaryText(merged);
    EXPECT_TRUE(text.contains("Shares:               4 of 100000 reported")) << text.toStdString();
    EXPECT_TRUE(text.contains("Missing shares:       0-2, 5-6, 8-99998\n")) << text.toStdString();
    // Printing each missing share would take hundreds of kilobytes; ranges keep the text under
    // 2000 characters.
    EXPECT_LT(text.size(), 2000);
    EXPECT_EQ(mergedExitCode(merged), 1);
}
