#pragma once

#include "annotation/ImageEmbedding.h"
#include "inference/InferenceSession.h"

#include <opencv2/core/mat.hpp>

#include <string>
#include <vector>

// The kinds of segment-anything image encoder the program runs:
// - PixelImage: one float image of height x width x 3, pixel values 0..255
//   in RGB order, the longer side scaled to inputSize (dynamic height and
//   width); the embedding is the first output, of four static dimensions;
// - NormalisedSquare: one 1 x 3 x S x S float tensor, RGB normalised with the
//   ImageNet means and deviations, the longer side scaled to S and the rest
//   padded with 0 on the right and below; the embedding is the first output;
// - Second: the second-generation encoder, input "image" 1 x 3 x S x S, RGB
//   normalised, the image stretched to the square; outputs "image_embed",
//   "high_res_feats_0" and "high_res_feats_1", all kept in the embedding, in
//   that order (see samSecondEmbeddingParts).
enum class SamEncoderKind { None, PixelImage, NormalisedSquare, Second };

// The outputs of the second-generation encoder that the decoder takes, in
// the order they are stored in an embedding.
[[nodiscard]] const std::vector<std::string>& samSecondEmbeddingParts();

struct SamEncoder {
    InferenceSession session;
    int inputSize = 1024; // the image's longer side is scaled to this (PixelImage)
    SamEncoderKind kind = SamEncoderKind::None;

    // Loads the model and checks that it is one of the kinds above. On any
    // failure (InferenceError) the encoder keeps the model it had.
    void load(const std::string& modelPath);

    [[nodiscard]] bool isReady() const { return session.isReady(); }

    // The number of floats of an embedding of the loaded model; 0 when none is loaded.
    [[nodiscard]] std::size_t embeddingLength() const;

    // Encodes an 8-bit, 3-channel BGR image (not changed) as the kind of
    // encoder wants it. Throws InferenceError when no model is loaded or the
    // run fails.
    [[nodiscard]] ImageEmbedding encode(const cv::Mat& image);
};

// Which kind of encoder the model is, and why it is none (see SamEncoderKind).
[[nodiscard]] SamEncoderKind samEncoderKind(const InferenceSession& session, std::string* why = nullptr);

// Why the model does not fit any encoder kind; empty when it fits.
[[nodiscard]] std::string samEncoderContractViolation(const InferenceSession& session);

// A 1 x 3 x side x side float tensor of the image (BGR, 8 bits) in RGB
// order, normalised with the ImageNet means and deviations of 0..255 values:
// stretched to the square, or with the longer side scaled to side and the
// rest padded with 0 (after normalising) on the right and below.
[[nodiscard]] cv::Mat normalisedSquareBlob(const cv::Mat& image, int side, bool stretch);
