/*
 * Turns an image embedding and a prompt of points and boxes into outline contours, for either of
 * two decoder generations. samDecoderKind inspects a session's input and output names, shapes and
 * types to tell the two generations apart. load keeps the resulting kind alongside the session.
 * decode checks the embedding and the image size, then either handles the first generation itself
 * or hands over to decodeSecond. Both paths scale the prompt into the model's frame and write the
 * point count into the dynamic shape dimension. They then run the session, threshold the mask into
 * an 8-bit image, trace it within the outline bounds and return contours relative to the frame.
 */
#include "inference/SamDecoder.h"

#include "annotation/Outlines.h"
#include "inference/InferenceError.h"
#include "inference/PostProcess.h"
#include "inference/SamFrame.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace {

// The element count of the 256 x 256 mask input that both generations take; it is always passed as
// zeros.
constexpr std::size_t kMaskInputSize = 256 * 256;

} // namespace

SamPointInput samPointInput(const SamPrompt& prompt, double scale)
{
    return samPointInput(prompt, scale, scale);
}

SamPointInput samPointInput(const SamPrompt& prompt, double scaleX, double scaleY)
{
    const auto scaledX = [scaleX](float value) { return static_cast<float>(scaleX * value); };
    const auto scaledY = [scaleY](float value) { return static_cast<float>(scaleY * value); };
    // Without boxes, each point is followed by a padding point labelled -1.
    const bool pad = prompt.boxes.empty();
    SamPointInput input;
    const auto add = [&input](float x, float y, float label) {
        input.coordinates.push_back(x);
        input.coordinates.push_back(y);
        input.labels.push_back(label);
    };
    // Object points are labelled 1 and background points 0; the label is chosen by which list is
    // being walked.
    for (const auto* points : { &prompt.objectPoints, &prompt.backgroundPoints }) {
        const float label = points == &prompt.objectPoints ? 1.0f : 0.0f;
        for (const auto& point : *points) {
            // Example: one object point (10, 20) at scale 0.5 with no boxes gives coordinates [5,
            // 10, 0, 0] and labels [1, -1].
            add(scaledX(point.x), scaledY(point.y), label);
            if (pad)
                add(0.0f, 0.0f, -1.0f);
        }
    }
    for (const auto& box : prompt.boxes) {
        const float x = scaledX(box.x), y = scaledY(box.y);
        add(x, y, 2.0f);
        // A box becomes two corners labelled 2 and 3: box (4, 6, 10, 8) at scale 2 gives (8, 12)
        // and (28, 28).
        add(x + scaledX(box.width), y + scaledY(box.height), 3.0f);
    }
    return input;
}

namespace {

// The seven input names that a second-generation decoder must have.
const std::vector<std::string>& secondInputs()
{
    static const std::vector<std::string> names = { "image_embed", "high_res_feats_0", "high_res_feats_1",
        "point_coords", "point_labels", "mask_input", "has_mask_input" };
    return names;
}

int indexOf(const std::vector<std::string>& names, const std::string& name)
{
    const auto at = std::find(names.begin(), names.end(), name);
    // Gives -1 for a name that is absent; callers test for this or have already checked that the
    // name is present.
    return at == names.end() ? -1 : static_cast<int>(at - names.begin());
}

} // namespace

namespace {

// Why a decoder with the second generation's inputs cannot be used; empty
// when it can.
std::string secondDecoderViolation(const InferenceSession& session)
{
    const auto& names = session.inputNames();
    const auto& shapes = session.inputShapes();
    const auto at = [&](const char* name) -> const std::vector<std::int64_t>* {
        const int index = indexOf(names, name);
        // Gives null for an absent name, so the loop below rejects missing inputs before any shape
        // is dereferenced.
        return index < 0 ? nullptr : &shapes[index];
    };
    for (const std::string& name : secondInputs()) {
        if (!at(name.c_str()))
            return "The second-generation segment-anything decoder must take \"" + name + "\".";
    }
    const auto fixedSize = [&](const std::string& part) { return staticElementCount(*at(part.c_str())) > 0; };
    const auto& parts = samSecondEmbeddingParts();
    const auto& coordinates = *at("point_coords");
    const auto& labels = *at("point_labels");
    // The embedding parts must have fixed sizes; the point inputs must have a batch dimension of 1
    // and a free count dimension, with the coordinates holding pairs.
    const bool fits = std::all_of(parts.begin(), parts.end(), fixedSize) && coordinates.size() == 3
        && coordinates[0] == 1 && coordinates[2] == 2 && labels.size() == 2 && labels[0] == 1
        && staticElementCount(*at("mask_input")) == kMaskInputSize && staticElementCount(*at("has_mask_input")) == 1;
    const int masks = indexOf(session.outputNames(), "masks");
    const int scores = indexOf(session.outputNames(), "iou_predictions");
    if (!fits || masks < 0 || scores < 0)
        return "The second-generation segment-anything decoder must take image_embed, high_res_feats_0 and "
               "high_res_feats_1 of fixed sizes, point_coords (1 x N x 2), point_labels (1 x N), mask_input "
               "(256 x 256) and has_mask_input (1), and give \"masks\" and \"iou_predictions\".";
    // Both outputs are read as float arrays in decodeSecond, so any other element type is
    // rejected.
    if (session.outputTypes()[masks] != TensorElementType::Float
        || session.outputTypes()[scores] != TensorElementType::Float)
        return "The segment-anything decoder's masks and scores must hold 32-bit floats.";
    return {};
}

// Why a decoder of the first generation's six inputs cannot be used; empty
// when it can.
std::string firstDecoderViolation(const InferenceSession& session)
{
    const auto& shapes = session.inputShapes();
    const std::string expected = "The segment-anything decoder must take six float inputs: image embedding, point "
                                 "coordinates (1 x N x 2), point labels (1 x N), mask input (256 x 256), has-mask "
                                 "flag (1) and image size (2).";
    // The first generation is identified only by input position, not by name: embedding,
    // coordinates, labels, mask, flag and image size.
    if (shapes.size() != 6)
        return expected;
    const bool fits = staticElementCount(shapes[0]) > 0 && shapes[1].size() == 3 && shapes[1][0] == 1
        && shapes[1][2] == 2 && shapes[2].size() == 2 && shapes[2][0] == 1
        && staticElementCount(shapes[3]) == kMaskInputSize && staticElementCount(shapes[4]) == 1
        && staticElementCount(shapes[5]) == 2;
    if (!fits)
        return expected;
    // Only output 0 is used on this path, as the mask.
    if (session.outputTypes().empty() || session.outputTypes()[0] != TensorElementType::Float)
        return "The segment-anything decoder's first output must hold the mask as 32-bit floats.";
    return {};
}

} // namespace

SamDecoderKind samDecoderKind(const InferenceSession& session, std::string* why)
{
    const auto fail = [why](const std::string& text) {
        if (why)
            *why = text;
        return SamDecoderKind::None;
    };
    // The type check comes first and applies to both generations.
    for (auto type : session.inputTypes()) {
        if (type != TensorElementType::Float)
            return fail("The segment-anything decoder's inputs must all hold 32-bit floats.");
    }
    const auto& names = session.inputNames();
    // A session counts as second generation when it has exactly seven inputs and one of them is
    // high_res_feats_0; any other session is judged by the first generation's rules.
    const bool second = names.size() == secondInputs().size() && indexOf(names, "high_res_feats_0") >= 0;
    const std::string violation = second ? secondDecoderViolation(session) : firstDecoderViolation(session);
    if (!violation.empty())
        return fail(violation);
    return second ? SamDecoderKind::Second : SamDecoderKind::First;
}

std::string samDecoderContractViolation(const InferenceSession& session)
{
    std::string why;
    // An empty text means the session fits one of the two generations.
    return samDecoderKind(session, &why) == SamDecoderKind::None ? why : std::string();
}

void SamDecoder::load(const std::string& modelPath)
{
    // The kind is computed before the session is moved in, so if loadCheckedSession throws, both
    // kind and session keep their previous values.
    InferenceSession loaded = loadCheckedSession(modelPath, samDecoderContractViolation);
    kind = samDecoderKind(loaded);
    session = std::move(loaded);
}

std::size_t SamDecoder::embeddingLength() const
{
    // An unloaded decoder reports 0, so it cannot match any encoder.
    if (!isReady())
        return 0;
    if (kind == SamDecoderKind::Second) {
        std::size_t total = 0;
        // The second generation's embedding is the sum of its fixed-size parts, taken in the order
        // of samSecondEmbeddingParts; decodeSecond slices the embedding in that same order.
        for (const std::string& part : samSecondEmbeddingParts())
            total += staticElementCount(session.inputShapes()[indexOf(session.inputNames(), part)]);
        return total;
    }
    return staticElementCount(session.inputShapes().front());
}

std::vector<Contour> SamDecoder::decode(cv::Size imageSize, const ImageEmbedding& embedding, const SamPrompt& prompt,
    float threshold, cv::Mat* maskMatrix, ModelLimitNotes* notes)
{
    if (!isReady())
        throw InferenceError("No segment-anything decoder is loaded.");
    // The embedding must have exactly the length the decoder takes, because each input is handed
    // over as a raw pointer with that length.
    if (embedding.size() != embeddingLength())
        throw InferenceError("The image embedding (" + std::to_string(embedding.size())
            + " values) does not fit the segment-anything decoder (" + std::to_string(embeddingLength()) + " values).");
    if (imageSize.width <= 0 || imageSize.height <= 0)
        throw InferenceError("There is no image to segment.");

    if (kind == SamDecoderKind::Second)
        return decodeSecond(imageSize, embedding, prompt, threshold, maskMatrix, notes);

    const SamFrame frame = samFrame(imageSize, inputSize);
    // The same scale is applied to both axes of the prompt.
    const SamPointInput points = samPointInput(prompt, frame.scale);
    if (points.labels.empty())
        throw InferenceError("The segmentation prompt has no point and no box.");
    // inputShapes is written to here: dimension 1 of the coordinates and the labels receives this
    // call's point count.
    auto& shapes = session.inputShapes();
    const auto count = static_cast<std::int64_t>(points.labels.size());
    shapes[1][1] = count;
    shapes[2][1] = count;

    const std::vector<float> maskInput(kMaskInputSize, 0.0f);
    const float hasMask = 0.0f;
    // The image-size input receives the frame's height first and its width second.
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
    // The first frame.size.area() floats of the output are read as the mask, so a smaller output
    // is rejected.
    if (!masks.floats() || masks.elementCount() < pixels)
        throw InferenceError("The segment-anything decoder's mask is smaller than the image frame "
            + std::to_string(frame.size.width) + " x " + std::to_string(frame.size.height) + ".");
    // The Mat wraps the output's memory without owning it, which is why the mask is cloned or
    // resized before it is handed to the caller.
    const cv::Mat mask(frame.size, CV_32F, const_cast<float*>(masks.floats()));

    cv::Mat binary;
    // Pixels strictly above threshold become 255 and all others 0; the conversion to 8 bits is
    // what traceOutline takes.
    cv::threshold(mask, binary, threshold, 255.0, cv::THRESH_BINARY);
    binary.convertTo(binary, CV_8U);
    const std::vector<std::vector<cv::Point>> contours = traceOutline(binary, {}, notes);

    if (maskMatrix) {
        // The caller's mask is always the size of the image, resized from the frame when the two
        // differ.
        if (frame.size == imageSize)
            *maskMatrix = mask.clone();
        else
            cv::resize(mask, *maskMatrix, imageSize, 0, 0, cv::INTER_LINEAR);
    }
    // The contours come out relative to the frame, not to the full image.
    return relativeContours(contours, frame.size.width, frame.size.height);
}

std::vector<Contour> SamDecoder::decodeSecond(cv::Size imageSize, const ImageEmbedding& embedding,
    const SamPrompt& prompt, float threshold, cv::Mat* maskMatrix, ModelLimitNotes* notes)
{
    const auto& names = session.inputNames();
    auto& shapes = session.inputShapes();
    // The square frame the encoder stretched the image to.
    const double side = inputSize;
    // Each axis is scaled separately, because the image was stretched to a square of side
    // inputSize: a 1000 x 500 image with side 1024 scales x by 1.024 and y by 2.048.
    const SamPointInput points = samPointInput(prompt, side / imageSize.width, side / imageSize.height);
    if (points.labels.empty())
        throw InferenceError("The segmentation prompt has no point and no box.");
    const auto count = static_cast<std::int64_t>(points.labels.size());
    shapes[indexOf(names, "point_coords")][1] = count;
    shapes[indexOf(names, "point_labels")][1] = count;

    const std::vector<float> maskInput(kMaskInputSize, 0.0f);
    const float hasMask = 0.0f;
    // Inputs are placed by their index in the session's input names, so the order in which they
    // are filled here does not matter.
    std::vector<InputTensor> inputs(names.size());
    std::size_t offset = 0;
    for (const std::string& part : samSecondEmbeddingParts()) {
        const int index = indexOf(names, part);
        const std::size_t length = staticElementCount(shapes[index]);
        // Each embedding part starts where the previous part ended: parts of lengths a and b start
        // at offsets 0 and a.
        inputs[index] = { embedding.data() + offset, length, shapes[index] };
        offset += length;
    }
    const int coordinates = indexOf(names, "point_coords");
    const int labels = indexOf(names, "point_labels");
    const int mask = indexOf(names, "mask_input");
    const int flag = indexOf(names, "has_mask_input");
    inputs[coordinates] = { points.coordinates.data(), points.coordinates.size(), shapes[coordinates] };
    inputs[labels] = { points.labels.data(), points.labels.size(), shapes[labels] };
    inputs[mask] = { maskInput.data(), maskInput.size(), shapes[mask] };
    inputs[flag] = { &hasMask, 1, shapes[flag] };
    const auto outputs = session.run(inputs);

    const OutputTensor& masks = outputs[indexOf(session.outputNames(), "masks")];
    const OutputTensor& scores = outputs[indexOf(session.outputNames(), "iou_predictions")];
    const auto& maskShape = masks.shape();
    // The masks must have the shape 1 x M x rows x cols and exactly one score for each of the M
    // masks, so that the slice of the best mask stays inside the output.
    if (!masks.floats() || !scores.floats() || maskShape.size() != 4 || maskShape[0] != 1 || maskShape[1] < 1
        || maskShape[2] < 1 || maskShape[3] < 1 || scores.elementCount() != static_cast<std::size_t>(maskShape[1])
        || masks.elementCount() != staticElementCount(maskShape))
        throw InferenceError("The segment-anything decoder's masks and scores do not match: masks of "
            + std::to_string(masks.elementCount()) + " values, " + std::to_string(scores.elementCount()) + " scores.");
    // The best-scoring mask; a score that is not a number never wins.
    std::int64_t best = 0;
    for (std::int64_t m = 1; m < maskShape[1]; ++m) {
        if (scores.floats()[m] > scores.floats()[best])
            best = m;
    }
    const int rows = static_cast<int>(maskShape[2]), cols = static_cast<int>(maskShape[3]);
    // Mask number best starts best x rows x cols floats into the output.
    const cv::Mat low(rows, cols, CV_32F, const_cast<float*>(masks.floats()) + best * rows * cols);
    cv::Mat logits;
    // The low-resolution logits are resized straight to the image size, and the resized Mat owns
    // its data.
    cv::resize(low, logits, imageSize, 0, 0, cv::INTER_LINEAR);

    cv::Mat binary;
    cv::threshold(logits, binary, threshold, 255.0, cv::THRESH_BINARY);
    binary.convertTo(binary, CV_8U);
    const std::vector<std::vector<cv::Point>> contours = traceOutline(binary, {}, notes);
    if (maskMatrix)
        *maskMatrix = logits;
    // The contours come out relative to the image, because the mask was resized to it.
    return relativeContours(contours, imageSize.width, imageSize.height);
}
