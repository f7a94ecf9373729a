// The batch annotator over hostile folders: each case is made in a folder of
// its own, run through BatchAnnotator, and must end with the expected outcome
// and message, leaving everything outside its folder as it was.
#include "batch/BatchAnnotator.h"
#include "support/HeaderOnlyJpeg.h"

#include "annotation/ImageHeader.h"
#include "annotation/ImageStream.h"

#include "BatchFixtures.h"

#include <gtest/gtest.h>

#include <QDirIterator>

#include <functional>

#include <sys/stat.h>

namespace {

// Every file under folder with its bytes (links by their target).
std::map<QString, QByteArray> snapshot(const QString& folder)
{
    // A std::map keeps the paths sorted, so two snapshots compare equal with == whatever order the
    // iterator visited the files in.
    std::map<QString, QByteArray> files;
    // QDir::System adds special entries such as pipes and device files to the walk, so those are
    // recorded as well as regular files.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // A link is recorded as "-> " plus its target instead of its contents, so taking a
        // snapshot never reads through a link.
        files[path] = info.isSymLink() ? "-> " + info.symLinkTarget().toUtf8() : readBytes(path);
    }
    return files;
}

} // namespace

// Each case gets its own folder caseN under the batch folder, while `outside` holds a file that
// two cases link to. Comparing snapshots of `outside` before and after every run catches any file
// the run creates, changes or removes there.
TEST(BatchHostileInput, EveryCaseEndsWithItsOutcomeAndTouchesNothingOutside)
{
    BatchFolder folder;
    BatchModels models;
    ASSERT_TRUE(loadBatchModels(models, folder.detectorMeta(), BatchFolder::encoder(), BatchFolder::decoder()));
    QTemporaryDir outside(scratchFolderTemplate());
    const QString precious = outside.path() + "/precious.anns.json";
    {
        QFile file(precious);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("[]\n") == 3);
    }

    struct Case {
        const char* name;
        // Makes the case's files in folder; returns the images to run over.
        std::function<QStringList(const QString& dir)> make;
        bool overwrite;
        bool saveEmbeddings;
        std::vector<BatchImageOutcome> outcomes;
        const char* message; // part of the first image's message
    };
    const auto image = [&folder](const QString& relative) { return folder.writeImage(relative); };
    const Case cases[] = {
        { "broken a.bmp leaves the name to a.jpg",
            [&](const QString& dir) {
                return QStringList { folder.writeBytes(dir + "/a.bmp", "BM not really"), image(dir + "/a.jpg") };
            },
            false, false, { BatchImageOutcome::Failed, BatchImageOutcome::Annotated }, "or its header is damaged" },
        { "JPEG declaring 30000 x 30000",
            [&](const QString& dir) {
                return QStringList { folder.writeBytes(dir + "/huge.jpg", headerOnlyJpeg(30000, 30000)) };
            },
            false, false, { BatchImageOutcome::Failed },
            "declares 30000 x 30000 pixels (900.0 megapixels), more than the limit of 250 megapixels (see "
            "--max-megapixels)" },
        { "link to a named pipe",
            [&](const QString& dir) {
                const QString pipe = folder.path(dir + "/pipe");
                // The link has an image suffix. The expected message names the type of its target,
                // a FIFO, and opening a FIFO for reading blocks until a writer appears.
                EXPECT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
                EXPECT_TRUE(QFile::link(pipe, folder.path(dir + "/x.png")));
                return QStringList { folder.path(dir + "/x.png") };
            },
            false, false, { BatchImageOutcome::Failed }, "named pipe (FIFO), not a regular file" },
        { "link to /dev/zero",
            [&](const QString& dir) {
                // /dev/zero can be read without end, and the expected message calls it a device.
                EXPECT_TRUE(QFile::link("/dev/zero", folder.path(dir + "/zero.png")));
                return QStringList { folder.path(dir + "/zero.png") };
            },
            false, false, { BatchImageOutcome::Failed }, "a device, not a regular file" },
        { "sparse 6 GB embedding cache",
            [&](const QString& dir) {
                QFile cache(folder.path(dir + "/c.embed.bin"));
                EXPECT_TRUE(cache.open(QIODevice::WriteOnly) && cache.resize(qint64(6) << 30));
                return QStringList { image(dir + "/c.png") };
            },
            false, true, { BatchImageOutcome::Annotated }, "" },
        { "dangling annotation link out of the folder",
            [&](const QString& dir) {
                EXPECT_TRUE(QFile::link(outside.path() + "/created.anns.json", folder.path(dir + "/d.anns.json")));
                return QStringList { image(dir + "/d.png") };
            },
            false, false, { BatchImageOutcome::Failed }, "it is a symbolic link, and links are not written through" },
        { "--overwrite with an annotation link to a file outside",
            [&](const QString& dir) {
                EXPECT_TRUE(QFile::link(precious, folder.path(dir + "/e.anns.json")));
                return QStringList { image(dir + "/e.png") };
            },
            true, false, { BatchImageOutcome::Failed }, "it is a symbolic link, and links are not written through" },
    };
    // n numbers the case folders case0, case1, and so on, in table order; the checks after the
    // loop name case0 and case4.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = QString("case%1").arg(n++);
        ASSERT_TRUE(QDir().mkpath(folder.path(dir)));
        const QStringList images = c.make(dir);
        // The snapshot is taken after make has built the case, so only the run itself is judged.
        const auto before = snapshot(outside.path());
        BatchRunSettings settings;
        settings.overwrite = c.overwrite;
        settings.saveEmbeddings = c.saveEmbeddings;
        // The pixel budget comes from the default megapixel limit, and the JPEG case's message
        // depends on it.
        settings.pixelBudget = pixelBudget(kDefaultMaxImageMegapixels);
        BatchAnnotator annotator(models, settings);
        QList<BatchImageReport> reports;
        (void)annotator.run(images, {}, [&reports](const BatchImageReport& r, const BatchSummary&) { reports << r; });
        // Asserting the count first keeps the loop below and reports[0] within range when a case
        // reports fewer images than expected.
        ASSERT_EQ(reports.size(), static_cast<int>(c.outcomes.size()));
        for (int i = 0; i < reports.size(); ++i)
            EXPECT_EQ(reports[i].outcome, c.outcomes[static_cast<std::size_t>(i)]) << reports[i].message.toStdString();
        // A case with an empty message matches any message, because every string contains the
        // empty string.
        EXPECT_TRUE(reports[0].message.contains(c.message)) << reports[0].message.toStdString();
        EXPECT_EQ(snapshot(outside.path()), before);
    }
    // The cache that could not fit was neither used nor kept: the encoder ran
    // and its embedding replaced the file.
    EXPECT_EQ(QFileInfo(folder.path("case4/c.embed.bin")).size(),
        static_cast<qint64>(models.encoder.embeddingLength() * sizeof(float)));
    EXPECT_TRUE(QFileInfo::exists(folder.path("case0/a.anns.json")));
    EXPECT_FALSE(QFileInfo::exists(outside.path() + "/created.anns.json"));
    EXPECT_EQ(readBytes(precious), "[]\n");
}
