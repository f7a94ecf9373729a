#include "inference/SamDecoder.h"

#include "inference/InferenceError.h"
#include "inference/PostProcess.h"
#include "inference/SamFrame.h"

#include <opencv2/imgproc.hpp>

namespace {

constexpr std::size_t kMaskInputSize = 256 * 256;

} // namespace

SamPointInput samPointInput(const SamPrompt& prompt, double scale)
{
    const auto scaled = [scale](float value) { return static_cast<float>(scale * value); };
    const bool pad = prompt.boxes.empty();
    SamPointInput input;
    const auto add = [&input](float x, float y, float label) {
        input.coordinates.push_back(x);
        input.coordinates.push_back(y);
        input.labels.push_back(label);
    };
    for (const auto* points : { &prompt.objectPoints, &prompt.backgroundPoints }) {
        const float label = points == &prompt.objectPoints ? 1.0f : 0.0f;
        for (const auto& point : *points) {
            add(scaled(point.x), scaled(point.y), label);
            if (pad)
                add(0.0f, 0.0f, -1.0f);
        }
    }
    for (const auto& box : prompt.boxes) {
        const float x = scaled(box.x), y = scaled(box.y);
        add(x, y, 2.0f);
        add(x + scaled(box.width), y + scaled(box.height), 3.0f);
    }
    return input;
}

std::string samDecoderContractViolation(const InferenceSession& session)
{
    const std::string expected = "The segment-anything decoder must take six float inputs: image embedding, point "
                                 "coordinates (1 x N x 2), point labels (1 x N), mask input (256 x 256), has-mask "
                                 "flag (1) and image size (2).";
    const auto& shapes = session.inputShapes();
    if (shapes.size() != 6)
        return expected;
    for (auto type : session.inputTypes()) {
        if (type != TensorElementType::Float)
            return expected;
    }
    const bool fits = staticElementCount(shapes[0]) > 0 && shapes[1].size() == 3 && shapes[1][0] == 1
        && shapes[1][2] == 2 && shapes[2].size() == 2 && shapes[2][0] == 1
        && staticElementCount(shapes[3]) == kMaskInputSize && staticElementCount(shapes[4]) == 1
        && staticElementCount(shapes[5]) == 2;
    if (!fits)
        return expected;
    if (session.outputTypes().empty() || session.outputTypes()[0] != TensorElementType::Float)
        return "The segment-anything decoder's first output must hold the mask as 32-bit floats.";
    return {};
}

void SamDecoder::load(const std::string& modelPath)
{
    session = loadCheckedSession(modelPath, samDecoderContractViolation);
}

std::size_t SamDecoder::embeddingLength() const
{
    if (!isReady())
        return 0;
    return staticElementCount(session.inputShapes().front());
}

std::vector<Contour> SamDecoder::decode(cv::Size imageSize, const ImageEmbedding& embedding, const SamPrompt& prompt,
    float threshold, cv::Mat* maskMatrix, ModelLimitNotes* notes)
{
    if (!isReady())
        throw InferenceError("No segment-anything decoder is loaded.");
    if (embedding.size() != embeddingLength())
        throw InferenceError("The image embedding (" + std::to_string(embedding.size())
            + " values) does not fit the segment-anything decoder (" + std::to_string(embeddingLength()) + " values).");
    if (imageSize.width <= 0 || imageSize.height <= 0)
        throw InferenceError("There is no image to segment.");

    const SamFrame frame = samFrame(imageSize, inputSize);
    const SamPointInput points = samPointInput(prompt, frame.scale);
    if (points.labels.empty())
        throw InferenceError("The segmentation prompt has no point and no box.");
    auto& shapes = session.inputShapes();
    const auto count = static_cast<std::int64_t>(points.labels.size());
    shapes[1][1] = count;
    shapes[2][1] = count;

    const std::vector<float> maskInput(kMaskInputSize, 0.0f);
    const float hasMask = 0.0f;
    const float size[2] = { static_cast<float>(frame.size.height), static_cast<float>(frame.size.width) };
    const auto outputs = session.run({
        { embedding.data(), embedding.size(), shapes[0] },
        { points.coordinates.data(), points.coordinates.size(), shapes[1] },
        { points.labels.data(), points.labels.size(), shapes[2] },
        { maskInput.data(), maskInput.size(), shapes[3] },
        { &hasMask, 1, shapes[4] },
        { size, 2, shapes[5] },
    });

    const OutputTensor& masks = outputs.front();
    const auto pixels = static_cast<std::size_t>(frame.size.area());
    if (!masks.floats() || masks.elementCount() < pixels)
        throw InferenceError("The segment-anything decoder's mask is smaller than the image frame "
            + std::to_string(frame.size.width) + " x " + std::to_string(frame.size.height) + ".");
    const cv::Mat mask(frame.size, CV_32F, const_cast<float*>(masks.floats()));

    cv::Mat binary;
    cv::threshold(mask, binary, threshold, 255.0, cv::THRESH_BINARY);
    binary.convertTo(binary, CV_8U);
    const std::vector<std::vector<cv::Point>> contours = traceOutline(binary, {}, notes);

    if (maskMatrix) {
        if (frame.size == imageSize)
            *maskMatrix = mask.clone();
        else
            cv::resize(mask, *maskMatrix, imageSize, 0, 0, cv::INTER_LINEAR);
    }
    return relativeContours(contours, frame.size.width, frame.size.height);
}
