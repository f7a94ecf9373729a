#pragma once

#include "annotation/FileWrite.h"
#include "annotation/ImageEmbedding.h"

#include <QString>

// The embedding cache <base>.embed.bin beside an image: the embedding's floats
// as 4-byte IEEE-754 little-endian values, nothing else. Its length is 4 x the
// number of floats; the shape is implied by the encoder.

// Replaces the file with the embedding's bytes (atomically, see
// writeFileAtomically), then prints "Writing embedding to file: " + path to
// standard output, whether or not the write worked.
[[nodiscard]] FileWriteResult writeEmbeddingFile(const QString& path, const ImageEmbedding& embedding);

// The floats of the file: floor(length / 4) of them, trailing bytes that do
// not form a whole float ignored. A file that is empty or cannot be read, or
// that is not a regular file, gives an empty embedding. The length is checked
// before anything is read: with expectedLength (the loaded encoder's output)
// a file of any other length gives an empty embedding, so that the encoder
// computes it afresh; without it, a file longer than kLargestEmbeddingLength
// floats does. Whether the length fits the encoder in use is otherwise for
// the caller to check before the embedding reaches the decoder.
[[nodiscard]] ImageEmbedding readEmbeddingFile(const QString& path, std::size_t expectedLength = 0);
