/*
 * Turns an 8-bit BGR image into a segment-anything embedding for one of three encoder interfaces.
 * samEncoderKind reads a session's input and output shapes to choose the interface, load stores
 * that kind beside the session, and encode and embeddingLength branch on it. Square encoders take
 * a tensor from normalisedSquareBlob; the second generation's three named outputs are joined into
 * one flat embedding. The pixel-image encoder takes 0..255 RGB floats at the samFrame size.
 */
#include "inference/SamEncoder.h"

#include "inference/InferenceError.h"
#include "inference/InputBlob.h"
#include "inference/SamFrame.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>

namespace {

// True for a float tensor with exactly dims dimensions whose static element count is between 1 and
// kLargestEmbeddingLength; a count of 0 is refused.
bool fixedFloatTensor(const std::vector<std::int64_t>& shape, TensorElementType type, std::size_t dims)
{
    const std::size_t count = staticElementCount(shape);
    return type == TensorElementType::Float && shape.size() == dims && count > 0 && count <= kLargestEmbeddingLength;
}

// The square side of a 1 x 3 x S x S input, or 0.
int squareSide(const std::vector<std::int64_t>& shape)
{
    // Batch 1, three channels and equal positive sides; a side above 8192 counts as not square.
    if (shape.size() == 4 && shape[0] == 1 && shape[1] == 3 && shape[2] > 0 && shape[2] == shape[3] && shape[2] <= 8192)
        return static_cast<int>(shape[2]);
    return 0;
}

// Position of the named output among the session's outputs, or -1 when it is absent.
int outputIndex(const InferenceSession& session, const std::string& name)
{
    const auto& names = session.outputNames();
    const auto at = std::find(names.begin(), names.end(), name);
    return at == names.end() ? -1 : static_cast<int>(at - names.begin());
}

} // namespace

const std::vector<std::string>& samSecondEmbeddingParts()
{
    // This order decides how the parts are concatenated in encode and summed in embeddingLength,
    // so both keep it.
    static const std::vector<std::string> parts = { "image_embed", "high_res_feats_0", "high_res_feats_1" };
    return parts;
}

SamEncoderKind samEncoderKind(const InferenceSession& session, std::string* why)
{
    const auto fail = [why](const std::string& text) {
        if (why)
            *why = text;
        return SamEncoderKind::None;
    };
    const std::string expected
        = "The segment-anything encoder must take one float image of height x width x 3, or one 1 x 3 x S x S float "
          "tensor.";
    const auto& inputs = session.inputShapes();
    // The size check comes first, so inputTypes()[0] is read only when there is exactly one input.
    if (inputs.size() != 1 || session.inputTypes()[0] != TensorElementType::Float)
        return fail(expected);
    const auto& outputs = session.outputShapes();
    const auto& types = session.outputTypes();
    // An H x W x 3 input is accepted before the square test, so its first output needs no
    // particular name.
    if (inputs[0].size() == 3 && inputs[0][2] == 3) {
        if (outputs.empty() || !fixedFloatTensor(outputs[0], types[0], 4))
            return fail("The segment-anything encoder's first output must be a float tensor of four fixed dimensions "
                        "with at most 2^28 values.");
        return SamEncoderKind::PixelImage;
    }
    if (squareSide(inputs[0]) == 0)
        return fail(expected);
    std::size_t total = 0;
    bool second = true;
    // If any of the three names is missing, the model falls through to NormalisedSquare; a name
    // that is present but has the wrong shape fails outright.
    for (const std::string& part : samSecondEmbeddingParts()) {
        const int index = outputIndex(session, part);
        if (index < 0) {
            second = false;
            break;
        }
        if (!fixedFloatTensor(outputs[index], types[index], 4))
            return fail("The segment-anything encoder's output \"" + part
                + "\" must be a float tensor of four fixed dimensions.");
        total += staticElementCount(outputs[index]);
    }
    // Each part passed the per-tensor limit, but their sum is checked again against the same
    // limit.
    if (second)
        return total <= kLargestEmbeddingLength
            ? SamEncoderKind::Second
            : fail("The segment-anything encoder's outputs hold more than 2^28 values.");
    if (outputs.empty() || !fixedFloatTensor(outputs[0], types[0], 4))
        return fail("The segment-anything encoder's first output must be a float tensor of four fixed dimensions "
                    "with at most 2^28 values.");
    return SamEncoderKind::NormalisedSquare;
}

std::string samEncoderContractViolation(const InferenceSession& session)
{
    std::string why;
    return samEncoderKind(session, &why) == SamEncoderKind::None ? why : std::string();
}

void SamEncoder::load(const std::string& modelPath)
{
    // The kind is read from the new session before it is moved, and both members change only after
    // loadCheckedSession returns, so a throw keeps the old model and kind.
    InferenceSession loaded = loadCheckedSession(modelPath, samEncoderContractViolation);
    kind = samEncoderKind(loaded);
    session = std::move(loaded);
}

std::size_t SamEncoder::embeddingLength() const
{
    if (!isReady())
        return 0;
    if (kind == SamEncoderKind::Second) {
        std::size_t total = 0;
        for (const std::string& part : samSecondEmbeddingParts())
            total += staticElementCount(session.outputShapes()[outputIndex(session, part)]);
        return total;
    }
    return staticElementCount(session.outputShapes().front());
}

cv::Mat normalisedSquareBlob(const cv::Mat& image, int side, bool stretch)
{
    BlobParameters parameters;
    parameters.swapRedBlue = true;
    parameters.scale = 1.0;
    parameters.mean = { 123.675, 116.28, 103.53 };
    parameters.standardDeviation = { 58.395, 57.12, 57.375 };
    if (stretch) {
        cv::Mat square;
        cv::resize(image, square, cv::Size(side, side), 0, 0, cv::INTER_LINEAR);
        return makeInputBlob(square, parameters);
    }
    const cv::Size target = samFrame(image.size(), side).size;
    cv::Mat scaled;
    if (target == image.size())
        scaled = image;
    else
        cv::resize(image, scaled, target, 0, 0, cv::INTER_LINEAR);
    const cv::Mat content = makeInputBlob(scaled, parameters);
    // Padding after normalising: zeros, as the encoder's own pre-processing pads.
    const int sizes[] = { 1, 3, side, side };
    // A zero after normalising is the channel mean in pixel terms. For 1600 x 1200 and side 1024,
    // the content fills the top 768 rows and the bottom 256 stay zero.
    cv::Mat blob(4, sizes, CV_32F, cv::Scalar(0));
    for (int k = 0; k < 3; ++k) {
        // Each channel is a contiguous plane; from and to wrap planes without copying, and copyTo
        // writes into the top-left region of the blob's plane.
        const cv::Mat from(target.height, target.width, CV_32F, const_cast<float*>(content.ptr<float>(0, k)));
        cv::Mat to(side, side, CV_32F, blob.ptr<float>(0, k));
        from.copyTo(to(cv::Rect(0, 0, target.width, target.height)));
    }
    return blob;
}

ImageEmbedding SamEncoder::encode(const cv::Mat& image)
{
    if (!isReady())
        throw InferenceError("No segment-anything encoder is loaded.");
    if (image.empty() || image.type() != CV_8UC3)
        throw InferenceError("The segment-anything encoder needs an 8-bit colour image.");

    if (kind == SamEncoderKind::NormalisedSquare || kind == SamEncoderKind::Second) {
        const auto& shape = session.inputShapes().front();
        const int side = static_cast<int>(shape[2]);
        const cv::Mat blob = normalisedSquareBlob(image, side, kind == SamEncoderKind::Second);
        const InputTensor input { blob.ptr<float>(), blob.total(), shape };
        if (kind == SamEncoderKind::NormalisedSquare) {
            const auto& outputShape = session.outputShapes().front();
            ImageEmbedding embedding(staticElementCount(outputShape), 0.0f);
            session.runIntoFirstOutput(input, embedding.data(), embedding.size(), outputShape);
            return embedding;
        }
        const auto outputs = session.run({ input });
        ImageEmbedding embedding;
        embedding.reserve(embeddingLength());
        for (const std::string& part : samSecondEmbeddingParts()) {
            // Outputs are looked up by their position among the output names. Each part must hold
            // exactly its declared float count before it is appended.
            const OutputTensor& output = outputs[outputIndex(session, part)];
            const std::size_t count = staticElementCount(session.outputShapes()[outputIndex(session, part)]);
            if (!output.floats() || output.elementCount() != count)
                throw InferenceError("The segment-anything encoder's output \"" + part + "\" does not hold the "
                    + std::to_string(count) + " floats it declares.");
            embedding.insert(embedding.end(), output.floats(), output.floats() + count);
        }
        return embedding;
    }

    const cv::Size target = samFrame(image.size(), inputSize).size;
    cv::Mat working;
    if (target == image.size())
        working = image.clone();
    else
        cv::resize(image, working, target, 0, 0, cv::INTER_LINEAR);
    // Every known export of this encoder normalises with the RGB means.
    cv::cvtColor(working, working, cv::COLOR_BGR2RGB);

    auto& shape = session.inputShapes().front();
    // The height and width are dynamic, so they are written into the session's stored shape as the
    // frame size before each run.
    shape[0] = working.rows;
    shape[1] = working.cols;

    cv::Mat floats;
    working.convertTo(floats, CV_32F);
    // convertTo keeps the 0..255 range and the interleaved layout, so the count is pixels times
    // three channels.
    const InputTensor input { floats.ptr<float>(), floats.total() * floats.channels(), shape };

    const auto& outputShape = session.outputShapes().front();
    ImageEmbedding embedding(staticElementCount(outputShape), 0.0f);
    session.runIntoFirstOutput(input, embedding.data(), embedding.size(), outputShape);
    return embedding;
}
