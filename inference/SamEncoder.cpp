#include "inference/SamEncoder.h"

#include "inference/InferenceError.h"
#include "inference/SamFrame.h"

#include <opencv2/imgproc.hpp>

std::string samEncoderContractViolation(const InferenceSession& session)
{
    const auto& inputs = session.inputShapes();
    if (inputs.size() != 1 || inputs[0].size() != 3 || inputs[0][2] != 3
        || session.inputTypes()[0] != TensorElementType::Float)
        return "The segment-anything encoder must take one float image of height x width x 3.";
    const auto& outputs = session.outputShapes();
    // The embedding is allocated at load size: a few hundred million floats is already far beyond any encoder.
    if (outputs.empty() || outputs[0].size() != 4 || staticElementCount(outputs[0]) == 0
        || staticElementCount(outputs[0]) > kLargestEmbeddingLength
        || session.outputTypes()[0] != TensorElementType::Float)
        return "The segment-anything encoder's first output must be a float tensor of four fixed dimensions with at "
               "most 2^28 values.";
    return {};
}

void SamEncoder::load(const std::string& modelPath)
{
    session = loadCheckedSession(modelPath, samEncoderContractViolation);
}

std::size_t SamEncoder::embeddingLength() const
{
    if (!isReady())
        return 0;
    return staticElementCount(session.outputShapes().front());
}

ImageEmbedding SamEncoder::encode(const cv::Mat& image)
{
    if (!isReady())
        throw InferenceError("No segment-anything encoder is loaded.");
    if (image.empty() || image.type() != CV_8UC3)
        throw InferenceError("The segment-anything encoder needs an 8-bit colour image.");

    const cv::Size target = samFrame(image.size(), inputSize).size;
    cv::Mat working;
    if (target == image.size())
        working = image.clone();
    else
        cv::resize(image, working, target, 0, 0, cv::INTER_LINEAR);

    auto& shape = session.inputShapes().front();
    shape[0] = working.rows;
    shape[1] = working.cols;

    cv::Mat floats;
    working.convertTo(floats, CV_32F);
    const InputTensor input { floats.ptr<float>(), floats.total() * floats.channels(), shape };

    const auto& outputShape = session.outputShapes().front();
    ImageEmbedding embedding(staticElementCount(outputShape), 0.0f);
    session.runIntoFirstOutput(input, embedding.data(), embedding.size(), outputShape);
    return embedding;
}
