#pragma once

#include "annotation/ImageEmbedding.h"
#include "inference/InferenceSession.h"

#include <opencv2/core/mat.hpp>

#include <string>
#include <vector>

// The segment-anything image encoder. Its model takes one float image of
// height x width x 3 (pixel values 0..255 in the image's own channel order,
// dynamic height and width) and gives an embedding as its first output, of
// four static dimensions.
struct SamEncoder {
    InferenceSession session;
    int inputSize = 1024; // the image's longer side is scaled to this

    // Loads the model and checks that it has the interface above. On any
    // failure (InferenceError) the encoder keeps the model it had.
    void load(const std::string& modelPath);

    [[nodiscard]] bool isReady() const { return session.isReady(); }

    // The number of floats of an embedding of the loaded model; 0 when none is loaded.
    [[nodiscard]] std::size_t embeddingLength() const;

    // Encodes an 8-bit, 3-channel image (not changed) scaled to the model's
    // frame. The runtime writes the embedding straight into the result.
    // Throws InferenceError when no model is loaded or the run fails.
    [[nodiscard]] ImageEmbedding encode(const cv::Mat& image);
};

// Why the model does not fit the encoder interface; empty when it fits.
[[nodiscard]] std::string samEncoderContractViolation(const InferenceSession& session);
