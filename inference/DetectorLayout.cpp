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

std::string anyPrototypesViolation(const TensorShape& shape, TensorElementType type)
{
    if (type != TensorElementType::Float && type != TensorElementType::Float16)
        return "The detector's mask prototypes must hold 32-bit or half-precision floats.";
    if (shape.size() != 4 || (known(shape[0]) && shape[0] != 1) || !known(shape[1]) || shape[1] <= 0 || shape[2] == 0
        || shape[3] == 0)
        return "The detector's mask prototypes must hold 1 x prototypes x height x width, not " + shapeText(shape)
            + ".";
    return {};
}

std::string outputsText(const std::vector<DetectorOutput>& outputs)
{
    std::string text;
    for (const auto& output : outputs) {
        text += text.empty() ? "" : ", ";
        text += "\"" + output.name + "\" " + shapeText(output.shape);
        if (output.type == TensorElementType::Float16)
            text += " (half precision)";
        else if (output.type == TensorElementType::Other)
            text += " (not floats)";
    }
    return text.empty() ? "no outputs" : text;
}

namespace {

constexpr const char* kDetectionsName = "detections";
constexpr const char* kProtoMasksName = "proto_masks";

std::string acceptedLayouts(std::size_t classes, std::size_t keypoints)
{
    const std::string n = std::to_string(classes);
    const std::string k = std::to_string(keypoints);
    return "The layouts read, for " + n + " classes and " + k
        + " keypoints, are:\n"
          "- candidates along the last axis, without objectness: 1 x (4 + "
        + n + " [+ 3 or 2 x " + k
        + "] [+ mask coefficients]) x candidates, with 1 x coefficients x height x width prototypes for masks;\n"
          "- final detections with the exporter's metadata: 1 x rows x (6 [+ 3 x "
        + k
        + "] [+ mask coefficients]) (corners, score, class);\n"
          "- rows with objectness: 1 x rows x (5 + "
        + n + " [+ 3 x " + k
        + "] [+ mask coefficients]) as the only output or one of 4, with \"proto_masks\" as a fifth for masks;\n"
          "- for one class: \"detections\" rows x (6 + 3 x keypoints), or anchor grids with strides and anchors in "
          "the names.";
}

std::string noLayout(const DetectorLayoutQuery& query)
{
    return "The detector's outputs (" + outputsText(query.outputs) + ") fit none of the layouts it reads. "
        + acceptedLayouts(query.classCount, query.keypointCount);
}

bool isFloatType(TensorElementType type)
{
    return type == TensorElementType::Float || type == TensorElementType::Float16;
}

// The first four-dimensional output after the first: the prototypes of a
// segmentation export.
int prototypeOutputOf(const std::vector<DetectorOutput>& outputs)
{
    for (std::size_t o = 1; o < outputs.size(); ++o) {
        if (outputs[o].shape.size() == 4)
            return static_cast<int>(o);
    }
    return -1;
}

std::string countsText(std::size_t classes, const DetectorLayout& layout)
{
    std::string text = std::to_string(classes) + (classes == 1 ? " class score" : " class scores");
    if (layout.keypointCount > 0)
        text += ", " + std::to_string(layout.keypointCount)
            + (layout.keypointValues == 3 ? " keypoint triples" : " keypoint pairs");
    if (layout.prototypeCount > 0)
        text += ", " + std::to_string(layout.prototypeCount) + " mask coefficients";
    return text;
}

} // namespace

DetectorLayoutChoice chooseDetectorLayout(const DetectorLayoutQuery& query)
{
    DetectorLayoutChoice choice;
    DetectorLayout& layout = choice.layout;
    const auto& outputs = query.outputs;
    const std::size_t n = query.classCount;
    const auto keypoints = static_cast<std::int64_t>(query.keypointCount);
    if (outputs.empty()) {
        choice.violation = noLayout(query);
        return choice;
    }
    const DetectorOutput& first = outputs.front();
    const TensorShape& shape = first.shape;
    DetectorMeta countsOnly;
    countsOnly.Classes.resize(n);
    if (!countsOnly.Classes.empty())
        countsOnly.Classes.front().Keypoints.Names.resize(query.keypointCount);
    const std::string notFloat = "The detector's outputs must hold 32-bit floats.";

    // The layouts the names announce.
    if (n == 1 && first.name == kDetectionsName) {
        layout.decoding = DetectorDecoding::EndToEnd;
        layout.description = "final detections in \"detections\", stretched input";
        choice.violation = first.type != TensorElementType::Float ? notFloat : endToEndRowsViolation(shape, countsOnly);
        return choice;
    }
    if (n == 1 && query.stridesAndAnchors) {
        layout.decoding = DetectorDecoding::AnchorGrid;
        layout.description = "anchor grids (" + std::to_string(outputs.size()) + " outputs), stretched input";
        return choice; // checked against strides and anchors by the detector
    }

    // The exporters' layouts, recognised by their shapes.
    const int prototypeOutput = prototypeOutputOf(outputs);
    const std::int64_t prototypes
        = prototypeOutput >= 0 && known(outputs[prototypeOutput].shape[1]) ? outputs[prototypeOutput].shape[1] : 0;
    const bool threeAxes = shape.size() == 3 && (!known(shape[0]) || shape[0] == 1) && isFloatType(first.type);
    std::vector<int> keypointValues;
    if (keypoints == 0)
        keypointValues = { 3 };
    else if (query.keypointValues != 0)
        keypointValues = { query.keypointValues };
    else
        keypointValues = { 3, 2 };

    if (threeAxes && known(shape[1]) && (!known(shape[2]) || shape[2] > shape[1])) {
        for (int values : keypointValues) {
            for (const std::int64_t coefficients : { prototypes, std::int64_t(0) }) {
                if (shape[1] != 4 + static_cast<std::int64_t>(n) + values * keypoints + coefficients)
                    continue;
                layout.decoding = DetectorDecoding::Transposed;
                layout.keypointCount = keypoints;
                layout.keypointValues = values;
                layout.prototypeCount = coefficients;
                layout.prototypeOutput = coefficients > 0 ? prototypeOutput : -1;
                layout.letterbox = true;
                layout.description = "candidates along the last axis without objectness (" + shapeText(shape)
                    + ": box, " + countsText(n, layout) + "), letterboxed input";
                if (coefficients > 0)
                    choice.violation
                        = anyPrototypesViolation(outputs[prototypeOutput].shape, outputs[prototypeOutput].type);
                return choice;
            }
        }
    }

    // Rows with objectness need at least this many values: a shorter row of
    // a detector without keypoints can only be a row of final detections.
    // Anything else is read as final rows only when the exporter says so.
    const auto standardNeeds = 5 + static_cast<std::int64_t>(n) + 3 * keypoints;
    if (threeAxes && known(shape[2]) && (query.fromExporter || (keypoints == 0 && shape[2] < standardNeeds))) {
        for (int values : keypointValues) {
            for (const std::int64_t coefficients : { prototypes, std::int64_t(0) }) {
                if (shape[2] != 6 + values * keypoints + coefficients || (keypoints > 0 && coefficients > 0))
                    continue;
                layout.decoding = DetectorDecoding::NmsFree;
                layout.keypointCount = keypoints;
                layout.keypointValues = values;
                layout.prototypeCount = coefficients;
                layout.prototypeOutput = coefficients > 0 ? prototypeOutput : -1;
                layout.letterbox = true;
                layout.description = "final detections (" + shapeText(shape) + ": corners, score, class"
                    + (keypoints > 0 ? ", " + std::to_string(keypoints) + " keypoints" : std::string())
                    + (coefficients > 0 ? ", " + std::to_string(coefficients) + " mask coefficients" : std::string())
                    + "), letterboxed input";
                if (coefficients > 0)
                    choice.violation
                        = anyPrototypesViolation(outputs[prototypeOutput].shape, outputs[prototypeOutput].type);
                return choice;
            }
        }
    }

    // The rows with objectness, by output count.
    const std::size_t m = outputs.size();
    const bool withMasks = m > 4 && outputs[4].name == kProtoMasksName;
    if (m != 1 && m != 4 && !withMasks) {
        choice.violation = noLayout(query);
        return choice;
    }
    layout.decoding = withMasks ? DetectorDecoding::StandardWithMasks : DetectorDecoding::Standard;
    if (first.type != TensorElementType::Float) {
        choice.violation = notFloat;
        return choice;
    }
    std::int64_t coefficients = 0;
    if (withMasks) {
        choice.violation = prototypesViolation(outputs[4].shape, outputs[4].type);
        if (!choice.violation.empty())
            return choice;
        coefficients = known(outputs[4].shape[1]) ? outputs[4].shape[1] : 0;
    }
    choice.violation = standardRowsViolation(shape, countsOnly, coefficients);
    if (!choice.violation.empty())
        return choice;
    // Rows longer than they need to be, and more values than rows: the
    // candidates lie along the last axis, in a layout that does not fit the
    // classes and keypoints given. Reading them as rows would give garbage.
    if (known(shape[1]) && known(shape[2]) && shape[2] > shape[1] && shape[2] != standardNeeds + coefficients) {
        choice.violation = noLayout(query);
        return choice;
    }
    layout.keypointCount = keypoints;
    layout.prototypeCount = coefficients;
    layout.prototypeOutput = withMasks ? 4 : -1;
    layout.description = "rows with objectness (" + shapeText(shape) + ": box, objectness, " + countsText(n, layout)
        + "), stretched input";
    return choice;
}
