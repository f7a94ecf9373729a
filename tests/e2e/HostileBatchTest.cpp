// The real "lumitag annotate" over hostile inputs, each made in a folder of
// its own: sparse giants, pipes, devices, links out of the folder, an image
// header declaring 30000 x 30000 pixels, models that put out a million
// candidates or a checkerboard mask or ask for a 20000 x 20000 input, a full
// disk, names that are not UTF-8 or hold escape sequences. Every run has an
// address-space limit (ulimit -v) far below what any of them cost before they
// were bounded, so a regression dies for lack of memory instead of passing;
// every run must end with the expected exit code and message, and nothing
// outside the case's folder may change.
#include "batch/BatchFixtures.h"
#include "support/HeaderOnlyJpeg.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QProcess>

#include <functional>
#include <map>

#include <sys/stat.h>

namespace {

// The address space each run may use, in KiB: 1 GiB. An ordinary run of the
// fixture models with two threads needs about 400 MiB; the hostile inputs
// asked for 2 to 8 GiB before they were bounded.
constexpr long long kAddressSpaceKiB = 1024LL * 1024;

// Encodes a flat-colour image of the given size as PNG bytes in memory. cv::Mat takes rows first,
// so height comes before width. A failed encode is recorded as a non-fatal test failure and yields
// empty bytes.
QByteArray pngBytes(int width, int height)
{
    std::vector<uchar> bytes;
    EXPECT_TRUE(cv::imencode(".png", cv::Mat(height, width, CV_8UC3, cv::Scalar(30, 60, 90)), bytes));
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
}

// Writes the bytes and, when a size of zero or more is given, extends the file to that size.
// Extending with resize adds no written data, so the giant cases cost little disk on file systems
// that keep holes. Example: the 33-byte PNG start resized to 1900 << 20 gives 1992294400 bytes,
// all zeros past byte 33. The result is false on a failed open, a short write or a failed resize,
// and resize is only tried after the write succeeded.
bool writeFile(const QString& path, const QByteArray& bytes, qint64 size = -1)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && (size < 0 || file.resize(size));
}

// A summary as a share of a run writes it, with the share and its counts
// given: every image listed was seen and annotated.
QByteArray handMadeSummary(long long index, long long count, long long images)
{
    // Each .arg replaces every occurrence of the lowest remaining marker. So %3 fills "listed",
    // "seen" and "annotated" alike, which keeps the three counts equal as the comment above
    // requires.
    return QString(R"({"format": "lumitag annotate summary", "version": 2,
 "run": {"id": null, "paths": ["/data"], "recursive": false, "list": null}, "state": "finished",
 "shard": {"index": %1, "count": %2, "indexFrom": null},
 "started": "2026-12-13T01:00:00.000Z", "finished": "2026-12-13T01:00:10.000Z", "seconds": 10.0,
 "interrupted": false, "images": {"listed": %3, "seen": %3, "annotated": %3, "skippedExisting": 0,
 "conflicts": 0, "duplicates": 0, "failed": 0}, "annotationsWritten": 0, "encoderRuns": 0,
 "embeddingsFromCache": 0, "failures": []})")
        .arg(index)
        .arg(count)
        .arg(images)
        .toUtf8();
}

// POSIX mkfifo with owner-only permissions on the path's local bytes; false if it fails, for
// instance when the path exists. A pipe made here never gets a writer, so a blocking open for
// reading never returns; any case that reads one runs into the one-minute guard instead of giving
// its message.
bool makeFifo(const QString& path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// Every entry under folder: its bytes, or a link's target.
std::map<QString, QByteArray> snapshot(const QString& folder)
{
    // Keyed by full path in an ordered map, so two snapshots compare equal only when they hold the
    // same entries with the same contents.
    std::map<QString, QByteArray> entries;
    // Hidden and System take in dot-files, pipes and devices; without FollowSymlinks the walk does
    // not descend through linked folders.
    QDirIterator it(
        folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // The link test comes first because QFileInfo::isFile follows links: a link is recorded by
        // its target and never read through.
        if (info.isSymLink())
            entries[path] = "-> " + info.symLinkTarget().toUtf8();
        else if (info.isFile())
            entries[path] = readBytes(path);
        else
            entries[path] = "(other)";
    }
    return entries;
}

// What one run left behind: exit code and both output streams, read after it ended.
struct Finished {
    // Also stays -1 when the process did not start or was killed by the one-minute guard.
    int exitCode = -1; // -1: killed or crashed
    QByteArray out;
    QByteArray err;
};

// Each test gets a fresh root folder holding the home folder, the case folders and the "outside"
// folder whose contents must never change.
class HostileBatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The child inherits this environment minus the display variables; with a platform name no
        // plugin has, the tool cannot reach a display.
        environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY" })
            environment.remove(name);
        environment.insert("QT_QPA_PLATFORM", "nonexistent");
        // Home and configuration point into the root, so any settings a run writes stay inside the
        // temporary folder.
        environment.insert("HOME", root.path());
        environment.insert("XDG_CONFIG_HOME", root.path() + "/.config");
        // Fixes the locale for every child, so the decoding of file names does not depend on the
        // machine running the tests.
        environment.insert("LC_ALL", "C.UTF-8");
        // The targets that cases link to from their folders: an annotation file to guard and a
        // copy of the encoder model to guard against being overwritten as a cache.
        QDir().mkpath(outside());
        writeFile(outside() + "/precious.anns.json", "[]\n");
        writeFile(outside() + "/model-copy.onnx", readBytes(BatchFolder::encoder()));
    }

    QString outside() const { return root.path() + "/outside"; }

    // Runs "lumitag annotate" under the address-space limit. A wrapper, when
    // given, is a bash line that runs the limited command as "$@" (its last
    // argument is the last argument of the run).
    Finished run(const QStringList& arguments, const QString& wrapper = QString()) const
    {
        // Two threads: the runtime's thread stacks count against the limit,
        // and their number would otherwise follow the machine's cores.
        return runCommand("annotate --threads 2", arguments, wrapper);
    }

    // Runs "lumitag <subcommand>" (the command and its first options, as
    // shell words) under the address-space limit.
    Finished runCommand(
        const QString& subcommand, const QStringList& arguments, const QString& wrapper = QString()) const
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        // "$0" is the executable passed after the script, and the subcommand is left unquoted so
        // it splits into words. Example: runCommand("import", {"--format", "yolo", f}) runs sh -c
        // 'ulimit -v 1048576 && exec "$0" import "$@"' lumitag --format yolo f. The exec makes
        // lumitag replace the limited shell, so the limit is its own and the exit code reaches
        // QProcess unchanged.
        const QString limited = QString("ulimit -v %1 && exec \"$0\" %2 \"$@\"").arg(kAddressSpaceKiB).arg(subcommand);
        const QStringList command = QStringList { "/bin/sh", "-c", limited, LUMITAG_EXECUTABLE } + arguments;
        // With a wrapper, bash gets "wrapper" as $0 and the whole sh command line as "$@". The
        // wrapper's own tools run outside the limit, which only the inner sh sets.
        if (wrapper.isEmpty())
            process.start(command.front(), command.mid(1));
        else
            process.start("/bin/bash", QStringList { "-c", wrapper, "wrapper" } + command);
        Finished result;
        // A process that never started leaves the result at -1 with empty output.
        if (!process.waitForStarted(10000)) {
            ADD_FAILURE() << "lumitag " << subcommand.toStdString() << " did not start";
            return result;
        }
        // A hang is the failure being tested for: a run that needs this long has one.
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "lumitag " << subcommand.toStdString() << " did not finish within a minute";
        }
        // Only a normal exit sets the code; death by a signal keeps -1.
        if (process.exitStatus() == QProcess::NormalExit)
            result.exitCode = process.exitCode();
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    }

    // Removed together with everything under it when the fixture is destroyed.
    QTemporaryDir root { scratchFolderTemplate() };
    BatchFolder models; // the fixture detector and segment-anything pair
    MetaFolder metas;
    // Filled in SetUp and used by every run and runCommand call.
    QProcessEnvironment environment;
};

} // namespace

TEST_F(HostileBatch, EveryCaseEndsInTimeWithinTheMemoryLimitAndTouchesNothingOutside)
{
    // The models are shared by all cases. The meta folder is snapshotted around each run, so a
    // case that writes into a model or into one of the pipes made here fails.
    const QString detector = models.detectorMeta();
    const QString encoder = BatchFolder::encoder();
    const QString decoder = BatchFolder::decoder();
    const QString million = QString::fromStdString(
        metas.write("million_candidates.onnx", { metaClass("cat"), metaClass("dog") }, "million"));
    const QString hugeInput
        = QString::fromStdString(metas.write("huge_input.onnx", { metaClass("cat"), metaClass("dog") }, "huge"));
    // The meta file below names this pipe as its model file, so only the model is a pipe.
    ASSERT_TRUE(makeFifo(QString::fromStdString(metas.path()) + "/pipe.onnx"));
    const QString pipeModel = QString::fromStdString(metas.writeText("pipe.meta.json",
        R"({"ModelRelPath": "pipe.onnx", "Classes": [{"Name": "cat", "Keypoints": {"Names": [], "Connections": []}}]})"));
    // Here the meta file itself is the pipe.
    const QString pipeMeta = QString::fromStdString(metas.path()) + "/fifo.meta.json";
    ASSERT_TRUE(makeFifo(pipeMeta));
    const QString checkerboard = QString::fromStdString(fixtureModel("sam_decoder_checkerboard.onnx"));

    // One hostile input: what to create in its own folder, how to run, and what the run must end
    // with.
    struct Case {
        const char* name;
        // Fills the case's folder; returns the arguments after the models.
        std::function<QStringList(const QString& folder)> make;
        QStringList models; // the model options
        int exitCode;
        QByteArray message; // part of standard error
        QString wrapper = {}; // a shell line around the run ("$@" runs it), or none
        std::function<void(const QString& folder, const Finished&)> check = {};
    };
    // The ordinary detector and segment-anything trio, under which a plain 64 x 64 image gets 3
    // annotations.
    const QStringList fixtureModels { "--detector", detector, "--sam-encoder", encoder, "--sam-decoder", decoder };
    // Returns the path it wrote, so a make function can put the image straight into the arguments.
    const auto image = [](const QString& path, int width = 64, int height = 64) {
        EXPECT_TRUE(writeFile(path, pngBytes(width, height)));
        return path;
    };
    const Case cases[] = {
        { "header-only JPEG declaring 30000 x 30000",
            [](const QString& f) {
                // 30000 x 30000 is 900000000 pixels, the 900.0 megapixels the expected message
                // names, well over its 250.
                writeFile(f + "/huge.jpg", headerOnlyJpeg(30000, 30000));
                return QStringList { f };
            },
            fixtureModels, 1,
            "huge.jpg: FAILED: cannot read or decode the image: the image declares 30000 x 30000 pixels (900.0 "
            "megapixels), more than the limit of 250 megapixels (see --max-megapixels)" },
        { "link x.png to a named pipe",
            [](const QString& f) {
                // The image name is a link to a pipe: the extension says PNG, the file type does
                // not.
                makeFifo(f + "/pipe");
                QFile::link(f + "/pipe", f + "/x.png");
                return QStringList { f };
            },
            fixtureModels, 1,
            "x.png: FAILED: cannot read or decode the image: a named pipe (FIFO), not a regular file" },
        { "link to /dev/zero",
            [](const QString& f) {
                // Reading /dev/zero never ends, so only a type check before reading gives the
                // expected message in time.
                QFile::link("/dev/zero", f + "/zero.png");
                return QStringList { f };
            },
            fixtureModels, 1, "zero.png: FAILED: cannot read or decode the image: a device, not a regular file" },
        { "sparse 1.9 GB PNG with a valid start",
            [](const QString& f) {
                // The first 33 bytes of a PNG are its 8-byte signature and the 25-byte header
                // chunk (length, type, 13 data bytes, CRC). This gives a file that starts validly
                // and then holds 1.9 GiB of zeros.
                writeFile(f + "/sparse.png", pngBytes(64, 64).left(33), qint64(1900) << 20);
                return QStringList { f };
            },
            fixtureModels, 1, "sparse.png: FAILED: cannot read or decode the image: the PNG image cannot be decoded" },
        { "sparse 6 GB embedding cache",
            [&image](const QString& f) {
                image(f + "/c.png");
                // An empty cache extended to 6 << 30 = 6442450944 bytes; the run must still
                // annotate the image and exit 0.
                writeFile(f + "/c.embed.bin", QByteArray(), qint64(6) << 30);
                return QStringList { "--save-embeddings", f };
            },
            fixtureModels, 0, "c.png: 3 annotations", QString(),
            [](const QString& f, const Finished&) {
                // A cache below 64 MiB afterwards shows the zero-filled file was replaced, not
                // read or extended.
                EXPECT_LT(QFileInfo(f + "/c.embed.bin").size(), qint64(64) << 20) << "the cache was written afresh";
            } },
        { "meta file whose model is a named pipe",
            [&image](const QString& f) { return QStringList { image(f + "/a.png") }; },
            { "--detector", pipeModel, "--no-segment" }, 2, "a named pipe (FIFO), not a regular file" },
        { "meta file that is a named pipe", [&image](const QString& f) { return QStringList { image(f + "/a.png") }; },
            { "--detector", pipeMeta, "--no-segment" }, 2, "cannot be read: a named pipe (FIFO), not a regular file." },
        { "detector with a million candidates",
            [&image](const QString& f) { return QStringList { image(f + "/a.png") }; },
            { "--detector", million, "--no-segment" }, 0,
            "a.png: 4 annotations (note: the detector found more candidates than 4000; only the most confident 4000 "
            "were compared for overlaps)" },
        { "detector declaring a 20000 x 20000 input",
            [&image](const QString& f) { return QStringList { image(f + "/a.png") }; },
            { "--detector", hugeInput, "--no-segment" }, 2,
            "The detector declares an input of 20000 x 20000 pixels; at most 4096 x 4096 (16.8 megapixels) is "
            "supported." },
        { "decoder drawing a checkerboard",
            [&image](const QString& f) { return QStringList { image(f + "/a.png", 640, 480) }; },
            { "--detector", detector, "--sam-encoder", encoder, "--sam-decoder", checkerboard }, 0,
            "outlines of more than 10000 points simplified", QString(),
            [](const QString& f, const Finished&) {
                // The outlines drawn from a checkerboard mask must not produce an annotation file
                // of 4 MiB or more.
                EXPECT_LT(QFileInfo(f + "/a.anns.json").size(), qint64(4) << 20);
            } },
        { "dangling annotation link out of the folder",
            [this, &image](const QString& f) {
                // The link's target does not exist; a write through it would create
                // created.anns.json outside, which the outside snapshot would show.
                QFile::link(outside() + "/created.anns.json", f + "/d.anns.json");
                return QStringList { image(f + "/d.png") };
            },
            fixtureModels, 1, "d.anns.json: it is a symbolic link, and links are not written through" },
        { "--overwrite with an annotation link to a file outside",
            [this, &image](const QString& f) {
                // Even with --overwrite, the linked precious.anns.json outside must keep its "[]"
                // contents.
                QFile::link(outside() + "/precious.anns.json", f + "/e.anns.json");
                return QStringList { "--overwrite", image(f + "/e.png") };
            },
            fixtureModels, 1, "e.anns.json: it is a symbolic link, and links are not written through" },
        { "embedding cache link out of the folder",
            [this, &image](const QString& f) {
                // A cache written through this link would overwrite the model copy outside.
                QFile::link(outside() + "/model-copy.onnx", f + "/g.embed.bin");
                return QStringList { "--save-embeddings", image(f + "/g.png") };
            },
            fixtureModels, 1, "g.embed.bin: it is a symbolic link, and links are not written through" },
        { "leftover temporary file of a killed run",
            [&image](const QString& f) {
                // A temporary file left by a killed run, and a backup that is the user's.
                writeFile(f + "/a.anns.json.lumitag-Xy12Zq.tmp", "[]\n");
                writeFile(f + "/a.anns.json.backup", "[]\n");
                return QStringList { image(f + "/a.png") };
            },
            fixtureModels, 0, "a.png: 3 annotations", QString(),
            [](const QString& f, const Finished&) {
                // Hidden files are listed too: the temporary file must be gone, the backup still
                // there and the new annotation file present.
                EXPECT_EQ(QDir(f).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                    (QStringList { "a.anns.json", "a.anns.json.backup", "a.png" }));
            } },
        { "full disk",
            [&image](const QString& f) {
                // The case folder is the last argument, which the wrapper below picks up as "${@:
                // -1}".
                image(f + "/a.png");
                // The folder is the last argument here, which the wrapper reads as the target of
                // its mount.
                return QStringList { f };
            },
            fixtureModels, 1, "a.anns.json: No space left on device\n",
            // A private mount namespace with a tiny memory file system over the
            // folder, filled up after the image is copied in.
            "d=\"${@: -1}\"; exec unshare -rm /bin/bash -c 'd=\"$1\"; shift; cp \"$d/a.png\" \"$d.png\" && "
            "mount -t tmpfs -o size=64k none \"$d\" && cp \"$d.png\" \"$d/a.png\" && "
            "{ head -c 1M /dev/zero > \"$d/fill\" 2>/dev/null; exec \"$@\"; }' inner \"$d\" \"$@\"",
            [](const QString&, const Finished& r) {
                // The disk-full error must be reported with its system reason, not as an unknown
                // error.
                EXPECT_FALSE(r.err.contains("Unknown error"));
                EXPECT_FALSE(r.err.contains("Cannot write")) << "the reason is given once";
            } },
        { "names with a line break and an escape sequence",
            [](const QString& f) {
                // A line break and a terminal colour sequence in the name; the contents are no
                // image.
                writeFile(f + "/a\nb\x1b[31m.png", "not an image");
                return QStringList { f };
            },
            fixtureModels, 1, "a\\nb\\x1b[31m.png\": FAILED: cannot read or decode the image", QString(),
            [](const QString&, const Finished& r) {
                // Neither the raw escape byte nor the raw line break may reach standard error; the
                // expected message shows them escaped.
                EXPECT_FALSE(r.err.contains('\x1b'));
                EXPECT_FALSE(r.err.contains("a\nb"));
            } },
        { "name that is not UTF-8 in the folder",
            [&image](const QString& f) {
                // 0xff never occurs in UTF-8, so the name cannot round-trip through QString. The
                // file is made under a plain name and renamed with POSIX rename on raw bytes.
                const QByteArray bad = QFile::encodeName(f) + "/bad\xff.png";
                // good.png shows the run goes on past the bad name; the check below needs its
                // annotation file.
                image(f + "/good.png");
                EXPECT_TRUE(writeFile(QFile::decodeName(QFile::encodeName(f) + "/placeholder"), QByteArray()));
                EXPECT_EQ(::rename((QFile::encodeName(f) + "/placeholder").constData(), bad.constData()), 0);
                return QStringList { f };
            },
            fixtureModels, 1, "/bad\\xff.png\": FAILED: the name is not valid UTF-8", QString(),
            [](const QString& f, const Finished&) { EXPECT_TRUE(QFileInfo::exists(f + "/good.anns.json")); } },
        { "--files-from a named pipe",
            [](const QString& f) {
                // Read as the list of paths, the pipe would block with no writer; the run must
                // refuse it and exit 2.
                makeFifo(f + "/list");
                return QStringList { "--files-from", f + "/list" };
            },
            fixtureModels, 2, "/list: a named pipe (FIFO), not a regular file" },
        { "--files-from /dev/zero",
            [](const QString&) {
                // An endless path list; refused by file type.
                return QStringList { "--files-from", "/dev/zero" };
            },
            fixtureModels, 2, "Cannot read the path list /dev/zero: a device, not a regular file" },
        { "folders linked twice at each of 18 levels",
            [&image](const QString& f) {
                // r1/a and r1/b lead to r2, whose a and b lead to r3, ...: 2^17 paths to r18.
                for (int level = 1; level <= 18; ++level) {
                    // Level k holds links a and b to level k + 1, so the number of paths doubles
                    // at each of the 17 linked levels: 2^17 = 131072 paths end in r18.
                    QDir().mkpath(f + QString("/r%1").arg(level));
                    if (level < 18) {
                        QFile::link(f + QString("/r%1").arg(level + 1), f + QString("/r%1/a").arg(level));
                        QFile::link(f + QString("/r%1").arg(level + 1), f + QString("/r%1/b").arg(level));
                    }
                }
                // A walk that followed every path separately would meet x.png 131072 times; the
                // run must finish within the minute and the memory limit.
                image(f + "/r18/x.png");
                return QStringList { "-r", f };
            },
            fixtureModels, 0, "x.png: 3 annotations" },
        { "summary to merge that is a named pipe",
            [](const QString& f) {
                // Merging needs no models, so this case's model options are empty.
                makeFifo(f + "/share-0-of-2.json");
                return QStringList { "--merge-summaries", f + "/share-0-of-2.json" };
            },
            {}, 2, "share-0-of-2.json: a named pipe (FIFO), not a regular file" },
        { "summary to merge that is /dev/zero",
            [](const QString&) {
                return QStringList { "--merge-summaries", "/dev/zero" };
            },
            {}, 2, "Cannot read the summary /dev/zero: a device, not a regular file" },
        { "--shard 0/100000000",
            [&image](const QString& f) {
                // 100000000 shares is a thousand times the limit of 100000 the expected message
                // names.
                return QStringList { "--shard", "0/100000000", image(f + "/a.png") };
            },
            fixtureModels, 2, "--shard 0/100000000: at most 100000 shares are supported." },
        { "summary of a share of 100000000",
            [](const QString& f) {
                // A well-formed summary whose share count is out of range.
                writeFile(f + "/s.json", handMadeSummary(0, 100000000, 1));
                return QStringList { "--merge-summaries", f + "/s.json" };
            },
            {}, 2, "s.json is not a summary of lumitag annotate: the share is out of range" },
        { "summaries whose counts add up past 32 bits",
            [](const QString& f) {
                // Three share summaries with "listed" at 1431655766 each: 3 x 1431655766 =
                // 4294967298, past 2^32 and far past 2147483647.
                QStringList arguments { "--merge-summaries" };
                for (int k = 0; k < 3; ++k) {
                    arguments << f + QString("/s%1.json").arg(k);
                    writeFile(arguments.last(), handMadeSummary(k, 3, 1431655766));
                }
                return arguments;
            },
            {}, 2, "Cannot merge: the counts \"listed\" of the summaries add up to more than 2147483647" },
        { "share killed (SIGKILL) over the finished summary of an earlier run",
            [&image](const QString& f) {
                // Forty 320 x 240 images keep the share busy long enough for the wrapper to see
                // its summary say "running".
                for (int i = 0; i < 40; ++i)
                    image(f + QString("/img%1.png").arg(i), 320, 240);
                // The finished summary of an earlier run, which the killed share writes over.
                writeFile(f + "/s0.json", handMadeSummary(0, 2, 20));
                // The folder comes last, as the wrapper's "${@: -1}" requires.
                return QStringList { "--shard", "0/2", "--summary-json", f + "/s0.json", f };
            },
            fixtureModels, 137, "",
            // Killed as soon as its summary says "running"; the poll gives up
            // when the run ended first, which fails the exit code.
            "d=\"${@: -1}\"; \"$@\" & p=$!; for i in $(seq 6000); do "
            "grep -q '\"state\": \"running\"' \"$d/s0.json\" 2>/dev/null && break; "
            "kill -0 $p 2>/dev/null || break; sleep 0.01; done; kill -9 $p; wait $p",
            [this](const QString& f, const Finished&) {
                // The nested run is also under the limit; its report must count the killed share's
                // summary as reported and flag the other share as missing.
                const Finished merged = run({ "--merge-summaries", f + "/s0.json" });
                EXPECT_EQ(merged.exitCode, 1) << merged.err.toStdString();
                EXPECT_TRUE(merged.out.contains("Shares:               1 of 2 reported")) << merged.out.toStdString();
                EXPECT_TRUE(merged.out.contains("Missing shares:       1\n")) << merged.out.toStdString();
                EXPECT_TRUE(merged.out.contains("Unfinished shares:    0 (the task ended without its final summary"))
                    << merged.out.toStdString();
            } },
        { "broken a.bmp beside a valid a.jpg",
            [](const QString& f) {
                // A broken BMP beside a valid JPEG of the same stem: the run exits 1 for the BMP
                // and must still annotate the JPEG.
                writeFile(f + "/a.bmp", "BM but nothing else");
                cv::imwrite((f + "/a.jpg").toStdString(), cv::Mat(64, 64, CV_8UC3, cv::Scalar(30, 60, 90)));
                return QStringList { f };
            },
            fixtureModels, 1, "a.jpg: 3 annotations" },
    };
    // Numbers the case folders case0, case1, ... so no case sees another's files.
    int n = 0;
    for (const Case& c : cases) {
        // Every failure below names the case it happened in.
        SCOPED_TRACE(c.name);
        const QString folder = root.path() + QString("/case%1").arg(n++);
        ASSERT_TRUE(QDir().mkpath(folder));
        // The model options come first; make runs before the snapshots, so whatever it creates is
        // not counted as a change.
        const QStringList arguments = c.models + c.make(folder);
        const auto before = snapshot(outside());
        // The meta folder holds the pipes; the snapshot marks them without opening them.
        const auto models = snapshot(QString::fromStdString(metas.path()));
        const Finished result = run(arguments, c.wrapper);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err.toStdString();
        EXPECT_TRUE(result.err.contains(c.message)) << result.err.toStdString();
        // An allocation refused under the address-space limit throws std::bad_alloc, whose name
        // must not appear in standard error.
        EXPECT_FALSE(result.err.contains("bad_alloc")) << result.err.toStdString();
        EXPECT_EQ(snapshot(outside()), before);
        EXPECT_EQ(snapshot(QString::fromStdString(metas.path())), models);
        // Case-specific checks run last, after the shared ones.
        if (c.check)
            c.check(folder, result);
    }
}

// A name that is not UTF-8 given on the command line is named in a clear
// message rather than reported as missing.
TEST_F(HostileBatch, UndecodableNameOnTheCommandLineIsNamed)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    const QByteArray bad = QFile::encodeName(root.path()) + "/bad\xfe.png";
    // The argument goes through the shell as bytes: printf turns \376 into the byte.
    process.start("/bin/sh",
        { "-c", "exec \"$0\" annotate --detector \"$1\" --no-segment \"$(printf '%s/bad\\376.png' \"$2\")\"",
            LUMITAG_EXECUTABLE, models.detectorMeta(), root.path() });
    ASSERT_TRUE(process.waitForFinished(60000));
    // 2 is the code the other cases expect when the run is refused as a whole.
    EXPECT_EQ(process.exitCode(), 2);
    const QByteArray err = process.readAllStandardError();
    // The byte is shown escaped as \xfe in the message.
    EXPECT_TRUE(err.contains("/bad\\xfe.png\": the name is not valid UTF-8")) << err.toStdString();
    (void)bad;
}

// The real "lumitag import" over hostile datasets, under the same address-space
// limit and hang guard: each ends in time with its message, and nothing
// outside the case's folder changes, not even with --overwrite.
TEST_F(HostileBatch, ImportEndsInTimeAndWritesNothingOutsideTheDataset)
{
    // Creates missing parent folders, so a case can place images deep in a dataset or outside it.
    const auto image = [](const QString& path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(writeFile(path, pngBytes(32, 32)));
    };
    const auto text = [](const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(writeFile(path, bytes));
    };
    // A YOLO dataset of one image in f with the given data.yaml.
    const auto yolo = [&image, &text](const QString& f, const QByteArray& yaml) {
        // A YOLO label line: class 0, box centre (0.5, 0.5), size 0.2 x 0.2, in shares of the
        // image.
        text(f + "/data.yaml", yaml);
        image(f + "/images/train/a.png");
        text(f + "/labels/train/a.txt", "0 0.5 0.5 0.2 0.2\n");
    };
    // One image reached through the folder "linked", no annotations, one category.
    const QByteArray coco = R"({"images":[{"id":1,"file_name":"linked/b.png","width":32,"height":32}],)"
                            R"("annotations":[],"categories":[{"id":1,"name":"cat"}]})";
    // Like the annotate cases, but without model options; make returns everything after "import".
    struct Case {
        const char* name;
        std::function<QStringList(const QString& folder)> make; // the arguments after "import"
        int exitCode;
        QByteArray message;
    };
    const Case cases[] = {
        { "path climbing out of the dataset",
            [this, &image, &text](const QString& f) {
                // f is root/importN, so "../outside" resolves to the root's outside folder.
                image(outside() + "/photos/b.png");
                text(f + "/data.yaml", "path: ../outside\ntrain: photos\nnames: [cat]\n");
                return QStringList { "--format", "yolo", "--overwrite", f };
            },
            2, "path \"../outside\" lies outside the dataset's folder" },
        { "absolute train folder outside",
            [this, &image, &yolo](const QString& f) {
                image(outside() + "/photos/b.png");
                // The val folder is an absolute path into outside; the run exits 1 rather than 2.
                yolo(f, "train: images/train\nval: " + outside().toUtf8() + "/photos\nnames: [cat]\n");
                return QStringList { "--format", "yolo", "--overwrite", f };
            },
            1, "the val images folder lies outside the dataset's folder" },
        { "train: /proc/self",
            [&yolo](const QString& f) {
                // An absolute train folder into the process file system, outside the dataset.
                yolo(f, "train: /proc/self\nval: images/train\nnames: [cat]\n");
                return QStringList { "--format", "yolo", f };
            },
            1, "the train images folder lies outside the dataset's folder" },
        { "link to a folder outside inside the image folder",
            [this, &image, &yolo](const QString& f) {
                image(outside() + "/photos/b.png");
                yolo(f, "train: images/train\nnames: [cat]\n");
                // A link inside the train image folder leading to a folder outside the dataset.
                QFile::link(outside() + "/photos", f + "/images/train/far");
                return QStringList { "--format", "yolo", "--overwrite", f };
            },
            1, "far/b.png: reached through a symbolic link to a folder outside the dataset's folder" },
        { "COCO file_name through a link to a folder outside",
            [this, &image, &text, &coco](const QString& f) {
                image(outside() + "/photos/b.png");
                QDir().mkpath(f + "/images");
                // The COCO file names its image through this link, so the image resolves outside
                // the image folder.
                QFile::link(outside() + "/photos", f + "/images/linked");
                text(f + "/instances.json", coco);
                return QStringList { "--format", "coco", "--images", f + "/images", "--overwrite",
                    f + "/instances.json" };
            },
            1, "the image \"linked/b.png\" lies outside the image folder" },
        { "label file that is a named pipe",
            [&yolo](const QString& f) {
                yolo(f, "train: images/train\nnames: [cat]\n");
                QFile::remove(f + "/labels/train/a.txt");
                // The label file is swapped for a pipe with the same name.
                makeFifo(f + "/labels/train/a.txt");
                return QStringList { "--format", "yolo", f };
            },
            1, "labels/train/a.txt: a named pipe (FIFO), not a regular file." },
        { "label file linked to /dev/zero",
            [&yolo](const QString& f) {
                yolo(f, "train: images/train\nnames: [cat]\n");
                QFile::remove(f + "/labels/train/a.txt");
                QFile::link("/dev/zero", f + "/labels/train/a.txt");
                return QStringList { "--format", "yolo", f };
            },
            1, "labels/train/a.txt: a device, not a regular file." },
        { "sparse 3 GB label file",
            [&yolo](const QString& f) {
                yolo(f, "train: images/train\nnames: [cat]\n");
                // The label line followed by zeros to 3 << 30 = 3221225472 bytes, printed as 3.2
                // GB in the message.
                writeFile(f + "/labels/train/a.txt", "0 0.5 0.5 0.2 0.2\n", qint64(3) << 30);
                return QStringList { "--format", "yolo", f };
            },
            1, "labels/train/a.txt: too large: 3.2 GB, more than the 67.1 MB such a file may hold." },
        { "data.yaml that is a named pipe",
            [](const QString& f) {
                makeFifo(f + "/data.yaml");
                return QStringList { "--format", "yolo", f };
            },
            2, "data.yaml: a named pipe (FIFO), not a regular file." },
        { "data.yaml linked to /dev/zero",
            [](const QString& f) {
                QFile::link("/dev/zero", f + "/data.yaml");
                return QStringList { "--format", "yolo", f };
            },
            2, "data.yaml: a device, not a regular file." },
        { "kpt_shape of a million keypoints",
            [&yolo](const QString& f) {
                yolo(f, "train: images/train\nnames: [cat]\nkpt_shape: [1000000, 3]\n");
                return QStringList { "--format", "yolo", f };
            },
            2, "data.yaml line 3: kpt_shape must be [count, 2] or [count, 3] with a count from 1 to 1000." },
        { "COCO file that is a named pipe",
            [](const QString& f) {
                makeFifo(f + "/instances.json");
                return QStringList { "--format", "coco", f + "/instances.json" };
            },
            2, "instances.json: a named pipe (FIFO), not a regular file." },
        { "sparse 3 GB COCO file",
            [](const QString& f) {
                // A valid JSON start followed by zeros up to 3 GiB, which the message shows as 3.2
                // GB.
                writeFile(f + "/instances.json", "{\"images\": [", qint64(3) << 30);
                return QStringList { "--format", "coco", f + "/instances.json" };
            },
            2, "instances.json: too large: 3.2 GB, more than the 1.6 GB such a file may hold." },
        { "COCO width beyond 32 bits",
            [&image, &text](const QString& f) {
                image(f + "/a.png");
                // 4294967297 is 2^32 + 1, which would become 1 if cut to 32 bits.
                text(f + "/instances.json",
                    R"({"images":[{"id":1,"file_name":"a.png","width":4294967297,"height":32}],)"
                    R"("annotations":[],"categories":[]})");
                return QStringList { "--format", "coco", f + "/instances.json" };
            },
            2, "images[0]: width is 4294967297, more than 1048576" },
    };
    // Folders import0, import1, ... keep each case separate.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = root.path() + QString("/import%1").arg(n++);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QStringList arguments = c.make(folder);
        // Taken after make, since several cases write their outside image here first.
        const auto before = snapshot(outside());
        // Run through runCommand, so the import is under the same limit and one-minute guard as
        // annotate.
        const Finished result = runCommand("import", arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err.toStdString();
        EXPECT_TRUE(result.err.contains(c.message)) << result.err.toStdString();
        EXPECT_FALSE(result.err.contains("bad_alloc")) << result.err.toStdString();
        EXPECT_EQ(snapshot(outside()), before);
        // A failing import must leave no dataset meta file behind in the case's folder.
        EXPECT_FALSE(QFileInfo::exists(folder + "/dataset.meta.json"));
    }
}
