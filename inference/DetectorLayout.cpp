#include "inference/DetectorLayout.h"

#include <algorithm>

namespace {

bool known(std::int64_t dim)
{
    return dim >= 0;
}

std::string shapeText(const TensorShape& shape)
{
    std::string text;
    for (auto dim : shape)
        text += (text.empty() ? "" : " x ") + (dim < 0 ? std::string("?") : std::to_string(dim));
    return text.empty() ? "a scalar" : text;
}

} // namespace

std::size_t mostKeypointNames(const DetectorMeta& meta)
{
    std::size_t most = 0;
    for (const auto& definition : meta.Classes)
        most = std::max(most, definition.Keypoints.Names.size());
    return most;
}

std::string standardRowsViolation(const TensorShape& shape, const DetectorMeta& meta, std::int64_t prototypeCount)
{
    if (shape.size() != 3 || (known(shape[0]) && shape[0] != 1))
        return "The detector's first output must hold 1 x rows x values, not " + shapeText(shape) + ".";
    const auto keypoints = static_cast<std::int64_t>(mostKeypointNames(meta));
    const auto needed = 5 + static_cast<std::int64_t>(meta.Classes.size()) + 3 * keypoints + prototypeCount;
    if (known(shape[2]) && shape[2] < needed) {
        std::string what = std::to_string(meta.Classes.size()) + " class scores";
        if (keypoints > 0)
            what += ", " + std::to_string(keypoints) + " keypoints";
        if (prototypeCount > 0)
            what += ", " + std::to_string(prototypeCount) + " mask coefficients";
        return "The detector's rows hold " + std::to_string(shape[2]) + " values, but the box, objectness, " + what
            + " need " + std::to_string(needed) + ".";
    }
    return {};
}

std::string prototypesViolation(const TensorShape& shape, TensorElementType type)
{
    if (type != TensorElementType::Float16)
        return "The detector's \"proto_masks\" output must hold half-precision floats.";
    if (shape.size() != 4 || (known(shape[0]) && shape[0] != 1) || shape[1] == 0 || shape[2] == 0 || shape[3] == 0)
        return "The detector's \"proto_masks\" output must hold 1 x prototypes x height x width, not "
            + shapeText(shape) + ".";
    return {};
}

std::string endToEndRowsViolation(const TensorShape& shape, const DetectorMeta& meta)
{
    if (shape.size() != 2)
        return "The detector's \"detections\" output must hold rows x values, not " + shapeText(shape) + ".";
    const auto values = shape[1];
    if (!known(values))
        return {};
    if (values < 6 || (values - 6) % 3 != 0)
        return "The detector's \"detections\" rows hold " + std::to_string(values)
            + " values; they need 6 (corners, score, class) followed by whole keypoint triples.";
    const auto triples = static_cast<std::size_t>((values - 6) / 3);
    const std::size_t names = meta.Classes.empty() ? 0 : meta.Classes.front().Keypoints.Names.size();
    if (triples > names)
        return "The detector reports " + std::to_string(triples) + " keypoints, but the meta file names "
            + std::to_string(names) + ".";
    return {};
}

std::string anchorGridViolation(
    const TensorShape& shape, const std::vector<float>& anchorList, const DetectorMeta& meta)
{
    if (shape.size() != 5 || (known(shape[0]) && shape[0] != 1))
        return "The detector's grid outputs must hold 1 x anchors x rows x columns x values, not " + shapeText(shape)
            + ".";
    if (known(shape[1]) && static_cast<std::int64_t>(anchorList.size()) != 2 * shape[1])
        return "A grid output with " + std::to_string(shape[1]) + " anchors names " + std::to_string(anchorList.size())
            + " anchor values instead of " + std::to_string(2 * shape[1]) + ".";
    const std::size_t names = meta.Classes.empty() ? 0 : meta.Classes.front().Keypoints.Names.size();
    const auto needed = 6 + 3 * static_cast<std::int64_t>(names);
    if (known(shape[4]) && shape[4] < needed)
        return "The detector's grid cells hold " + std::to_string(shape[4]) + " values, but the box, objectness, "
            + "class score and " + std::to_string(names) + " keypoints need " + std::to_string(needed) + ".";
    return {};
}
