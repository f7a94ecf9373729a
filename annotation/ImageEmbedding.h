#pragma once

#include <vector>

// The segment-anything encoder's output for one image: its 32-bit floats in
// the encoder's order, without shape (the encoder in use implies it). Empty
// means "not computed yet".
using ImageEmbedding = std::vector<float>;
