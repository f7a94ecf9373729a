#pragma once

#include "annotation/DetectorMeta.h"
#include "inference/ExportMetadata.h"
#include "inference/InferenceSession.h"

#include <cstdint>
#include <string>
#include <vector>

// The tensor layouts the detector's decoders read. Each check returns why a
// shape does not fit, or an empty text when it does. Dimensions of -1 (not
// known before the model runs) pass; the decoders check the real shapes again.

using TensorShape = std::vector<std::int64_t>;

// The name of the prototypes output of the standard mask layout (the fifth).
inline constexpr const char* kProtoMasksName = "proto_masks";

// Which decoder reads a detector's outputs:
// - EndToEnd: one class and a first output named "detections" (final boxes);
// - AnchorGrid: one class, strides and anchors in the names;
// - Transposed: one output of 1 x (4 + classes [+ keypoints] [+ mask
//   coefficients]) x candidates, no objectness, optionally prototypes;
// - NmsFree: final rows of corners, score, class [+ keypoints or mask
//   coefficients], from an exporter that says so in its metadata (or whose
//   class count rules out rows with objectness);
// - Standard: 1 or 4 outputs, rows of box, objectness and class scores;
// - StandardWithMasks: more than 4 outputs, the fifth "proto_masks", or two
//   outputs, the second the prototypes (as the YOLOv5 segmentation export);
// - RtDetr: 1 x queries x (4 + classes): normalised centre and size, class
//   scores, no objectness, stretched input, already final;
// - FinalRowsOrRtDetr: 1 x rows x 6 with two classes and nothing in the
//   metadata that tells: final rows or RT-DETR rows, told apart by the values
//   of each run;
// - None: nothing fits; such a model is refused at load.
enum class DetectorDecoding {
    None,
    EndToEnd,
    AnchorGrid,
    Standard,
    StandardWithMasks,
    Transposed,
    NmsFree,
    RtDetr,
    FinalRowsOrRtDetr
};

// The model's rows are its final detections: the exporter suppressed the
// overlaps already, and suppressing them again would remove objects the
// model kept on purpose.
[[nodiscard]] bool rowsAreFinal(DetectorDecoding decoding);

// What the layout choice looks at: the outputs as the model declares them,
// the classes and keypoints the detector reports, and what the names and
// the model's metadata say.
struct DetectorOutput {
    std::string name;
    TensorShape shape;
    TensorElementType type = TensorElementType::Float;
};

struct DetectorLayoutQuery {
    std::vector<DetectorOutput> outputs;
    std::size_t classCount = 0;
    std::size_t keypointCount = 0; // most keypoint names of any class
    int keypointValues = 0; // 3 or 2 when the metadata says; 0 to try both
    bool stridesAndAnchors = false; // the input and output names carry them
    bool fromExporter = false; // the model carries an exporter's "task" metadata
    std::string task; // the exporter's "task"; empty when not given
    DescribedModel described = DescribedModel::Unknown; // what the exporter's "description" names
    std::optional<bool> endToEnd; // the exporter's "end2end"
};

// The chosen layout and what the decoder needs to know of it.
struct DetectorLayout {
    DetectorDecoding decoding = DetectorDecoding::None;
    std::int64_t keypointCount = 0;
    int keypointValues = 3; // per keypoint: x, y and a score, or x and y
    std::int64_t prototypeCount = 0; // mask coefficients per row
    int prototypeOutput = -1; // the output of the prototypes, if any
    bool letterbox = false; // the input is letterboxed, not stretched
    std::string description; // for the user: which layout, read how
};

struct DetectorLayoutChoice {
    DetectorLayout layout;
    std::string violation; // why the model cannot be read; empty when it can
};

// The layout of a detector's outputs, chosen once at load. A model that fits
// no layout gets a violation naming the shapes seen and the layouts read.
[[nodiscard]] DetectorLayoutChoice chooseDetectorLayout(const DetectorLayoutQuery& query);

// The shapes of the outputs as the user sees them: "output0" 1 x 84 x 8400, ...
[[nodiscard]] std::string outputsText(const std::vector<DetectorOutput>& outputs);

// Most keypoint names of any class of the meta.
[[nodiscard]] std::size_t mostKeypointNames(const DetectorMeta& meta);

// Prototypes of the exporters' segmentation layouts: 1 x prototypes x
// height x width, single or half precision.
[[nodiscard]] std::string anyPrototypesViolation(const TensorShape& shape, TensorElementType type);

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
