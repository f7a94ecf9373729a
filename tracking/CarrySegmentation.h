#pragma once

#include "inference/SamDecoder.h"
#include "tracking/FrameCarry.h"

// The outline of a carried object made again by the segment-anything decoder,
// from the embedding of the frame it was carried to, with the carried box as
// the prompt (as Q does for a selected annotation). The decoder and the
// embedding must outlive the segmenter. The decoder's errors (InferenceError)
// pass through: the caller runs the carrying as a model step.
[[nodiscard]] CarrySegmenter samCarrySegmenter(
    SamDecoder& decoder, const ImageEmbedding& embedding, cv::Size frameSize);
