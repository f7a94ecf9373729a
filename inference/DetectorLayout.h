#pragma once

#include "annotation/DetectorMeta.h"
#include "inference/InferenceSession.h"

#include <cstdint>
#include <string>
#include <vector>

// The tensor layouts the detector's decoders read. Each check returns why a
// shape does not fit, or an empty text when it does. Dimensions of -1 (not
// known before the model runs) pass; the decoders check the real shapes again.

using TensorShape = std::vector<std::int64_t>;

// Most keypoint names of any class of the meta.
[[nodiscard]] std::size_t mostKeypointNames(const DetectorMeta& meta);

// The first output of the standard decoders: 1 x rows x values, each row
// box (4), objectness, one score per class, the keypoint triples of the
// class with most keypoints, then prototypeCount mask coefficients.
[[nodiscard]] std::string standardRowsViolation(
    const TensorShape& shape, const DetectorMeta& meta, std::int64_t prototypeCount);

// "proto_masks": 1 x prototypes x mask height x mask width, half precision.
[[nodiscard]] std::string prototypesViolation(const TensorShape& shape, TensorElementType type);

// "detections": rows x values, each row corners (4), score, class, then
// keypoint triples, no more triples than the single class has names.
[[nodiscard]] std::string endToEndRowsViolation(const TensorShape& shape, const DetectorMeta& meta);

// One anchor-grid output: 1 x anchors x grid height x grid width x values,
// two anchor sizes per anchor, each cell box (4), objectness, class score,
// then the single class's keypoint triples.
[[nodiscard]] std::string anchorGridViolation(
    const TensorShape& shape, const std::vector<float>& anchorList, const DetectorMeta& meta);
