#include "inference/Detector.h"

#include "annotation/MetaFile.h"
#include "inference/DetectorLayout.h"
#include "inference/InferenceError.h"
#include "inference/InputBlob.h"
#include "inference/NamedValues.h"

#include <nlohmann/json.hpp>
#include <opencv2/imgproc.hpp>

namespace {

constexpr const char* kDetections = "detections";
constexpr const char* kProtoMasks = "proto_masks";

} // namespace

void Detector::loadFromMeta(const std::string& metaPath)
{
    Detector loaded;
    try {
        loaded.meta = readMetaFile(QString::fromUtf8(metaPath.c_str()));
    } catch (const nlohmann::json::exception& e) {
        throw InferenceError(e.what());
    }
    loaded.session.loadModel(modelFilePath(metaPath, loaded.meta), 99);

    const auto& inputShapes = loaded.session.inputShapes();
    if (inputShapes.size() != 1)
        throw InferenceError("The detector must have one input, not " + std::to_string(inputShapes.size()) + ".");
    const auto& input = inputShapes.front();
    if (input.size() != 4)
        throw InferenceError("The detector's input must have four dimensions (batch, channels, height, width).");
    if (input[2] == 0 || input[3] == 0 || input[2] < -1 || input[3] < -1)
        throw InferenceError("The detector's input has no size.");
    loaded.inputWidth = static_cast<int>(input[3]);
    loaded.inputHeight = static_cast<int>(input[2]);
    loaded.strides = stridesFromInputNames(loaded.session.inputNames());
    loaded.anchors = anchorsFromOutputNames(loaded.session.outputNames());

    const std::string violation = detectorContractViolation(loaded);
    if (!violation.empty())
        throw InferenceError(violation);
    *this = std::move(loaded);
}

DetectorDecoding Detector::decoding() const
{
    const auto& names = session.outputNames();
    const std::size_t classes = meta.Classes.size();
    if (classes == 1 && !names.empty() && names.front() == kDetections)
        return DetectorDecoding::EndToEnd;
    if (classes == 1 && !anchors.empty() && !strides.empty())
        return DetectorDecoding::AnchorGrid;
    if (names.size() == 1 || names.size() == 4)
        return DetectorDecoding::Standard;
    if (names.size() > 4)
        return names[4] == kProtoMasks ? DetectorDecoding::StandardWithMasks : DetectorDecoding::None;
    return DetectorDecoding::None;
}

std::string detectorContractViolation(const Detector& detector)
{
    const auto& shapes = detector.session.outputShapes();
    const auto& types = detector.session.outputTypes();
    const std::string notFloat = "The detector's outputs must hold 32-bit floats.";
    switch (detector.decoding()) {
    case DetectorDecoding::None:
        return {};
    case DetectorDecoding::EndToEnd:
        if (types[0] != TensorElementType::Float)
            return notFloat;
        return endToEndRowsViolation(shapes[0], detector.meta);
    case DetectorDecoding::Standard:
        if (types[0] != TensorElementType::Float)
            return notFloat;
        return standardRowsViolation(shapes[0], detector.meta, 0);
    case DetectorDecoding::StandardWithMasks: {
        if (types[0] != TensorElementType::Float)
            return notFloat;
        std::string violation = prototypesViolation(shapes[4], types[4]);
        if (violation.empty())
            violation = standardRowsViolation(shapes[0], detector.meta, shapes[4][1] < 0 ? 0 : shapes[4][1]);
        return violation;
    }
    case DetectorDecoding::AnchorGrid:
        if (detector.strides.size() != shapes.size() || detector.anchors.size() != shapes.size())
            return "The detector names " + std::to_string(detector.strides.size()) + " strides and "
                + std::to_string(detector.anchors.size()) + " anchor lists for " + std::to_string(shapes.size())
                + " outputs; every output needs one of each.";
        for (std::size_t h = 0; h < shapes.size(); ++h) {
            if (types[h] != TensorElementType::Float && types[h] != TensorElementType::Float16)
                return "The detector's grid outputs must hold 32-bit or half-precision floats.";
            std::string violation = anchorGridViolation(shapes[h], detector.anchors[h], detector.meta);
            if (!violation.empty())
                return violation;
        }
        return {};
    }
    return {};
}

cv::Mat Detector::prepareImage(const cv::Mat& image) const
{
    if (image.empty() || image.type() != CV_8UC3)
        throw InferenceError("The detector needs an 8-bit colour image.");
    cv::Mat prepared;
    if (inputWidth == -1 || inputHeight == -1)
        prepared = image.clone();
    else
        cv::resize(image, prepared, cv::Size(inputWidth, inputHeight), 0, 0, cv::INTER_LINEAR);
    return prepared;
}

Detector::Run Detector::run(const cv::Mat& image) const
{
    const cv::Mat prepared = prepareImage(image);

    const cv::Mat blob = makeInputBlob(prepared, detectorBlobParameters());
    const InputTensor input { blob.ptr<float>(), blob.total(), { 1, 3, prepared.rows, prepared.cols } };
    return Run { prepared.size(), session.run({ input }) };
}

std::vector<Annotation> Detector::detect(const cv::Mat& image, float confidenceThreshold, float keypointThreshold) const
{
    if (!isReady())
        return {};
    switch (decoding()) {
    case DetectorDecoding::EndToEnd:
        return decodeEndToEnd(image, confidenceThreshold, keypointThreshold);
    case DetectorDecoding::AnchorGrid:
        return decodeAnchorGrid(image, confidenceThreshold, keypointThreshold);
    case DetectorDecoding::Standard:
    case DetectorDecoding::StandardWithMasks:
        return decodeStandard(image, confidenceThreshold, keypointThreshold);
    case DetectorDecoding::None:
        break;
    }
    return {};
}
