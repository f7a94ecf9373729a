#include "inference/DetectorLayout.h"

#include <algorithm>
#include <optional>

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

std::string acceptedLayouts(std::size_t classes, std::size_t keypoints)
{
    const std::string n = std::to_string(classes);
    const std::string k = std::to_string(keypoints);
    return "The layouts read, for " + n + " classes and " + k
        + " keypoints, are:\n"
          "- RT-DETR with the exporter's metadata: 1 x queries x (4 + "
        + n
        + ") (normalised centre and size, class scores);\n"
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
          "the names.\n"
          "Oriented-box models are not read.";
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

namespace {

const char* const kNotFloat = "The detector's outputs must hold 32-bit floats or half-precision floats.";

// What every layout rule looks at, worked out once from the query.
struct LayoutFacts {
    const DetectorLayoutQuery& query;
    const DetectorOutput& first;
    std::size_t classes = 0;
    std::int64_t keypoints = 0;
    int prototypeOutput = -1;
    std::int64_t prototypes = 0; // coefficients the prototype output asks for
    bool threeAxes = false; // 1 x a x b floats (or half floats)
    std::vector<int> keypointValues; // the values per keypoint worth trying
    DetectorMeta countsOnly; // the class and keypoint counts as the row checks want them

    explicit LayoutFacts(const DetectorLayoutQuery& q)
        : query(q)
        , first(q.outputs.front())
        , classes(q.classCount)
        , keypoints(static_cast<std::int64_t>(q.keypointCount))
        , prototypeOutput(prototypeOutputOf(q.outputs))
    {
        const TensorShape& shape = first.shape;
        if (prototypeOutput >= 0 && known(q.outputs[prototypeOutput].shape[1]))
            prototypes = q.outputs[prototypeOutput].shape[1];
        threeAxes = shape.size() == 3 && (!known(shape[0]) || shape[0] == 1) && isFloatType(first.type);
        if (keypoints == 0)
            keypointValues = { 3 };
        else if (q.keypointValues != 0)
            keypointValues = { q.keypointValues };
        else
            keypointValues = { 3, 2 };
        countsOnly.Classes.resize(classes);
        if (!countsOnly.Classes.empty())
            countsOnly.Classes.front().Keypoints.Names.resize(q.keypointCount);
    }

    // Rows with objectness need at least this many values.
    std::int64_t standardNeeds() const { return 5 + static_cast<std::int64_t>(classes) + 3 * keypoints; }

    // Fills in the keypoint and mask parts of an exporter's layout; a layout
    // with mask coefficients has its prototypes checked.
    DetectorLayoutChoice exporterLayout(DetectorDecoding decoding, int values, std::int64_t coefficients) const
    {
        DetectorLayoutChoice choice;
        DetectorLayout& layout = choice.layout;
        layout.decoding = decoding;
        layout.keypointCount = keypoints;
        layout.keypointValues = values;
        layout.prototypeCount = coefficients;
        layout.prototypeOutput = coefficients > 0 ? prototypeOutput : -1;
        layout.letterbox = true;
        if (coefficients > 0)
            choice.violation
                = anyPrototypesViolation(query.outputs[prototypeOutput].shape, query.outputs[prototypeOutput].type);
        return choice;
    }
};

// The layouts announced by the names of one-class detectors.
std::optional<DetectorLayoutChoice> namedLayout(const LayoutFacts& facts)
{
    if (facts.classes != 1)
        return std::nullopt;
    DetectorLayoutChoice choice;
    if (facts.first.name == kDetectionsName) {
        choice.layout.decoding = DetectorDecoding::EndToEnd;
        choice.layout.description = "final detections in \"detections\", stretched input";
        choice.violation
            = !isFloatType(facts.first.type) ? kNotFloat : endToEndRowsViolation(facts.first.shape, facts.countsOnly);
        return choice;
    }
    if (facts.query.stridesAndAnchors) {
        choice.layout.decoding = DetectorDecoding::AnchorGrid;
        choice.layout.description
            = "anchor grids (" + std::to_string(facts.query.outputs.size()) + " outputs), stretched input";
        return choice; // checked against strides and anchors by the detector
    }
    return std::nullopt;
}

// Candidates along the last axis without objectness: 1 x (4 + C (+ K values)
// (+ coefficients)) x candidates.
std::optional<DetectorLayoutChoice> transposedLayout(const LayoutFacts& facts)
{
    const TensorShape& shape = facts.first.shape;
    if (!facts.threeAxes || !known(shape[1]) || (known(shape[2]) && shape[2] <= shape[1]))
        return std::nullopt;
    for (int values : facts.keypointValues) {
        for (const std::int64_t coefficients : { facts.prototypes, std::int64_t(0) }) {
            if (shape[1] != 4 + static_cast<std::int64_t>(facts.classes) + values * facts.keypoints + coefficients)
                continue;
            DetectorLayoutChoice choice = facts.exporterLayout(DetectorDecoding::Transposed, values, coefficients);
            choice.layout.description = "candidates along the last axis without objectness (" + shapeText(shape)
                + ": box, " + countsText(facts.classes, choice.layout) + "), letterboxed input";
            return choice;
        }
    }
    return std::nullopt;
}

// Final detections of an export without suppression: 1 x rows x (6 (+ K
// values) (+ coefficients)). A shorter row of a detector without keypoints
// can only be such a row; anything else is read so only when the exporter
// says so.
std::optional<DetectorLayoutChoice> nmsFreeLayout(const LayoutFacts& facts)
{
    const TensorShape& shape = facts.first.shape;
    if (!facts.threeAxes || !known(shape[2]))
        return std::nullopt;
    if (!facts.query.fromExporter && (facts.keypoints > 0 || shape[2] >= facts.standardNeeds()))
        return std::nullopt;
    for (int values : facts.keypointValues) {
        for (const std::int64_t coefficients : { facts.prototypes, std::int64_t(0) }) {
            if (shape[2] != 6 + values * facts.keypoints + coefficients || (facts.keypoints > 0 && coefficients > 0))
                continue;
            DetectorLayoutChoice choice = facts.exporterLayout(DetectorDecoding::NmsFree, values, coefficients);
            const std::string keypointPart
                = facts.keypoints > 0 ? ", " + std::to_string(facts.keypoints) + " keypoints" : std::string();
            const std::string maskPart
                = coefficients > 0 ? ", " + std::to_string(coefficients) + " mask coefficients" : std::string();
            std::string& description = choice.layout.description;
            description = "final detections (" + shapeText(shape) + ": corners, score, class";
            description += keypointPart;
            description += maskPart;
            description += "), letterboxed input";
            return choice;
        }
    }
    return std::nullopt;
}

// RT-DETR rows: 1 x queries x (4 + C), normalised centre and size, then the
// class scores. Read so when the exporter's metadata names the model, or says
// "detect" for a shape no other export of that task has. With two classes the
// shape is that of final rows (1 x 300 x 6): the metadata decides when it
// names the family or says "end2end", otherwise the values of each run do.
std::optional<DetectorLayoutChoice> rtDetrLayout(const LayoutFacts& facts)
{
    const TensorShape& shape = facts.first.shape;
    const DetectorLayoutQuery& query = facts.query;
    if (!facts.threeAxes || !known(shape[2]) || facts.keypoints > 0 || query.outputs.size() != 1 || facts.classes == 0
        || shape[2] != 4 + static_cast<std::int64_t>(facts.classes))
        return std::nullopt;
    DetectorLayoutChoice choice;
    DetectorLayout& layout = choice.layout;
    const bool detectTask = query.task.empty() || query.task == "detect";
    const bool namedRtDetr = query.described == DescribedModel::RtDetr && detectTask;
    if (!namedRtDetr && facts.classes == 2) {
        if (query.described == DescribedModel::Yolo || query.endToEnd == true || !detectTask)
            return std::nullopt; // final rows
        layout.decoding = DetectorDecoding::FinalRowsOrRtDetr;
    } else if (namedRtDetr || (query.fromExporter && detectTask && query.endToEnd != true)) {
        layout.decoding = DetectorDecoding::RtDetr;
    } else {
        return std::nullopt;
    }
    if (layout.decoding == DetectorDecoding::RtDetr) {
        layout.description = "RT-DETR rows (" + shapeText(shape) + ": normalised centre and size, "
            + countsText(facts.classes, layout) + "), stretched input";
    } else {
        // Read as final rows first (letterboxed), as RT-DETR rows (stretched)
        // when the values say so.
        layout.letterbox = true;
        layout.description
            = "final rows or RT-DETR rows (" + shapeText(shape) + "), told apart by their values at each run";
    }
    return choice;
}

// Rows with objectness, as the only output or one of four, with
// "proto_masks" as a fifth for masks.
DetectorLayoutChoice standardLayout(const LayoutFacts& facts)
{
    DetectorLayoutChoice choice;
    DetectorLayout& layout = choice.layout;
    const auto& outputs = facts.query.outputs;
    const TensorShape& shape = facts.first.shape;
    const std::size_t m = outputs.size();
    const bool namedPrototypes = m > 4 && outputs[4].name == kProtoMasksName;
    // The YOLOv5 segmentation export: the rows and the prototypes, each under
    // any name.
    const bool secondPrototypes = m == 2 && outputs[1].shape.size() == 4;
    const bool withMasks = namedPrototypes || secondPrototypes;
    const int prototypeOutput = namedPrototypes ? 4 : 1;
    if (m != 1 && m != 4 && !withMasks) {
        choice.violation = noLayout(facts.query);
        return choice;
    }
    layout.decoding = withMasks ? DetectorDecoding::StandardWithMasks : DetectorDecoding::Standard;
    if (!isFloatType(facts.first.type)) {
        choice.violation = kNotFloat;
        return choice;
    }
    std::int64_t coefficients = 0;
    if (withMasks) {
        const DetectorOutput& prototypes = outputs[prototypeOutput];
        choice.violation = namedPrototypes ? prototypesViolation(prototypes.shape, prototypes.type)
                                           : anyPrototypesViolation(prototypes.shape, prototypes.type);
        if (!choice.violation.empty())
            return choice;
        coefficients = known(prototypes.shape[1]) ? prototypes.shape[1] : 0;
    }
    choice.violation = standardRowsViolation(shape, facts.countsOnly, coefficients);
    if (!choice.violation.empty())
        return choice;
    // Rows longer than they need to be, and more values than rows: the
    // candidates lie along the last axis, in a layout that does not fit the
    // classes and keypoints given. Reading them as rows would give garbage.
    if (known(shape[1]) && known(shape[2]) && shape[2] > shape[1] && shape[2] != facts.standardNeeds() + coefficients) {
        choice.violation = noLayout(facts.query);
        return choice;
    }
    layout.keypointCount = facts.keypoints;
    layout.prototypeCount = coefficients;
    layout.prototypeOutput = withMasks ? prototypeOutput : -1;
    layout.description = "rows with objectness (" + shapeText(shape) + ": box, objectness, "
        + countsText(facts.classes, layout) + "), stretched input";
    return choice;
}

} // namespace

namespace {

// A model whose exporter names a task that is not detection: refused, since
// no layout of ours reads what that task writes.
std::optional<std::string> taskRefusal(const DetectorLayoutQuery& query)
{
    const std::string& task = query.task;
    if (task.empty() || task == "detect" || task == "segment" || task == "pose")
        return std::nullopt;
    if (task == "obb")
        return "The model is an oriented-box detector (task \"obb\", outputs " + outputsText(query.outputs)
            + "): oriented boxes are not read, because annotations here are upright boxes and cannot hold the "
              "rotation. Use a model exported for upright boxes (task \"detect\").";
    return "The model's exporter says its task is \"" + task + "\" (outputs " + outputsText(query.outputs)
        + "); only detectors are read: tasks \"detect\", \"segment\" and \"pose\".";
}

// Whether the exporter's task writes the chosen layout: detection gives
// boxes alone, segmentation mask coefficients, pose keypoints, and none of
// them rows with objectness or the one-class named layouts.
bool taskWrites(const std::string& task, const DetectorLayout& layout)
{
    const bool masks = layout.prototypeCount > 0;
    const bool keypoints = layout.keypointCount > 0;
    switch (layout.decoding) {
    case DetectorDecoding::Transposed:
    case DetectorDecoding::NmsFree:
        if (task == "detect")
            return !masks && !keypoints;
        if (task == "segment")
            return masks && !keypoints;
        return task == "pose" && keypoints && !masks;
    case DetectorDecoding::RtDetr:
    case DetectorDecoding::FinalRowsOrRtDetr:
        return task == "detect";
    default:
        return false;
    }
}

} // namespace

bool rowsAreFinal(DetectorDecoding decoding)
{
    return decoding == DetectorDecoding::NmsFree || decoding == DetectorDecoding::RtDetr
        || decoding == DetectorDecoding::FinalRowsOrRtDetr || decoding == DetectorDecoding::EndToEnd;
}

DetectorLayoutChoice chooseDetectorLayout(const DetectorLayoutQuery& query)
{
    DetectorLayoutChoice choice;
    if (query.outputs.empty()) {
        choice.violation = noLayout(query);
        return choice;
    }
    if (auto refusal = taskRefusal(query)) {
        choice.violation = *std::move(refusal);
        return choice;
    }
    const LayoutFacts facts(query);
    // The names announce their layouts; the exporters' layouts are recognised
    // by their shapes; everything else must be rows with objectness.
    bool chosen = false;
    for (auto rule : { namedLayout, transposedLayout, rtDetrLayout, nmsFreeLayout }) {
        if (auto ruled = rule(facts)) {
            choice = *std::move(ruled);
            chosen = true;
            break;
        }
    }
    if (!chosen)
        choice = standardLayout(facts);
    // A model that names its exporter's task must have a layout of that task:
    // anything else is a misreading of its outputs.
    if (choice.violation.empty() && !query.task.empty() && !taskWrites(query.task, choice.layout)) {
        choice.layout = {};
        choice.violation = "The model's exporter says its task is \"" + query.task + "\", but its outputs ("
            + outputsText(query.outputs) + ") are not what that task writes for " + std::to_string(query.classCount)
            + " classes and " + std::to_string(query.keypointCount) + " keypoints. "
            + acceptedLayouts(query.classCount, query.keypointCount);
    }
    return choice;
}
