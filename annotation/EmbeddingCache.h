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
// "<width> <height>" and a line with that image's file name. Only that image
// uses the cache (another frame of the same size has other pixels), and no
// other image writes over it while that image is there. Records written
// before the name was added hold the size alone: then an image of that size
// uses and replaces the cache; files without a record are used as before.

// The record's path for an embedding cache file.
[[nodiscard]] QString embeddingSizeRecordPath(const QString& embeddingPath);

struct EmbeddingRecord {
    cv::Size size;
    // Empty in a record of the size alone.
    QString imageName;
};
// The record beside a cache; nothing when there is no readable record.
[[nodiscard]] std::optional<EmbeddingRecord> readEmbeddingRecord(const QString& embeddingPath);

struct CachedEmbedding {
    // Empty when there is no usable cache.
    ImageEmbedding embedding;
    // The cache was computed for another image: it is not used.
    bool otherImage = false;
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
