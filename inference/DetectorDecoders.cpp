// The three ways of reading a detector's outputs.
#include "inference/Detector.h"

#include "inference/DetectorLayout.h"
#include "inference/InferenceError.h"
#include "inference/InstanceMask.h"
#include "inference/PostProcess.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kProtoMasks = "proto_masks";

void requireFits(const std::string& violation)
{
    if (!violation.empty())
        throw InferenceError(violation);
}

// The floats of an output, converted from half precision when need be; the
// storage keeps converted values alive.
const float* floatValues(const OutputTensor& output, std::vector<float>& storage)
{
    if (const float* values = output.floats())
        return values;
    storage = output.toFloats();
    if (storage.size() != output.elementCount())
        throw InferenceError("The detector's outputs must hold 32-bit or half-precision floats.");
    return storage.data();
}

float logistic(float v)
{
    return (std::tanh(v * 0.5f) + 1.0f) * 0.5f;
}

Annotation candidate(const BoundingBox& box, const std::string& name, float confidence, KeypointSet keypoints)
{
    Annotation annotation;
    annotation.rect = box;
    annotation.classes.insert(ClassEntry { name, confidence, std::move(keypoints) });
    annotation.id = -1;
    return annotation;
}

} // namespace

std::vector<Annotation> Detector::decodeStandard(
    const cv::Mat& image, float confidenceThreshold, float keypointThreshold) const
{
    if (!isReady())
        return {};
    return readStandard(run(image), image.size(), confidenceThreshold, keypointThreshold);
}

std::vector<Annotation> Detector::readStandard(
    const Run& result, cv::Size imageSize, float confidenceThreshold, float keypointThreshold) const
{
    const auto& names = session.outputNames();
    if (result.outputs.empty())
        return {};
    const bool withMasks = names.size() > 4 && names[4] == kProtoMasks && result.outputs.size() > 4;

    std::int64_t prototypeCount = 0;
    if (withMasks) {
        const OutputTensor& prototypes = result.outputs[4];
        requireFits(prototypesViolation(prototypes.shape(), prototypes.elementType()));
        prototypeCount = prototypes.shape()[1];
    }
    const OutputTensor& rows = result.outputs[0];
    requireFits(standardRowsViolation(rows.shape(), meta, prototypeCount));
    std::vector<float> storage;
    const float* data = floatValues(rows, storage);

    const auto rowCount = rows.shape()[1];
    const auto width = rows.shape()[2];
    const auto W = static_cast<float>(result.prepared.width);
    const auto H = static_cast<float>(result.prepared.height);
    const std::size_t classCount = meta.Classes.size();
    // Keypoint triples follow the class scores: element 6 for a one-class model.
    const std::size_t keypointBase = 5 + classCount;

    std::vector<Annotation> candidates;
    for (std::int64_t i = 0; i < rowCount; ++i) {
        const float* row = data + i * width;
        const float objectness = row[4];
        if (!(objectness > confidenceThreshold))
            continue;
        float best = 0.0f;
        for (std::size_t k = 0; k < classCount; ++k)
            best = std::max(best, row[5 + k]);
        for (std::size_t k = 0; k < classCount; ++k) {
            const float score = row[5 + k] / best * objectness;
            if (!(score >= confidenceThreshold))
                continue;
            const auto& definition = meta.Classes[k];
            KeypointSet keypoints;
            for (std::size_t j = 0; j < definition.Keypoints.Names.size(); ++j) {
                const float* triple = row + keypointBase + 3 * j;
                if (triple[2] > keypointThreshold)
                    keypoints.insert(
                        Keypoint { definition.Keypoints.Names[j], triple[2], triple[0] / W, triple[1] / H });
            }
            Annotation found = candidate(
                { row[0] / W, row[1] / H, row[2] / W, row[3] / H }, definition.Name, score, std::move(keypoints));
            found.id = static_cast<int>(i); // the row, for the mask step
            candidates.push_back(std::move(found));
        }
    }

    if (withMasks) {
        // Suppress first, so that masks are made only for the survivors.
        candidates = suppressOverlaps(std::move(candidates), confidenceThreshold);
        const OutputTensor& prototypeOutput = result.outputs[4];
        const int maskRows = static_cast<int>(prototypeOutput.shape()[2]);
        const int maskCols = static_cast<int>(prototypeOutput.shape()[3]);
        const std::vector<float> prototypeValues = prototypeOutput.toFloats();
        const cv::Mat prototypes(
            static_cast<int>(prototypeCount), maskRows * maskCols, CV_32F, const_cast<float*>(prototypeValues.data()));
        for (auto& found : candidates) {
            const float* row = data + static_cast<std::int64_t>(found.id) * width;
            const cv::Mat coefficients(
                1, static_cast<int>(prototypeCount), CV_32F, const_cast<float*>(row + width - prototypeCount));
            found.contours
                = instanceMaskContours(coefficients, prototypes, { maskCols, maskRows }, found.rect, imageSize);
        }
    }
    for (auto& found : candidates)
        found.id = -1;
    return candidates;
}

std::vector<Annotation> Detector::decodeEndToEnd(
    const cv::Mat& image, float confidenceThreshold, float keypointThreshold) const
{
    if (!isReady() || meta.Classes.empty())
        return {};
    return readEndToEnd(run(image), confidenceThreshold, keypointThreshold);
}

std::vector<Annotation> Detector::readEndToEnd(
    const Run& result, float confidenceThreshold, float keypointThreshold) const
{
    if (result.outputs.empty() || meta.Classes.empty())
        return {};
    const OutputTensor& rows = result.outputs[0];
    requireFits(endToEndRowsViolation(rows.shape(), meta));
    std::vector<float> storage;
    const float* data = floatValues(rows, storage);

    const auto rowCount = rows.shape()[0];
    const auto width = rows.shape()[1];
    // The input size the model saw: the model's own, or the image's for a dynamic input.
    const auto W = static_cast<float>(result.prepared.width);
    const auto H = static_cast<float>(result.prepared.height);
    const ClassDefinition& definition = meta.Classes.front();

    std::vector<Annotation> found;
    for (std::int64_t i = 0; i < rowCount; ++i) {
        const float* row = data + i * width;
        const float score = row[4];
        if (!(score >= confidenceThreshold))
            continue;
        const float x1 = row[0] / W, y1 = row[1] / H, x2 = row[2] / W, y2 = row[3] / H;
        KeypointSet keypoints;
        for (std::int64_t e = 6; e < width; e += 3) {
            if (row[e + 2] >= keypointThreshold)
                keypoints.insert(Keypoint { definition.Keypoints.Names[static_cast<std::size_t>((e - 6) / 3)],
                    row[e + 2], row[e] / W, row[e + 1] / H });
        }
        found.push_back(candidate(
            { (x2 + x1) * 0.5f, (y2 + y1) * 0.5f, x2 - x1, y2 - y1 }, definition.Name, score, std::move(keypoints)));
    }
    return found;
}

std::vector<Annotation> Detector::decodeAnchorGrid(
    const cv::Mat& image, float confidenceThreshold, float keypointThreshold) const
{
    if (!isReady() || meta.Classes.empty())
        return {};
    return readAnchorGrid(run(image), confidenceThreshold, keypointThreshold);
}

std::vector<Annotation> Detector::readAnchorGrid(
    const Run& result, float confidenceThreshold, float keypointThreshold) const
{
    if (meta.Classes.empty())
        return {};
    if (result.outputs.size() != strides.size() || result.outputs.size() != anchors.size())
        throw InferenceError("The detector's strides and anchors do not match its outputs.");
    const auto W = static_cast<float>(result.prepared.width);
    const auto H = static_cast<float>(result.prepared.height);
    const ClassDefinition& definition = meta.Classes.front();
    const std::size_t keypointCount = definition.Keypoints.Names.size();

    std::vector<Annotation> found;
    for (std::size_t h = 0; h < result.outputs.size(); ++h) {
        const OutputTensor& grid = result.outputs[h];
        requireFits(anchorGridViolation(grid.shape(), anchors[h], meta));
        std::vector<float> storage;
        const float* cell = floatValues(grid, storage);
        const float stride = strides[h];
        const auto& anchorList = anchors[h];
        const auto& shape = grid.shape();
        const auto cellSize = shape[4];

        for (std::int64_t a = 0; a < shape[1]; ++a) {
            const float anchorWidth = anchorList[2 * a];
            const float anchorHeight = anchorList[2 * a + 1];
            for (std::int64_t gy = 0; gy < shape[2]; ++gy) {
                for (std::int64_t gx = 0; gx < shape[3]; ++gx, cell += cellSize) {
                    const float objectness = logistic(cell[4]);
                    if (!(objectness > confidenceThreshold))
                        continue;
                    const auto fx = static_cast<float>(gx), fy = static_cast<float>(gy);
                    const float bw = 2.0f * logistic(cell[2]);
                    const float bh = 2.0f * logistic(cell[3]);
                    const BoundingBox box { (2.0f * logistic(cell[0]) - 0.5f + fx) * stride / W,
                        (2.0f * logistic(cell[1]) - 0.5f + fy) * stride / H, bw * bw * anchorWidth / W,
                        bh * bh * anchorHeight / H };
                    KeypointSet keypoints;
                    for (std::size_t j = 0; j < keypointCount; ++j) {
                        const float* triple = cell + 6 + 3 * j;
                        const float confidence = logistic(triple[2]);
                        if (!(confidence > keypointThreshold))
                            continue;
                        const float x = (2.0f * triple[0] - 0.5f + fx) * stride / W;
                        const float y = (2.0f * triple[1] - 0.5f + fy) * stride / H;
                        if (x >= 0.0f && x <= 1.0f && y >= 0.0f && y <= 1.0f)
                            keypoints.insert(Keypoint { definition.Keypoints.Names[j], confidence, x, y });
                    }
                    found.push_back(candidate(box, definition.Name, objectness, std::move(keypoints)));
                }
            }
        }
    }
    return found;
}
