#pragma once

#include "annotation/Annotation.h"
#include "annotation/DetectorMeta.h"
#include "inference/InferenceSession.h"

#include <opencv2/core/mat.hpp>

#include <string>
#include <vector>

// Which decoder reads a detector's outputs, chosen from its output names and
// its meta (n classes, m outputs):
// - EndToEnd: n = 1 and the first output is "detections" (final boxes);
// - AnchorGrid: n = 1 and the model carries strides and anchors in its names;
// - Standard: m = 1 or 4, rows of box, objectness and class scores;
// - StandardWithMasks: m > 4 and the fifth output is "proto_masks";
// - None: any other output count (2, 3, or a fifth output of another name).
enum class DetectorDecoding { None, EndToEnd, AnchorGrid, Standard, StandardWithMasks };

// A YOLO-type object detector described by a meta file.
struct Detector {
    DetectorMeta meta;
    int inputWidth = 0; // element 3 of the first input's shape; -1 when dynamic
    int inputHeight = 0; // element 2 of the first input's shape; -1 when dynamic
    InferenceSession session;
    std::vector<float> strides; // from the input names ("strides=[...]")
    std::vector<std::vector<float>> anchors; // per output that names them ("anchors=[...]")

    // Reads the meta file (UTF-8 path), loads the model beside it, and reads
    // input size, strides and anchors. The model must have the layout that
    // its decoder reads (see detectorContractViolation). Throws
    // InferenceError with the JSON library's, the runtime's or our own
    // message; on failure the detector is left as it was.
    void loadFromMeta(const std::string& metaPath);

    [[nodiscard]] bool isReady() const { return session.isReady(); }
    [[nodiscard]] DetectorDecoding decoding() const;

    // Candidate annotations of an 8-bit BGR image (not changed), in
    // coordinates relative to the image: one class entry each, id -1.
    // Empty when the detector is not ready or no decoder reads its outputs.
    // Throws InferenceError when the run fails.
    [[nodiscard]] std::vector<Annotation> detect(
        const cv::Mat& image, float confidenceThreshold, float keypointThreshold) const;

    // The three decoders; each prepares the input, runs the model and reads
    // its outputs. Empty when the detector is not ready.
    [[nodiscard]] std::vector<Annotation> decodeEndToEnd(
        const cv::Mat& image, float confidenceThreshold, float keypointThreshold) const;
    [[nodiscard]] std::vector<Annotation> decodeStandard(
        const cv::Mat& image, float confidenceThreshold, float keypointThreshold) const;
    [[nodiscard]] std::vector<Annotation> decodeAnchorGrid(
        const cv::Mat& image, float confidenceThreshold, float keypointThreshold) const;

    // The image at the model's input size: a copy of it for a dynamic input,
    // otherwise stretched (bilinear) to inputWidth x inputHeight.
    [[nodiscard]] cv::Mat prepareImage(const cv::Mat& image) const;

    // The model's outputs for an image, and the size of the prepared image
    // that the model saw.
    struct Run {
        cv::Size prepared;
        std::vector<OutputTensor> outputs;
    };
    [[nodiscard]] Run run(const cv::Mat& image) const;

    // The reading step of each decoder, over the outputs of run(): imageSize
    // is the size of the image given to run(). Throws InferenceError when an
    // output does not have the layout the decoder reads.
    [[nodiscard]] std::vector<Annotation> readEndToEnd(
        const Run& result, float confidenceThreshold, float keypointThreshold) const;
    [[nodiscard]] std::vector<Annotation> readStandard(
        const Run& result, cv::Size imageSize, float confidenceThreshold, float keypointThreshold) const;
    [[nodiscard]] std::vector<Annotation> readAnchorGrid(
        const Run& result, float confidenceThreshold, float keypointThreshold) const;
};

// Why a loaded detector cannot be read by the decoder its outputs choose;
// empty when it fits. Dimensions only known at run time are checked then.
[[nodiscard]] std::string detectorContractViolation(const Detector& detector);
