#pragma once

#include "annotation/FileWrite.h"
#include "annotation/ImageEmbedding.h"

#include <QString>

#include <opencv2/core/types.hpp>

#include <optional>

// The embedding cache of an image with a record of the image it was computed
// for. Images whose names agree up to the first dot share one cache file
// (<base>.embed.bin, format unchanged: the floats and nothing else). Beside it,
// <base>.embed.size holds the size of the image the encoder saw, as one line
// "<width> <height>". An image of another size does not use such a cache (its
// embedding would describe other pixels) and does not write over it; files
// written before the record existed have none and are used as before.

// The record's path for an embedding cache file.
[[nodiscard]] QString embeddingSizeRecordPath(const QString& embeddingPath);
// The size the record names; nothing when there is no readable record.
[[nodiscard]] std::optional<cv::Size> readEmbeddingSizeRecord(const QString& embeddingPath);

struct CachedEmbedding {
    // Empty when there is no usable cache.
    ImageEmbedding embedding;
    // The cache was computed for an image of another size: it is not used,
    // and it must not be written over.
    bool otherImage = false;
};

// The cache beside imagePath for the image of imageSize (an empty size skips
// the record check). expectedLength as readEmbeddingFile.
[[nodiscard]] CachedEmbedding readEmbeddingCache(
    const QString& imagePath, cv::Size imageSize, std::size_t expectedLength = 0);

// Writes the cache beside imagePath and its record, unless the cache there
// was computed for an image of another size: then nothing is written and the
// result is nothing.
[[nodiscard]] std::optional<FileWriteResult> writeEmbeddingCache(
    const QString& imagePath, cv::Size imageSize, const ImageEmbedding& embedding);
