#pragma once

#include "annotation/Annotation.h"
#include "inference/InferenceSession.h"
#include "inference/ModelLimits.h"
#include "inference/SamEncoder.h"

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include <string>
#include <vector>

// A segmentation prompt in image pixels: object points, background points and
// boxes (left, top, width, height).
struct SamPrompt {
    std::vector<cv::Point2f> objectPoints;
    std::vector<cv::Point2f> backgroundPoints;
    std::vector<cv::Rect2f> boxes;
};

// What reaches the decoder model for a prompt: coordinates in the scaled
// frame and their labels (1 object, 0 background, 2 and 3 the corners of a
// box, -1 padding). Without boxes, every point is followed by a padding point.
struct SamPointInput {
    std::vector<float> coordinates; // x, y pairs
    std::vector<float> labels;
};

[[nodiscard]] SamPointInput samPointInput(const SamPrompt& prompt, double scale);
// The same with separate horizontal and vertical scales (a stretched frame).
[[nodiscard]] SamPointInput samPointInput(const SamPrompt& prompt, double scaleX, double scaleY);

// The segment-anything prompt decoder, of one of two kinds:
// - First: the model takes, by position, the image embedding, point
//   coordinates (1 x N x 2), point labels (1 x N), a 256 x 256 mask input, a
//   has-mask flag and the frame size (height, width); its first output holds
//   the mask logits at that frame size;
// - Second: the model takes, by name, "image_embed", "high_res_feats_0",
//   "high_res_feats_1" (the parts of the second-generation encoder's
//   embedding), "point_coords" (in the square frame the image was stretched
//   to), "point_labels", "mask_input" and "has_mask_input", and gives
//   low-resolution "masks" (1 x M x h x w logits of that square frame) and
//   "iou_predictions" (1 x M); the best-scoring mask is taken.
enum class SamDecoderKind { None, First, Second };

struct SamDecoder {
    InferenceSession session;
    int inputSize = 1024; // the image's longer side in the decoder's frame (First)
    SamDecoderKind kind = SamDecoderKind::None;

    // Loads the model and checks that it has the interface above. On any
    // failure (InferenceError) the decoder keeps the model it had.
    void load(const std::string& modelPath);

    [[nodiscard]] bool isReady() const { return session.isReady(); }

    // The number of floats of the embedding that the model takes; 0 when none is loaded.
    [[nodiscard]] std::size_t embeddingLength() const;

    // The outline of the object that the prompt marks on an image of
    // imageSize from which embedding was made, in coordinates relative to the
    // image: the contours (with holes) of the mask logits above threshold.
    // With maskMatrix, it receives the logits at the image's size. The
    // outline has at most kMaxOutlinePoints points (see limitOutlinePoints,
    // which notes a cut in notes). Throws InferenceError when no model is
    // loaded, the embedding does not fit the model, or the run fails.
    [[nodiscard]] std::vector<Contour> decode(cv::Size imageSize, const ImageEmbedding& embedding,
        const SamPrompt& prompt, float threshold, cv::Mat* maskMatrix = nullptr, ModelLimitNotes* notes = nullptr);

private:
    [[nodiscard]] std::vector<Contour> decodeSecond(cv::Size imageSize, const ImageEmbedding& embedding,
        const SamPrompt& prompt, float threshold, cv::Mat* maskMatrix, ModelLimitNotes* notes);
};

// Which kind of decoder the model is; None with the reason in why.
[[nodiscard]] SamDecoderKind samDecoderKind(const InferenceSession& session, std::string* why = nullptr);

// Why the model does not fit either decoder interface; empty when it fits.
[[nodiscard]] std::string samDecoderContractViolation(const InferenceSession& session);
