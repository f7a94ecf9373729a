#pragma once

#include "annotation/FileWrite.h"
#include "annotation/ImageEmbedding.h"

#include <QString>

#include <opencv2/core/types.hpp>

#include <optional>

// The embedding cache of an image with a record of the image it was computed
// for. Images whose names agree up to the first dot share one cache file
// (<base>.embed.bin, format unchanged: the floats and nothing else), as the
// frames of a video named shot.0001.jpg, shot.0002.jpg... do. Beside it,
// <base>.embed.size records the image the encoder saw: a line
// "<width> <height>", a line with that image's file name and a line
// "<file size in bytes> <modification time in ms since 1970>". Only that image
// uses the cache (another frame of the same size has other pixels), only
// while its file is the one the cache was computed from (a picture replaced
// by another of the same size and name has other pixels too), and no other
// image writes over it while that image is there. Records written before the
// file's size and time were added are stale: the cache is computed afresh
// and replaced. Records of the size alone let an image of that size replace
// the cache; files without a record are used as before.

// The record's path for an embedding cache file.
[[nodiscard]] QString embeddingSizeRecordPath(const QString& embeddingPath);

// The image file as it was when its embedding was computed.
struct ImageFileStamp {
    qint64 bytes = -1;
    qint64 modifiedMs = 0; // modification time, ms since 1970 (UTC)
    bool operator==(const ImageFileStamp& other) const
    {
        return bytes == other.bytes && modifiedMs == other.modifiedMs;
    }
};

// The stamp of the file at path; nothing when it cannot be read.
[[nodiscard]] std::optional<ImageFileStamp> imageFileStamp(const QString& path);

struct EmbeddingRecord {
    cv::Size size;
    // Empty in a record of the size alone.
    QString imageName;
    // Nothing in records written before stamps were added.
    std::optional<ImageFileStamp> stamp;
};
// The record beside a cache; nothing when there is no readable record.
[[nodiscard]] std::optional<EmbeddingRecord> readEmbeddingRecord(const QString& embeddingPath);

struct CachedEmbedding {
    // Empty when there is no usable cache.
    ImageEmbedding embedding;
    // The cache was computed for another image: it is not used.
    bool otherImage = false;
    // The cache was computed for this image's name, but from another file
    // (replaced or changed since), or its record has no stamp: not used.
    bool stale = false;
};

// The cache beside imagePath for that image, of imageSize (an empty size
// skips the size check). expectedLength as readEmbeddingFile.
[[nodiscard]] CachedEmbedding readEmbeddingCache(
    const QString& imagePath, cv::Size imageSize, std::size_t expectedLength = 0);

// Writes the cache beside imagePath and its record, unless the cache there
// was computed for another image that is still there (or, by a record of the
// size alone, for an image of another size): then nothing is written and the
// result is nothing.
[[nodiscard]] std::optional<FileWriteResult> writeEmbeddingCache(
    const QString& imagePath, cv::Size imageSize, const ImageEmbedding& embedding);
