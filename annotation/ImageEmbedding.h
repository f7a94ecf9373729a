#pragma once

#include <cstddef>
#include <vector>

// The segment-anything encoder's output for one image: its 32-bit floats in
// the encoder's order, without shape (the encoder in use implies it). Empty
// means "not computed yet".
using ImageEmbedding = std::vector<float>;

// More floats than any encoder we take produces (2^28, 1 GiB): a longer
// embedding, or a cache file that would hold one, is refused unread.
inline constexpr std::size_t kLargestEmbeddingLength = std::size_t(1) << 28;
