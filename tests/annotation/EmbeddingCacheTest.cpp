#include "annotation/EmbeddingCache.h"

#include "annotation/EmbeddingFile.h"
#include "annotation/ImageFiles.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <string>
#include <vector>

namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// The record's last line for the image file as it is now: size and
// modification time.
QByteArray stampLine(const QString& image)
{
    const QFileInfo info(image);
    return QByteArray::number(info.size()) + ' ' + QByteArray::number(info.lastModified().toMSecsSinceEpoch()) + '\n';
}

} // namespace

// frame.1.png and frame.2.png share frame.embed.bin; its record says which
// image it was computed for, by size and name. Another frame of the same size
// has other pixels: it neither uses the cache nor writes over it while the
// frame it belongs to is there.
TEST(EmbeddingCache, ACacheIsUsedOnlyByTheImageItWasComputedFor)
{
    QTemporaryDir dir { scratchFolderTemplate() };
    const QString first = dir.filePath("frame.1.png");
    const QString second = dir.filePath("frame.2.png");
    const QString cache = dir.filePath("frame.embed.bin");
    const QString record = dir.filePath("frame.embed.size");
    EXPECT_EQ(embeddingSizeRecordPath(cache), record);
    writeText(first, "an image");
    writeText(second, "another image");

    // Nothing there yet.
    EXPECT_TRUE(readEmbeddingCache(first, { 640, 480 }).embedding.empty());
    EXPECT_FALSE(readEmbeddingCache(first, { 640, 480 }).otherImage);

    const std::optional<FileWriteResult> written = writeEmbeddingCache(first, { 640, 480 }, { 1.0f, 2.0f });
    ASSERT_TRUE(written && written->ok);
    EXPECT_EQ(contents(record), "640 480\nframe.1.png\n" + stampLine(first));
    // The cache file itself keeps its format: the floats alone.
    EXPECT_EQ(readEmbeddingFile(cache), (ImageEmbedding { 1.0f, 2.0f }));

    struct Case {
        std::string name;
        QString image;
        cv::Size size;
        bool used;
    };
    const std::vector<Case> cases = {
        { "its image", first, { 640, 480 }, true },
        { "its image, size unknown", first, {}, true },
        { "its name, another size", first, { 480, 640 }, false },
        { "another frame of the same size", second, { 640, 480 }, false },
        { "another frame, size unknown", second, {}, false },
        { "another frame of another size", second, { 480, 640 }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CachedEmbedding cached = readEmbeddingCache(c.image, c.size);
        EXPECT_EQ(cached.embedding.empty(), !c.used);
        EXPECT_EQ(cached.otherImage, !c.used);
    }

    // While frame.1.png is there, the other frame computes its own and does
    // not write over it.
    for (const cv::Size size : { cv::Size(640, 480), cv::Size(480, 640) })
        EXPECT_FALSE(writeEmbeddingCache(second, size, { 7.0f }).has_value()) << size.width;
    EXPECT_EQ(readEmbeddingFile(cache), (ImageEmbedding { 1.0f, 2.0f }));
    EXPECT_EQ(contents(record), "640 480\nframe.1.png\n" + stampLine(first));
    // Its own image replaces it.
    ASSERT_TRUE(writeEmbeddingCache(first, { 640, 480 }, { 3.0f }).value().ok);
    EXPECT_EQ(readEmbeddingFile(cache), (ImageEmbedding { 3.0f }));
    // Once that image is gone, the cache is free for another.
    ASSERT_TRUE(QFile::remove(first));
    ASSERT_TRUE(writeEmbeddingCache(second, { 800, 600 }, { 4.0f }).value().ok);
    EXPECT_EQ(contents(record), "800 600\nframe.2.png\n" + stampLine(second));
    EXPECT_EQ(readEmbeddingCache(second, { 800, 600 }).embedding, (ImageEmbedding { 4.0f }));
}

// A record of the size alone (written before names were recorded) lets any
// image of that size replace the cache, and keeps others away. It says
// nothing of the pixels, so the cache is stale: not used.
TEST(EmbeddingCache, ARecordOfTheSizeAloneSharesTheCacheByImageSize)
{
    QTemporaryDir dir { scratchFolderTemplate() };
    const QString second = dir.filePath("frame.2.png");
    const QString cache = dir.filePath("frame.embed.bin");
    ASSERT_TRUE(writeEmbeddingFile(cache, { 1.0f, 2.0f }).ok);
    writeText(embeddingSizeRecordPath(cache), "640 480\n");
    const std::optional<EmbeddingRecord> record = readEmbeddingRecord(cache);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->size, cv::Size(640, 480));
    EXPECT_TRUE(record->imageName.isEmpty());

    EXPECT_TRUE(readEmbeddingCache(second, { 480, 640 }).otherImage);
    EXPECT_FALSE(writeEmbeddingCache(second, { 480, 640 }, { 7.0f }).has_value());
    const CachedEmbedding sameSize = readEmbeddingCache(second, { 640, 480 });
    EXPECT_TRUE(sameSize.embedding.empty());
    EXPECT_TRUE(sameSize.stale);
    EXPECT_FALSE(sameSize.otherImage);
    ASSERT_TRUE(writeEmbeddingCache(second, { 640, 480 }, { 3.0f }).value().ok);
    EXPECT_EQ(readEmbeddingFile(cache), (ImageEmbedding { 3.0f }));
    EXPECT_EQ(readEmbeddingRecord(cache)->imageName, "frame.2.png");
}

// Caches written before records existed, and records that cannot be read,
// leave the cache to be used as before; writing it adds a record.
TEST(EmbeddingCache, ACacheWithoutAReadableRecordIsUsedAsBefore)
{
    QTemporaryDir dir { scratchFolderTemplate() };
    const QString image = dir.filePath("shot.png");
    const QString cache = embeddingFilePath(image);
    const QString record = embeddingSizeRecordPath(cache);
    ASSERT_TRUE(writeEmbeddingFile(cache, { 5.0f }).ok);
    for (const QByteArray& text :
        { QByteArray(), QByteArray("12"), QByteArray("wide tall\n"), QByteArray("-3 4\n"), QByteArray("1 2 3\n") }) {
        SCOPED_TRACE(text.toStdString());
        QFile::remove(record);
        if (!text.isNull())
            writeText(record, text);
        EXPECT_FALSE(readEmbeddingRecord(cache).has_value());
        EXPECT_EQ(readEmbeddingCache(image, { 100, 50 }).embedding, (ImageEmbedding { 5.0f }));
    }
    ASSERT_TRUE(writeEmbeddingCache(image, { 100, 50 }, { 6.0f }).value().ok);
    ASSERT_TRUE(readEmbeddingRecord(cache).has_value());
    EXPECT_EQ(readEmbeddingRecord(cache)->size, cv::Size(100, 50));
    EXPECT_EQ(readEmbeddingRecord(cache)->imageName, "shot.png");
}

// The picture behind a name can change: re-extracted frames, re-exported
// photos of the same size. The record holds the file's size and modification
// time; a cache computed from another file of that name is stale, not used,
// and replaced by the next write. Records without the stamp are stale too.
TEST(EmbeddingCache, ACacheOfAReplacedPictureIsStale)
{
    QTemporaryDir dir { scratchFolderTemplate() };
    const QString image = dir.filePath("shot.jpg");
    const QString cache = embeddingFilePath(image);
    const QString record = embeddingSizeRecordPath(cache);
    writeText(image, "the first picture");
    ASSERT_TRUE(writeEmbeddingCache(image, { 64, 48 }, { 1.0f }).value().ok);
    const CachedEmbedding fresh = readEmbeddingCache(image, { 64, 48 });
    EXPECT_EQ(fresh.embedding, (ImageEmbedding { 1.0f }));
    EXPECT_FALSE(fresh.stale);
    const QDateTime written = QFileInfo(image).lastModified();

    struct Case {
        std::string what;
        std::function<void()> change;
    };
    const std::vector<Case> cases = {
        { "another picture of another length", [&] { writeText(image, "the second, longer picture"); } },
        { "the same length, a later time",
            [&] {
                writeText(image, "the other picture");
                QFile file(image);
                ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                ASSERT_TRUE(file.setFileTime(written.addSecs(5), QFileDevice::FileModificationTime));
            } },
        { "the same length, an earlier time (copied back with its time)",
            [&] {
                writeText(image, "the third picture");
                QFile file(image);
                ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                ASSERT_TRUE(file.setFileTime(written.addSecs(-3600), QFileDevice::FileModificationTime));
            } },
        { "a record without the stamp", [&] { writeText(record, "64 48\nshot.jpg\n"); } },
        { "a record whose stamp cannot be read", [&] { writeText(record, "64 48\nshot.jpg\nlong ago\n"); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeEmbeddingCache(image, { 64, 48 }, { 1.0f }).value().ok);
        ASSERT_EQ(readEmbeddingCache(image, { 64, 48 }).embedding, (ImageEmbedding { 1.0f }));
        c.change();
        const CachedEmbedding cached = readEmbeddingCache(image, { 64, 48 });
        EXPECT_TRUE(cached.embedding.empty());
        EXPECT_TRUE(cached.stale);
        EXPECT_FALSE(cached.otherImage);
        // The image's own new embedding replaces the stale one and is used.
        ASSERT_TRUE(writeEmbeddingCache(image, { 64, 48 }, { 2.0f }).value().ok);
        EXPECT_EQ(readEmbeddingCache(image, { 64, 48 }).embedding, (ImageEmbedding { 2.0f }));
        EXPECT_EQ(contents(record), "64 48\nshot.jpg\n" + stampLine(image));
    }

    // A picture of the same name but another size replaces its cache too.
    ASSERT_TRUE(writeEmbeddingCache(image, { 48, 64 }, { 3.0f }).value().ok);
    EXPECT_EQ(readEmbeddingCache(image, { 48, 64 }).embedding, (ImageEmbedding { 3.0f }));
}
