// The ways of reading a detector's outputs.
#include "inference/Detector.h"

#include "inference/DetectorLayout.h"
#include "inference/InferenceError.h"
#include "inference/InstanceMask.h"
#include "inference/PostProcess.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace {

// Turns a non-empty violation text into an InferenceError. Empty text means the shape fits and
// nothing happens.
void requireFits(const std::string& violation)
{
    if (!violation.empty())
        throw InferenceError(violation);
}

// The floats of an output, converted from half precision when need be; the
// storage keeps converted values alive.
const float* floatValues(const OutputTensor& output, std::vector<float>& storage)
{
    // 32-bit outputs are read in place. Any other type is converted, and a converted length that
    // differs from the element count means the type was neither float nor half.
    if (const float* values = output.floats())
        return values;
    storage = output.toFloats();
    if (storage.size() != output.elementCount())
        throw InferenceError("The detector's outputs must hold 32-bit or half-precision floats.");
    return storage.data();
}

// Whether count values are all finite: a row holding NaN or infinity is
// dropped whole, whatever the decoder.
bool allFinite(const float* values, std::int64_t count)
{
    for (std::int64_t k = 0; k < count; ++k) {
        if (!std::isfinite(values[k]))
            return false;
    }
    return true;
}

// The logistic 1 / (1 + e^-v) written as (tanh(v/2) + 1) / 2: the same
// function without the intermediate e^-v, which overflows to infinity in
// float for v below about -88. The mask path (InstanceMask.cpp) uses the same
// form, so scores and masks are computed alike.
float logistic(float v)
{
    // Worked example: v = 0 gives (0 + 1) / 2 = 0.5. v = -200 gives tanh(-100) = -1, hence exactly
    // 0 with no overflow on the way.
    return (std::tanh(v * 0.5f) + 1.0f) * 0.5f;
}

Annotation candidate(const BoundingBox& box, const std::string& name, float confidence, KeypointSet keypoints)
{
    Annotation annotation;
    annotation.rect = box;
    annotation.classes.insert(ClassEntry { name, confidence, std::move(keypoints) });
    // Candidates start with id -1. The readers borrow id to remember a candidate's row across the
    // collector and reset it before returning.
    annotation.id = -1;
    return annotation;
}

} // namespace

std::vector<Annotation> Detector::decodeStandard(
    const cv::Mat& image, float confidenceThreshold, float keypointThreshold, ModelLimitNotes* notes) const
{
    if (!isReady())
        return {};
    return readStandard(run(image), image.size(), confidenceThreshold, keypointThreshold, notes);
}

// Each row of the 1 x rows x width output holds centre x, centre y, width and height in input
// pixels, objectness at 4, class scores from 5, keypoint triples, and trailing mask coefficients
// when prototypes exist.
std::vector<Annotation> Detector::readStandard(const Run& result, cv::Size imageSize, float confidenceThreshold,
    float keypointThreshold, ModelLimitNotes* notes) const
{
    const auto& names = session.outputNames();
    if (result.outputs.empty())
        return {};
    // The prototypes: the fifth output named "proto_masks", or the second of
    // two (the YOLOv5 segmentation export), as the layout chose.
    const int prototypeIndex = layout.prototypeOutput;
    // Output 0 always holds the rows, so only an index above 0 that exists in this run can name
    // the prototypes.
    const bool withMasks = prototypeIndex > 0 && static_cast<std::size_t>(prototypeIndex) < result.outputs.size();

    std::int64_t prototypeCount = 0;
    if (withMasks) {
        const OutputTensor& prototypes = result.outputs[prototypeIndex];
        // Only a fifth output with the expected name is held to the stricter prototype check. Any
        // other chosen index gets the generic four-dimensional check.
        const bool named = static_cast<std::size_t>(prototypeIndex) < names.size()
            && names[prototypeIndex] == kProtoMasksName && prototypeIndex == 4;
        requireFits(named ? prototypesViolation(prototypes.shape(), prototypes.elementType())
                          : anyPrototypesViolation(prototypes.shape(), prototypes.elementType()));
        // The coefficient count is passed to the row check, so each row's width must include them.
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

    CandidateCollector collector;
    for (std::int64_t i = 0; i < rowCount; ++i) {
        const float* row = data + i * width;
        const float objectness = row[4];
        // The best class's score equals the objectness, and other classes score less. A row whose
        // objectness is already below the collector's floor therefore cannot produce a kept
        // candidate, and is skipped before its values are scanned.
        if (!(objectness > confidenceThreshold) || objectness < collector.floor() || !allFinite(row, width))
            continue;
        float best = 0.0f;
        // best starts at 0, so negative class scores never raise it.
        for (std::size_t k = 0; k < classCount; ++k)
            best = std::max(best, row[5 + k]);
        // A row yields one candidate for each class that passes, so a single box can appear under
        // several class names.
        for (std::size_t k = 0; k < classCount; ++k) {
            // Worked example: objectness 0.9, best class score 0.8 and this class 0.4 give 0.4 /
            // 0.8 × 0.9 = 0.45.
            const float score = row[5 + k] / best * objectness;
            if (!(score >= confidenceThreshold))
                continue;
            const auto& definition = meta.Classes[k];
            KeypointSet keypoints;
            for (std::size_t j = 0; j < definition.Keypoints.Names.size(); ++j) {
                const float* triple = row + keypointBase + 3 * j;
                // Keypoints are stored as x, y, confidence in input pixels. Dividing by the
                // prepared size makes them relative like the box.
                if (triple[2] > keypointThreshold)
                    keypoints.insert(
                        Keypoint { definition.Keypoints.Names[j], triple[2], triple[0] / W, triple[1] / H });
            }
            Annotation found = candidate(
                { row[0] / W, row[1] / H, row[2] / W, row[3] / H }, definition.Name, score, std::move(keypoints));
            // The collector may drop or reorder candidates, so the row index travels in id to find
            // each survivor's mask coefficients.
            found.id = static_cast<int>(i); // the row, for the mask step
            collector.add(std::move(found));
        }
    }
    std::vector<Annotation> candidates = collector.take(notes);

    if (withMasks) {
        // Suppress first, so that masks are made only for the survivors.
        candidates = suppressOverlaps(std::move(candidates), confidenceThreshold);
        const OutputTensor& prototypeOutput = result.outputs[prototypeIndex];
        const int maskRows = static_cast<int>(prototypeOutput.shape()[2]);
        const int maskCols = static_cast<int>(prototypeOutput.shape()[3]);
        const std::vector<float> prototypeValues = prototypeOutput.toFloats();
        // The matrix wraps prototypeValues without copying. The vector lives until the loop below
        // ends.
        const cv::Mat prototypes(
            static_cast<int>(prototypeCount), maskRows * maskCols, CV_32F, const_cast<float*>(prototypeValues.data()));
        for (auto& found : candidates) {
            // A candidate's mask coefficients are the last prototypeCount values of its row.
            const float* row = data + static_cast<std::int64_t>(found.id) * width;
            const cv::Mat coefficients(
                1, static_cast<int>(prototypeCount), CV_32F, const_cast<float*>(row + width - prototypeCount));
            found.contours
                = instanceMaskContours(coefficients, prototypes, { maskCols, maskRows }, found.rect, imageSize, notes);
        }
    }
    // ids are reset so that callers see the -1 that detect() promises.
    for (auto& found : candidates)
        found.id = -1;
    return candidates;
}

std::vector<Annotation> Detector::decodeEndToEnd(
    const cv::Mat& image, float confidenceThreshold, float keypointThreshold, ModelLimitNotes* notes) const
{
    if (!isReady() || meta.Classes.empty())
        return {};
    return readEndToEnd(run(image), confidenceThreshold, keypointThreshold, notes);
}

std::vector<Annotation> Detector::readEndToEnd(
    const Run& result, float confidenceThreshold, float keypointThreshold, ModelLimitNotes* notes) const
{
    // Every row is read as the first class, so the layout carries no class number. A meta without
    // classes gives nothing.
    if (result.outputs.empty() || meta.Classes.empty())
        return {};
    const OutputTensor& rows = result.outputs[0];
    requireFits(endToEndRowsViolation(rows.shape(), meta));
    std::vector<float> storage;
    const float* data = floatValues(rows, storage);

    // This output has two dimensions: rows x width, not the batch-first three of the other
    // layouts.
    const auto rowCount = rows.shape()[0];
    const auto width = rows.shape()[1];
    // The input size the model saw: the model's own, or the image's for a dynamic input.
    const auto W = static_cast<float>(result.prepared.width);
    const auto H = static_cast<float>(result.prepared.height);
    const ClassDefinition& definition = meta.Classes.front();

    CandidateCollector found;
    for (std::int64_t i = 0; i < rowCount; ++i) {
        const float* row = data + i * width;
        const float score = row[4];
        if (!(score >= confidenceThreshold) || !allFinite(row, width))
            continue;
        const float x1 = row[0] / W, y1 = row[1] / H, x2 = row[2] / W, y2 = row[3] / H;
        KeypointSet keypoints;
        // Keypoint triples start at value 6. Worked example: e = 9 is keypoint (9 - 6) / 3 = 1,
        // with confidence at value 11.
        for (std::int64_t e = 6; e < width; e += 3) {
            if (row[e + 2] >= keypointThreshold)
                keypoints.insert(Keypoint { definition.Keypoints.Names[static_cast<std::size_t>((e - 6) / 3)],
                    row[e + 2], row[e] / W, row[e + 1] / H });
        }
        // Corners become centre and size. Worked example: x1 0.2 and x2 0.6 give centre 0.4 and
        // width 0.4.
        found.add(candidate(
            { (x2 + x1) * 0.5f, (y2 + y1) * 0.5f, x2 - x1, y2 - y1 }, definition.Name, score, std::move(keypoints)));
    }
    return found.take(notes);
}

std::vector<Annotation> Detector::decodeAnchorGrid(
    const cv::Mat& image, float confidenceThreshold, float keypointThreshold, ModelLimitNotes* notes) const
{
    if (!isReady() || meta.Classes.empty())
        return {};
    return readAnchorGrid(run(image), confidenceThreshold, keypointThreshold, notes);
}

namespace {

// Where a grid cell lies and which anchor it answers for.
struct GridCell {
    float fx = 0.0f, fy = 0.0f; // column and row
    float stride = 0.0f;
    float anchorWidth = 0.0f, anchorHeight = 0.0f;
    float inputWidth = 0.0f, inputHeight = 0.0f; // the input size the model saw
};

// The box and keypoints of one grid cell whose objectness passed.
Annotation anchorCellAnnotation(const float* cell, const GridCell& where, const ClassDefinition& definition,
    float objectness, float keypointThreshold)
{
    // Worked example for the box: with stride 8, input width 640 and cell[0] = 0, the logistic
    // gives 0.5, so the centre of column 3 is (1 - 0.5 + 3) × 8 / 640 = 0.04375. A raw size of 0
    // gives (2 × 0.5)² = 1, so the box takes the anchor's own width.
    const float W = where.inputWidth, H = where.inputHeight;
    const float bw = 2.0f * logistic(cell[2]);
    const float bh = 2.0f * logistic(cell[3]);
    const BoundingBox box { (2.0f * logistic(cell[0]) - 0.5f + where.fx) * where.stride / W,
        (2.0f * logistic(cell[1]) - 0.5f + where.fy) * where.stride / H, bw * bw * where.anchorWidth / W,
        bh * bh * where.anchorHeight / H };
    KeypointSet keypoints;
    for (std::size_t j = 0; j < definition.Keypoints.Names.size(); ++j) {
        // Keypoint values begin after the box, objectness and one class score. Only their
        // confidence passes through the logistic; x and y are scaled raw.
        const float* triple = cell + 6 + 3 * j;
        const float confidence = logistic(triple[2]);
        if (!(confidence > keypointThreshold))
            continue;
        const float x = (2.0f * triple[0] - 0.5f + where.fx) * where.stride / W;
        const float y = (2.0f * triple[1] - 0.5f + where.fy) * where.stride / H;
        // A keypoint that falls outside the image after decoding is dropped, while the box is
        // kept.
        if (x >= 0.0f && x <= 1.0f && y >= 0.0f && y <= 1.0f)
            keypoints.insert(Keypoint { definition.Keypoints.Names[j], confidence, x, y });
    }
    return candidate(box, definition.Name, objectness, std::move(keypoints));
}

} // namespace

std::vector<Annotation> Detector::readAnchorGrid(
    const Run& result, float confidenceThreshold, float keypointThreshold, ModelLimitNotes* notes) const
{
    if (meta.Classes.empty())
        return {};
    // This is checked here as well as at load, because each output needs its own stride and anchor
    // list.
    if (result.outputs.size() != strides.size() || result.outputs.size() != anchors.size())
        throw InferenceError("The detector's strides and anchors do not match its outputs.");
    const ClassDefinition& definition = meta.Classes.front();

    CandidateCollector found;
    for (std::size_t h = 0; h < result.outputs.size(); ++h) {
        const OutputTensor& grid = result.outputs[h];
        requireFits(anchorGridViolation(grid.shape(), anchors[h], meta));
        std::vector<float> storage;
        // Cells are contiguous: anchors x rows x columns x cellSize. The pointer walks them in
        // that order.
        const float* cell = floatValues(grid, storage);
        const auto& shape = grid.shape();
        const auto cellSize = shape[4];
        GridCell where;
        where.stride = strides[h];
        where.inputWidth = static_cast<float>(result.prepared.width);
        where.inputHeight = static_cast<float>(result.prepared.height);
        for (std::int64_t a = 0; a < shape[1]; ++a) {
            where.anchorWidth = anchors[h][2 * a];
            where.anchorHeight = anchors[h][2 * a + 1];
            for (std::int64_t gy = 0; gy < shape[2]; ++gy) {
                // The pointer advances in the loop's increment, so a continue for a rejected cell
                // still moves on to the next cell.
                for (std::int64_t gx = 0; gx < shape[3]; ++gx, cell += cellSize) {
                    const float objectness = logistic(cell[4]);
                    // Objectness is tested first; the whole cell is scanned for non-finite values
                    // only when it passes.
                    if (!(objectness > confidenceThreshold) || !allFinite(cell, cellSize))
                        continue;
                    where.fx = static_cast<float>(gx);
                    where.fy = static_cast<float>(gy);
                    found.add(anchorCellAnnotation(cell, where, definition, objectness, keypointThreshold));
                }
            }
        }
    }
    return found.take(notes);
}

namespace {

std::string shapeWords(const std::vector<std::int64_t>& shape)
{
    std::string text;
    for (auto dim : shape)
        text += (text.empty() ? "" : " x ") + std::to_string(dim);
    return text;
}

// Prototypes of the exporters' segmentation layouts cover the whole input
// frame; the image covers only its content. Cutting the prototypes to the
// content makes the mask grid cover the image, so that the masks are read as
// for a stretched input.
struct ContentPrototypes {
    cv::Mat planes; // prototypes x (rows * cols), 32-bit floats
    cv::Size size; // rows and cols of one cut plane
};

ContentPrototypes contentPrototypes(const OutputTensor& output, const InputFrame& frame)
{
    requireFits(anyPrototypesViolation(output.shape(), output.elementType()));
    const auto& shape = output.shape();
    const int count = static_cast<int>(shape[1]);
    const int rows = static_cast<int>(shape[2]);
    const int cols = static_cast<int>(shape[3]);
    std::vector<float> values = output.toFloats();
    if (values.size() != static_cast<std::size_t>(count) * rows * cols)
        throw InferenceError("The detector's mask prototypes hold " + std::to_string(values.size())
            + " values instead of " + shapeWords(shape) + ".");
    // Worked example: input 640 x 640 with 160 x 160 prototypes gives sy = 0.25. Content rows 80
    // to 560 become prototype rows 20 to 140.
    const double sx = static_cast<double>(cols) / frame.input.width;
    const double sy = static_cast<double>(rows) / frame.input.height;
    const int x0 = std::clamp(static_cast<int>(std::lround(frame.content.x * sx)), 0, cols - 1);
    const int y0 = std::clamp(static_cast<int>(std::lround(frame.content.y * sy)), 0, rows - 1);
    // The lower clamps keep at least one column and row in the cut, even for content that rounds
    // to nothing.
    const int x1
        = std::clamp(static_cast<int>(std::lround((frame.content.x + frame.content.width) * sx)), x0 + 1, cols);
    const int y1
        = std::clamp(static_cast<int>(std::lround((frame.content.y + frame.content.height) * sy)), y0 + 1, rows);
    const cv::Rect cut(x0, y0, x1 - x0, y1 - y0);

    ContentPrototypes result { cv::Mat(count, cut.area(), CV_32F), cut.size() };
    for (int p = 0; p < count; ++p) {
        const cv::Mat plane(rows, cols, CV_32F, values.data() + static_cast<std::size_t>(p) * rows * cols);
        // Each plane's cut is copied into row p of planes, so each row holds one prototype,
        // flattened, as instanceMaskContours takes them.
        plane(cut).copyTo(cv::Mat(cut.height, cut.width, CV_32F, result.planes.ptr<float>(p)));
    }
    return result;
}

// Per-class suppression before masks are made, so that masks are made only
// for the survivors; the exporters' own default overlap.
constexpr float kMaskSuppressionOverlap = 0.7f;

std::vector<Annotation> suppressPerClass(std::vector<Annotation> candidates)
{
    std::map<std::string, std::vector<Annotation>> byClass;
    for (Annotation& candidate : candidates)
        byClass[candidate.classes.front().name].push_back(std::move(candidate));
    std::vector<Annotation> survivors;
    for (auto& [name, members] : byClass) {
        for (Annotation& survivor : suppressOverlaps(std::move(members), kMaskSuppressionOverlap))
            survivors.push_back(std::move(survivor));
    }
    return survivors;
}

} // namespace

namespace {

// The best class of every candidate of a transposed output, one class plane
// at a time (a class of -1: no finite score above minus infinity).
struct BestClasses {
    std::vector<float> score;
    std::vector<int> classId;
};

BestClasses bestClasses(const float* data, std::int64_t classCount, std::int64_t count)
{
    // Scores start at minus infinity and classes at -1. A candidate whose every score is NaN or
    // minus infinity keeps class -1.
    BestClasses best { std::vector<float>(static_cast<std::size_t>(count), -std::numeric_limits<float>::infinity()),
        std::vector<int>(static_cast<std::size_t>(count), -1) };
    for (std::int64_t k = 0; k < classCount; ++k) {
        // Values are stored value-major: value v of candidate i lies at v × count + i, so class
        // k's scores form one contiguous plane.
        const float* scores = data + (4 + k) * count;
        for (std::int64_t i = 0; i < count; ++i) {
            // The strict comparison keeps the lower class index on a tie.
            if (scores[i] > best.score[i]) {
                best.score[i] = scores[i];
                best.classId[i] = static_cast<int>(k);
            }
        }
    }
    return best;
}

// The keypoints of one candidate of the exporters' layouts, starting at
// keypointBase among its values.
KeypointSet exporterKeypoints(const float* column, std::int64_t keypointBase, const DetectorLayout& layout,
    const ClassDefinition& definition, float score, float keypointThreshold, const InputFrame& frame)
{
    KeypointSet keypoints;
    // Only keypoints that both the layout and the class name are read. Extra values are ignored,
    // and so are extra names.
    const auto named = std::min<std::int64_t>(layout.keypointCount, definition.Keypoints.Names.size());
    for (std::int64_t j = 0; j < named; ++j) {
        const float* point = column + keypointBase + layout.keypointValues * j;
        // Pairs carry no score of their own: they are as sure as the box.
        const float confidence = layout.keypointValues == 3 ? point[2] : score;
        // Triples below the keypoint threshold are dropped. Pairs are always kept, at the box's
        // score.
        if (layout.keypointValues == 3 && !(confidence > keypointThreshold))
            continue;
        // relativeX and relativeY map input pixels through the frame, undoing letterbox padding
        // and scale.
        keypoints.insert(Keypoint {
            definition.Keypoints.Names[j], confidence, relativeX(frame, point[0]), relativeY(frame, point[1]) });
    }
    return keypoints;
}

} // namespace

std::vector<Annotation> Detector::readTransposed(const Run& result, cv::Size imageSize, float confidenceThreshold,
    float keypointThreshold, ModelLimitNotes* notes) const
{
    if (result.outputs.empty())
        return {};
    const OutputTensor& output = result.outputs[0];
    const auto& shape = output.shape();
    const auto classCount = static_cast<std::int64_t>(meta.Classes.size());
    // Worked example: 80 classes, no keypoints and 32 prototypes need 4 + 80 + 0 + 32 = 116
    // values, matching an output of 1 x 116 x 8400.
    const std::int64_t keypointBase = 4 + classCount;
    const std::int64_t coefficientBase = keypointBase + layout.keypointValues * layout.keypointCount;
    const std::int64_t values = coefficientBase + layout.prototypeCount;
    if (shape.size() != 3 || shape[0] != 1 || shape[1] != values || shape[2] < 0
        || output.elementCount() != static_cast<std::size_t>(values * shape[2]))
        throw InferenceError("The detector's output holds " + shapeWords(shape) + " values instead of 1 x "
            + std::to_string(values) + " x candidates.");
    std::vector<float> storage;
    const float* data = floatValues(output, storage);
    const std::int64_t count = shape[2];
    const auto at = [data, count](std::int64_t value, std::int64_t i) { return data[value * count + i]; };
    const BestClasses best = bestClasses(data, classCount, count);

    const InputFrame& frame = result.frame;
    CandidateCollector collector;
    // A candidate's values are strided by count, so they are gathered into one contiguous column
    // for the finiteness test and the keypoint reader.
    std::vector<float> column(static_cast<std::size_t>(values));
    for (std::int64_t i = 0; i < count; ++i) {
        const float score = best.score[i];
        // The cheap score tests come before the column is gathered, so most candidates cost no
        // copy.
        if (best.classId[i] < 0 || !(score >= confidenceThreshold) || score < collector.floor())
            continue;
        for (std::int64_t v = 0; v < values; ++v)
            column[v] = at(v, i);
        if (!allFinite(column.data(), values))
            continue;
        const ClassDefinition& definition = meta.Classes[best.classId[i]];
        KeypointSet keypoints
            = exporterKeypoints(column.data(), keypointBase, layout, definition, score, keypointThreshold, frame);
        Annotation found = candidate({ relativeX(frame, column[0]), relativeY(frame, column[1]),
                                         relativeWidth(frame, column[2]), relativeHeight(frame, column[3]) },
            definition.Name, score, std::move(keypoints));
        found.id = static_cast<int>(i); // the candidate, for the mask step
        collector.add(std::move(found));
    }
    std::vector<Annotation> candidates = collector.take(notes);

    if (layout.prototypeCount > 0 && layout.prototypeOutput >= 0
        && static_cast<std::size_t>(layout.prototypeOutput) < result.outputs.size()) {
        // Suppression here uses the fixed per-class overlap, so masks are made only for boxes that
        // remain.
        candidates = suppressPerClass(std::move(candidates));
        const ContentPrototypes prototypes = contentPrototypes(result.outputs[layout.prototypeOutput], frame);
        if (prototypes.planes.rows != layout.prototypeCount)
            throw InferenceError("The detector has " + std::to_string(prototypes.planes.rows) + " mask prototypes for "
                + std::to_string(layout.prototypeCount) + " coefficients.");
        // One coefficient buffer is refilled for each survivor straight from the strided data,
        // using the id saved above.
        cv::Mat coefficients(1, static_cast<int>(layout.prototypeCount), CV_32F);
        for (auto& found : candidates) {
            for (std::int64_t p = 0; p < layout.prototypeCount; ++p)
                coefficients.at<float>(0, static_cast<int>(p)) = at(coefficientBase + p, found.id);
            found.contours
                = instanceMaskContours(coefficients, prototypes.planes, prototypes.size, found.rect, imageSize, notes);
        }
    }
    for (auto& found : candidates)
        found.id = -1;
    return candidates;
}

std::vector<Annotation> Detector::readNmsFree(const Run& result, cv::Size imageSize, float confidenceThreshold,
    float keypointThreshold, ModelLimitNotes* notes) const
{
    if (result.outputs.empty())
        return {};
    const OutputTensor& output = result.outputs[0];
    const auto& shape = output.shape();
    // Worked example: 32 prototypes and no keypoints make rows of 6 + 0 + 32 = 38 values: corners,
    // score, class number, coefficients.
    const std::int64_t values = 6 + layout.keypointValues * layout.keypointCount + layout.prototypeCount;
    if (shape.size() != 3 || shape[0] != 1 || shape[2] != values || shape[1] < 0
        || output.elementCount() != static_cast<std::size_t>(values * shape[1]))
        throw InferenceError("The detector's output holds " + shapeWords(shape) + " values instead of 1 x rows x "
            + std::to_string(values) + ".");
    std::vector<float> storage;
    const float* data = floatValues(output, storage);
    const InputFrame& frame = result.frame;
    const auto classCount = static_cast<float>(meta.Classes.size());

    CandidateCollector collector;
    for (std::int64_t i = 0; i < shape[1]; ++i) {
        const float* row = data + i * values;
        const float score = row[4];
        if (!(score >= confidenceThreshold) || !allFinite(row, values))
            continue;
        // A class number that is no class of the detector makes the row unreadable.
        if (row[5] < 0.0f || row[5] >= classCount || row[5] != std::floor(row[5]))
            continue;
        const ClassDefinition& definition = meta.Classes[static_cast<std::size_t>(row[5])];
        KeypointSet keypoints = exporterKeypoints(row, 6, layout, definition, score, keypointThreshold, frame);
        const float x1 = relativeX(frame, row[0]), y1 = relativeY(frame, row[1]);
        const float x2 = relativeX(frame, row[2]), y2 = relativeY(frame, row[3]);
        Annotation found = candidate(
            { (x1 + x2) * 0.5f, (y1 + y2) * 0.5f, x2 - x1, y2 - y1 }, definition.Name, score, std::move(keypoints));
        found.id = static_cast<int>(i);
        collector.add(std::move(found));
    }
    std::vector<Annotation> candidates = collector.take(notes);

    if (layout.prototypeCount > 0 && layout.prototypeOutput >= 0
        && static_cast<std::size_t>(layout.prototypeOutput) < result.outputs.size()) {
        const ContentPrototypes prototypes = contentPrototypes(result.outputs[layout.prototypeOutput], frame);
        if (prototypes.planes.rows != layout.prototypeCount)
            throw InferenceError("The detector has " + std::to_string(prototypes.planes.rows) + " mask prototypes for "
                + std::to_string(layout.prototypeCount) + " coefficients.");
        for (auto& found : candidates) {
            BoundingBox box = found.rect;
            // The mask is cut out within the box clamped to the image, not the raw box.
            box = clampedToImage(box);
            const float* row = data + static_cast<std::int64_t>(found.id) * values;
            // As in readStandard, the coefficients are the row's last prototypeCount values.
            const cv::Mat coefficients(1, static_cast<int>(layout.prototypeCount), CV_32F,
                const_cast<float*>(row + values - layout.prototypeCount));
            found.contours
                = instanceMaskContours(coefficients, prototypes.planes, prototypes.size, box, imageSize, notes);
        }
    }
    for (auto& found : candidates)
        found.id = -1;
    return candidates;
}

namespace {

// The values of an output of rows: 1 x rows x values.
struct RowBlock {
    const float* data = nullptr;
    std::int64_t rows = 0;
    std::int64_t values = 0;
};

RowBlock rowBlock(const OutputTensor& output, std::int64_t values, std::vector<float>& storage)
{
    const auto& shape = output.shape();
    // The output must be 1 x rows x values exactly, with its element count matching. Otherwise the
    // message shows the shape that was found.
    if (shape.size() != 3 || shape[0] != 1 || shape[2] != values || shape[1] < 0
        || output.elementCount() != static_cast<std::size_t>(values * shape[1]))
        throw InferenceError("The detector's output holds " + shapeWords(shape) + " values instead of 1 x rows x "
            + std::to_string(values) + ".");
    return { floatValues(output, storage), shape[1], values };
}

} // namespace

std::vector<Annotation> Detector::readRtDetr(const Run& result, float confidenceThreshold, ModelLimitNotes* notes) const
{
    if (result.outputs.empty() || meta.Classes.empty())
        return {};
    const auto classCount = static_cast<std::int64_t>(meta.Classes.size());
    std::vector<float> storage;
    // RT-DETR rows hold no keypoints or coefficients: four box values, then one score per class.
    const RowBlock block = rowBlock(result.outputs[0], 4 + classCount, storage);
    // Centre and size are fractions of the input, which the stretched image fills.
    const InputFrame& frame = result.frame;
    const auto inputWidth = static_cast<float>(frame.input.width);
    const auto inputHeight = static_cast<float>(frame.input.height);

    CandidateCollector collector;
    for (std::int64_t i = 0; i < block.rows; ++i) {
        const float* row = block.data + i * block.values;
        if (!allFinite(row, block.values))
            continue;
        std::int64_t best = 0;
        // The best class is the highest score, with the lower index kept on a tie. Only that
        // class's score is tested against the threshold.
        for (std::int64_t k = 1; k < classCount; ++k) {
            if (row[4 + k] > row[4 + best])
                best = k;
        }
        const float score = row[4 + best];
        if (!(score >= confidenceThreshold) || score < collector.floor())
            continue;
        // Fractions of the input are scaled to input pixels first, so the same frame mapping as
        // the other readers applies.
        collector.add(
            candidate({ relativeX(frame, row[0] * inputWidth), relativeY(frame, row[1] * inputHeight),
                          relativeWidth(frame, row[2] * inputWidth), relativeHeight(frame, row[3] * inputHeight) },
                meta.Classes[static_cast<std::size_t>(best)].Name, score, {}));
    }
    return collector.take(notes);
}

Detector::RowKind Detector::tellFinalRowsFromRtDetr(const Run& result, std::size_t classCount)
{
    if (result.outputs.empty())
        return RowKind::FinalRows;
    const auto classes = static_cast<std::int64_t>(classCount);
    std::vector<float> storage;
    // Rows are read with 4 + classCount values each, the RT-DETR width. rowBlock throws when the
    // output has another width.
    const RowBlock block = rowBlock(result.outputs[0], 4 + classes, storage);
    bool allFinal = true;
    bool allRtDetr = true;
    for (std::int64_t i = 0; i < block.rows; ++i) {
        const float* row = block.data + i * block.values;
        // Rows with non-finite values, and rows of zeros, are left out of both tallies, so they
        // cannot decide the kind.
        if (!allFinite(row, block.values)
            || std::all_of(row, row + block.values, [](float value) { return value == 0.0f; }))
            continue;
        const float classValue = row[5];
        const bool final = row[2] > row[0] && row[3] > row[1] && classValue >= 0.0f
            && classValue < static_cast<float>(classes) && classValue == std::floor(classValue);
        // An RT-DETR row needs non-negative size and every class score within 0 to 1.
        bool rtDetr = row[2] >= 0.0f && row[3] >= 0.0f;
        for (std::int64_t k = 0; k < classes; ++k)
            rtDetr = rtDetr && row[4 + k] >= 0.0f && row[4 + k] <= 1.0f;
        allFinal = allFinal && final;
        allRtDetr = allRtDetr && rtDetr;
    }
    // FinalRows is tested first, so rows that fit both readings, or no informative rows at all,
    // count as final rows.
    if (allFinal)
        return RowKind::FinalRows;
    return allRtDetr ? RowKind::RtDetrRows : RowKind::Neither;
}
