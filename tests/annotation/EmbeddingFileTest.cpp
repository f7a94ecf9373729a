/*
 * Checks the raw embedding cache: writeEmbeddingFile stores each float as four little-endian bytes
 * and prints the file's name whether or not the write works. readEmbeddingFile reads back only
 * whole floats and gives an empty embedding for empty, absent or folder paths. embeddingFilePath
 * maps images whose names agree up to the first dot onto one cache file, so a write for one is
 * read for the other.
 */
#include "annotation/EmbeddingFile.h"
#include "annotation/ImageFiles.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstring>

TEST(EmbeddingFile, WritesFourLittleEndianBytesPerFloatAndSaysSo)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.embed.bin");
    // 1048576 floats at 4 bytes each must give the 4194304 bytes checked below.
    ImageEmbedding embedding(1048576);
    for (size_t i = 0; i < embedding.size(); ++i)
        embedding[i] = static_cast<float>(i) * 0.5f - 3.0f;
    // A known first value, so the first four bytes on disk show the byte order, low byte first.
    embedding[0] = 1.5f; // 0x3FC00000

    testing::internal::CaptureStdout();
    const FileWriteResult result = writeEmbeddingFile(path, embedding);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(printed, "Writing embedding to file: " + path.toStdString() + "\n");

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_EQ(bytes.size(), 4194304);
    EXPECT_EQ(bytes.left(4), QByteArray("\x00\x00\xC0\x3F", 4));

    EXPECT_EQ(readEmbeddingFile(path), embedding);
}

TEST(EmbeddingFile, ReadsWholeFloatsOnly)
{
    QTemporaryDir dir;
    float values[2] = { 0.25f, -2.0f };
    // Two floats take 8 bytes; the 2 bytes added after them are not a whole float and are dropped
    // on reading.
    QByteArray ten(reinterpret_cast<const char*>(values), 8);
    ten.append("\x01\x02", 2);
    ASSERT_TRUE(writeFileBytes(dir.filePath("ten.embed.bin"), ten));
    EXPECT_EQ(readEmbeddingFile(dir.filePath("ten.embed.bin")), (ImageEmbedding { 0.25f, -2.0f }));

    ASSERT_TRUE(writeFileBytes(dir.filePath("empty.embed.bin"), QByteArray()));
    EXPECT_TRUE(readEmbeddingFile(dir.filePath("empty.embed.bin")).empty());
    EXPECT_TRUE(readEmbeddingFile(dir.filePath("missing.embed.bin")).empty());
    EXPECT_TRUE(readEmbeddingFile(dir.path()).empty()) << "a folder is no embedding";
}

TEST(EmbeddingFile, ImagesAgreeingUpToTheFirstDotShareOneFile)
{
    QTemporaryDir dir;
    EXPECT_EQ(embeddingFilePath(dir.filePath("a.1.png")), dir.filePath("a.embed.bin"));
    EXPECT_EQ(embeddingFilePath(dir.filePath("a.2.png")), dir.filePath("a.embed.bin"));

    testing::internal::CaptureStdout();
    ASSERT_TRUE(writeEmbeddingFile(embeddingFilePath(dir.filePath("a.1.png")), { 1.0f, 2.0f }).ok);
    // The printed line is captured only to keep it out of the test output.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(readEmbeddingFile(embeddingFilePath(dir.filePath("a.2.png"))), (ImageEmbedding { 1.0f, 2.0f }));
}

TEST(EmbeddingFile, FailedWriteIsReportedAndStillPrinted)
{
    QTemporaryDir dir;
    // The folders on this path do not exist, so the write fails, yet the line is still printed.
    const QString path = dir.filePath("no/folder/a.embed.bin");
    testing::internal::CaptureStdout();
    const FileWriteResult result = writeEmbeddingFile(path, { 1.0f });
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(printed, "Writing embedding to file: " + path.toStdString() + "\n");
}
