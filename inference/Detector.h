#pragma once

#include "annotation/Annotation.h"
#include "annotation/DetectorMeta.h"
#include "inference/DetectorLayout.h"
#include "inference/ExportMetadata.h"
#include "inference/InferenceSession.h"
#include "inference/Letterbox.h"
#include "inference/ModelLimits.h"

#include <opencv2/core/mat.hpp>

#include <string>
#include <vector>

// A YOLO-type object detector described by a meta file.
struct Detector {
    DetectorMeta meta;
    int inputWidth = 0; // element 3 of the first input's shape; -1 when dynamic
    int inputHeight = 0; // element 2 of the first input's shape; -1 when dynamic
    InferenceSession session;
    std::vector<float> strides; // from the input names ("strides=[...]")
    std::vector<std::vector<float>> anchors; // per output that names them ("anchors=[...]")
    ExportMetadata exported; // what the model file's own metadata says
    DetectorLayout layout; // chosen at load (see chooseDetectorLayout)

    // Reads the meta file (UTF-8 path), loads the model beside it, and reads
    // input size, strides and anchors. The model must have the layout that
    // its decoder reads (see detectorContractViolation). Throws
    // InferenceError with the JSON library's, the runtime's or our own
    // message; on failure the detector is left as it was.
    void loadFromMeta(const std::string& metaPath);

    // Loads a model file without a meta file: the classes are the names in
    // the model's metadata (class numbers when it has none), the keypoints
    // the common seventeen person keypoints with their skeleton when the
    // metadata gives 17 of them, "kp0", "kp1", ... otherwise. meta then holds
    // what was made up, ModelRelPath the model's file name. Throws
    // InferenceError; on failure the detector is left as it was.
    void loadFromModel(const std::string& modelPath);

    [[nodiscard]] bool isReady() const { return session.isReady(); }
    [[nodiscard]] DetectorDecoding decoding() const;

    // Candidate annotations of an 8-bit BGR image (not changed), in
    // coordinates relative to the image: one class entry each, id -1.
    // Empty when the detector is not ready or no decoder reads its outputs.
    // At most kCandidateLimit of them, the most confident; notes (when given)
    // tells when more were found. Throws InferenceError when the run fails.
    [[nodiscard]] std::vector<Annotation> detect(const cv::Mat& image, float confidenceThreshold,
        float keypointThreshold, ModelLimitNotes* notes = nullptr) const;

    // The three decoders; each prepares the input, runs the model and reads
    // its outputs. Empty when the detector is not ready.
    [[nodiscard]] std::vector<Annotation> decodeEndToEnd(const cv::Mat& image, float confidenceThreshold,
        float keypointThreshold, ModelLimitNotes* notes = nullptr) const;
    [[nodiscard]] std::vector<Annotation> decodeStandard(const cv::Mat& image, float confidenceThreshold,
        float keypointThreshold, ModelLimitNotes* notes = nullptr) const;
    [[nodiscard]] std::vector<Annotation> decodeAnchorGrid(const cv::Mat& image, float confidenceThreshold,
        float keypointThreshold, ModelLimitNotes* notes = nullptr) const;

    // Where the image lies in the model's input: for the exporters' layouts
    // letterboxed into the input size (the metadata's size, else 640 x 640,
    // for a dynamic input); otherwise the input size, or the image's own size
    // for a dynamic input, filled by the stretched image.
    [[nodiscard]] InputFrame inputFrame(cv::Size imageSize) const;

    // The image drawn into its input frame.
    [[nodiscard]] cv::Mat prepareImage(const cv::Mat& image) const;

    // The model's outputs for an image, the size of the prepared image that
    // the model saw and where the image lay in it.
    struct Run {
        cv::Size prepared;
        std::vector<OutputTensor> outputs;
        InputFrame frame;
    };
    [[nodiscard]] Run run(const cv::Mat& image) const;
    // The same with the image in the given frame of the input.
    [[nodiscard]] Run runInFrame(const cv::Mat& image, const InputFrame& frame) const;
    // The frame of a stretched input: the input size, or the image's own
    // size for a dynamic input.
    [[nodiscard]] InputFrame stretchedInputFrame(cv::Size imageSize) const;

    // The reading step of each decoder, over the outputs of run(): imageSize
    // is the size of the image given to run(). Throws InferenceError when an
    // output does not have the layout the decoder reads.
    [[nodiscard]] std::vector<Annotation> readEndToEnd(
        const Run& result, float confidenceThreshold, float keypointThreshold, ModelLimitNotes* notes = nullptr) const;
    [[nodiscard]] std::vector<Annotation> readStandard(const Run& result, cv::Size imageSize, float confidenceThreshold,
        float keypointThreshold, ModelLimitNotes* notes = nullptr) const;
    [[nodiscard]] std::vector<Annotation> readAnchorGrid(
        const Run& result, float confidenceThreshold, float keypointThreshold, ModelLimitNotes* notes = nullptr) const;
    // The exporters' layouts: candidates along the last axis, and final rows.
    [[nodiscard]] std::vector<Annotation> readTransposed(const Run& result, cv::Size imageSize,
        float confidenceThreshold, float keypointThreshold, ModelLimitNotes* notes = nullptr) const;
    [[nodiscard]] std::vector<Annotation> readNmsFree(const Run& result, cv::Size imageSize, float confidenceThreshold,
        float keypointThreshold, ModelLimitNotes* notes = nullptr) const;
    // RT-DETR rows: normalised centre and size, then one score per class.
    [[nodiscard]] std::vector<Annotation> readRtDetr(
        const Run& result, float confidenceThreshold, ModelLimitNotes* notes = nullptr) const;

    // What the rows of a run of a FinalRowsOrRtDetr model are, told by their
    // values: final rows have corners in order (x2 > x1, y2 > y1) and a whole
    // class number below classCount in their sixth value; RT-DETR rows a size
    // of at least zero and scores between 0 and 1. Rows of zeros and rows with
    // values that are not numbers say nothing; a run without other rows counts
    // as final rows (nothing to read either way).
    enum class RowKind { FinalRows, RtDetrRows, Neither };
    [[nodiscard]] static RowKind tellFinalRowsFromRtDetr(const Run& result, std::size_t classCount);

private:
    // Reads strides, anchors and metadata of a loaded session and chooses the layout.
    void finishLoad();
};

// A meta for a model loaded without a meta file, made from what its
// metadata says (see Detector::loadFromModel); modelFileName becomes
// ModelRelPath. classCount is used when the metadata names no classes.
[[nodiscard]] DetectorMeta metaFromExport(
    const ExportMetadata& exported, std::size_t classCount, const std::string& modelFileName);

// Why a loaded detector cannot be read by the decoder its outputs choose;
// empty when it fits. Dimensions only known at run time are checked then.
// Chooses the detector's layout (stored in it) and says what does not fit.
[[nodiscard]] std::string detectorContractViolation(Detector& detector);
