#include "annotation/EmbeddingCache.h"

#include "annotation/EmbeddingFile.h"
#include "annotation/ImageFiles.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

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

} // namespace

// frame.1.png and frame.2.png share frame.embed.bin; its record says which
// image size it was computed for.
TEST(EmbeddingCache, ACacheIsUsedOnlyByAnImageOfTheSizeItWasComputedFor)
{
    QTemporaryDir dir { scratchFolderTemplate() };
    const QString first = dir.filePath("frame.1.png");
    const QString second = dir.filePath("frame.2.png");
    const QString cache = dir.filePath("frame.embed.bin");
    const QString record = dir.filePath("frame.embed.size");
    EXPECT_EQ(embeddingSizeRecordPath(cache), record);

    // Nothing there yet.
    EXPECT_TRUE(readEmbeddingCache(first, { 640, 480 }).embedding.empty());
    EXPECT_FALSE(readEmbeddingCache(first, { 640, 480 }).otherImage);

    const std::optional<FileWriteResult> written = writeEmbeddingCache(first, { 640, 480 }, { 1.0f, 2.0f });
    ASSERT_TRUE(written && written->ok);
    EXPECT_EQ(contents(record), "640 480\n");
    // The cache file itself keeps its format: the floats alone.
    EXPECT_EQ(readEmbeddingFile(cache), (ImageEmbedding { 1.0f, 2.0f }));

    struct Case {
        std::string name;
        cv::Size size;
        bool used;
    };
    const std::vector<Case> cases = {
        { "same size", { 640, 480 }, true },
        { "other size", { 480, 640 }, false },
        { "size unknown", {}, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CachedEmbedding cached = readEmbeddingCache(second, c.size);
        EXPECT_EQ(cached.embedding.empty(), !c.used);
        EXPECT_EQ(cached.otherImage, !c.used);
    }

    // The image of the other size computes its own and does not write over it.
    EXPECT_FALSE(writeEmbeddingCache(second, { 480, 640 }, { 7.0f }).has_value());
    EXPECT_EQ(readEmbeddingFile(cache), (ImageEmbedding { 1.0f, 2.0f }));
    EXPECT_EQ(contents(record), "640 480\n");
    // An image of the same size does replace it.
    ASSERT_TRUE(writeEmbeddingCache(second, { 640, 480 }, { 3.0f }).value().ok);
    EXPECT_EQ(readEmbeddingFile(cache), (ImageEmbedding { 3.0f }));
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
        EXPECT_FALSE(readEmbeddingSizeRecord(cache).has_value());
        EXPECT_EQ(readEmbeddingCache(image, { 100, 50 }).embedding, (ImageEmbedding { 5.0f }));
    }
    ASSERT_TRUE(writeEmbeddingCache(image, { 100, 50 }, { 6.0f }).value().ok);
    EXPECT_EQ(readEmbeddingSizeRecord(cache), cv::Size(100, 50));
}
