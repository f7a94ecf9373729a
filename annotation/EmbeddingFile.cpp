/*
 * Keeps an embedding as raw little-endian floats. writeEmbeddingFile byte-swaps on big-endian
 * hosts and hands the bytes to writeFileAtomically. readEmbeddingFile opens the file through
 * openRegularFile, checks the float count before allocating, reads, and swaps back.
 */
#include "annotation/EmbeddingFile.h"

#include "annotation/RegularFile.h"

#include <QFile>
#include <QtEndian>

#include <cstring>
#include <iostream>
#include <limits>
#include <new>

FileWriteResult writeEmbeddingFile(const QString& path, const ImageEmbedding& embedding)
{
    // The byte count must fit the int that QByteArray takes, which allows at most INT_MAX / 4
    // floats; the message is printed on this path too.
    if (embedding.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) / sizeof(float)) {
        std::cout << "Writing embedding to file: " << path.toStdString() << std::endl;
        return { false, QStringLiteral("Cannot write %1: the embedding is too large").arg(path),
            QStringLiteral("the embedding is too large") };
    }
    QByteArray bytes(static_cast<int>(embedding.size() * sizeof(float)), Qt::Uninitialized);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    std::memcpy(bytes.data(), embedding.data(), static_cast<std::size_t>(bytes.size()));
#else
    qToLittleEndian<float>(embedding.data(), static_cast<qsizetype>(embedding.size()), bytes.data());
#endif
    const FileWriteResult result = writeFileAtomically(path, bytes, FileMode::Binary);
    std::cout << "Writing embedding to file: " << path.toStdString() << std::endl;
    return result;
}

ImageEmbedding readEmbeddingFile(const QString& path, std::size_t expectedLength)
{
    QFile file;
    if (!openRegularFile(file, path).isEmpty())
        return {};
    const qint64 length = file.size();
    // Integer division drops a partial float: a 10-byte file counts as 2 floats.
    const auto count = static_cast<std::size_t>(length / static_cast<qint64>(sizeof(float)));
    // With an expected length only an exact match passes; without one, only the upper bound
    // applies.
    if (expectedLength > 0 ? count != expectedLength : count > kLargestEmbeddingLength)
        return {};
    ImageEmbedding embedding;
    try {
        embedding.resize(count);
    } catch (const std::bad_alloc&) {
        // A damaged or foreign file too large to hold: treat it as absent,
        // so the encoder computes the embedding again.
        return {};
    }
    const auto wanted = static_cast<qint64>(count * sizeof(float));
    // A short read, such as from a file that shrank after the size check, gives an empty
    // embedding; a count of zero skips the read.
    if (wanted > 0 && file.read(reinterpret_cast<char*>(embedding.data()), wanted) != wanted)
        return {};
#if Q_BYTE_ORDER != Q_LITTLE_ENDIAN
    qFromLittleEndian<float>(embedding.data(), static_cast<qsizetype>(embedding.size()), embedding.data());
#endif
    return embedding;
}
