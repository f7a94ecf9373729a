/*
 * Loads a detector from a meta file or from a bare model file, and checks that its input and
 * outputs fit a decoder. Both loaders fill a fresh Detector, then call finishLoad(), which
 * validates the input shape and declared size, reads strides, anchors and export metadata, and
 * lets detectorContractViolation choose and store the layout. At run time the image is drawn into
 * an input frame (letterboxed or stretched), turned into a blob, converted to half precision when
 * the model's input wants it, and run. detect() then hands the Run to the reader that the stored
 * layout names.
 */
#include "inference/Detector.h"

#include "annotation/MetaFile.h"
#include "inference/DetectorLayout.h"
#include "inference/InferenceError.h"
#include "inference/InputBlob.h"
#include "inference/NamedValues.h"

#include <nlohmann/json.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>

void Detector::loadFromMeta(const std::string& metaPath)
{
    // Everything is loaded into a local Detector and moved into *this only after the last step
    // succeeds, so any throw leaves the current detector untouched.
    Detector loaded;
    try {
        // Both the meta file's open error and the JSON library's parse errors are rethrown as
        // InferenceError, so callers catch a single type.
        loaded.meta = readMetaFile(QString::fromUtf8(metaPath.c_str()));
    } catch (const MetaFileOpenError& e) {
        throw InferenceError(e.what());
    } catch (const nlohmann::json::exception& e) {
        throw InferenceError(e.what());
    }
    loaded.session.loadModel(modelFilePath(metaPath, loaded.meta), 99);
    // finishLoad reads the session's shapes and names, so it must follow loadModel.
    loaded.finishLoad();
    *this = std::move(loaded);
}

void Detector::loadFromModel(const std::string& modelPath)
{
    Detector loaded;
    loaded.session.loadModel(modelPath, 99);
    // The metadata is read before finishLoad here because the class names, or their absence,
    // decide the made-up meta below.
    loaded.exported = readExportMetadata(loaded.session.metadata());

    // Without names the class count follows from the candidates' values:
    // what the box, keypoints and mask coefficients leave.
    std::size_t classCount = 0;
    // Worked example: the first output is 1 x 56 x 8400, with 17 keypoints of 3 values each and no
    // mask output. That gives 56 - 4 - 51 - 0 = 1 class.
    if (!loaded.exported.names) {
        const auto& shapes = loaded.session.outputShapes();
        std::int64_t coefficients = 0;
        // Output 0 holds the candidates. The first later output with four dimensions and a
        // positive second dimension gives the count of mask coefficients per candidate.
        for (std::size_t o = 1; o < shapes.size(); ++o) {
            if (shapes[o].size() == 4 && shapes[o][1] > 0) {
                coefficients = shapes[o][1];
                break;
            }
        }
        const auto& first = shapes.front();
        const std::int64_t keypointValues
            = static_cast<std::int64_t>(loaded.exported.keypointCount) * loaded.exported.keypointValues;
        // Only the transposed form (values per candidate in dimension 1, more candidates than
        // values in dimension 2) is used to infer the count. Anything else leaves classCount at 0.
        if (first.size() == 3 && first[1] > 0 && first[2] > first[1]) {
            const std::int64_t rest = first[1] - 4 - keypointValues - coefficients;
            // A value count that leaves nothing, or less than nothing, for class scores gives no
            // classes, and the error below follows.
            if (rest > 0)
                classCount = static_cast<std::size_t>(rest);
        }
        if (classCount == 0)
            throw InferenceError("The model names no classes in its metadata, and its outputs (" + outputsText([&] {
                std::vector<DetectorOutput> outputs;
                for (std::size_t o = 0; o < shapes.size(); ++o)
                    outputs.push_back({ loaded.session.outputNames()[o], shapes[o], loaded.session.outputTypes()[o] });
                return outputs;
            }()) + ") do not tell how many there are. Describe it with a meta file.");
    }
    // u8path and u8string keep a UTF-8 file name intact on platforms whose native path encoding
    // differs.
    const std::string fileName = std::filesystem::u8path(modelPath).filename().u8string();
    loaded.meta = metaFromExport(loaded.exported, classCount, fileName);
    loaded.finishLoad();
    *this = std::move(loaded);
}

DetectorMeta metaFromExport(const ExportMetadata& exported, std::size_t classCount, const std::string& modelFileName)
{
    // Worked example: with no names in the metadata and classCount 3, the classes become "0", "1"
    // and "2". When names are present, classCount is ignored.
    DetectorMeta meta;
    meta.ModelRelPath = modelFileName;
    std::vector<std::string> names;
    if (exported.names) {
        names = *exported.names;
    } else {
        for (std::size_t k = 0; k < classCount; ++k)
            names.push_back(std::to_string(k));
    }
    KeypointSchema keypoints;
    // Every class receives the same keypoint schema. Only a count equal to the person list's size
    // brings a skeleton; generic "kp" names get no connections.
    if (exported.keypointCount == static_cast<int>(personKeypointNames().size())) {
        keypoints.Names = personKeypointNames();
        keypoints.Connections = personSkeleton();
    } else {
        for (int j = 0; j < exported.keypointCount; ++j)
            keypoints.Names.push_back("kp" + std::to_string(j));
    }
    for (auto& name : names)
        meta.Classes.push_back({ std::move(name), keypoints });
    return meta;
}

void Detector::finishLoad()
{
    const auto& inputShapes = session.inputShapes();
    // The checks run in order: input count, then rank, then size. A later check may index input[2]
    // and input[3] only because the rank has already been tested.
    if (inputShapes.size() != 1)
        throw InferenceError("The detector must have one input, not " + std::to_string(inputShapes.size()) + ".");
    const auto& input = inputShapes.front();
    if (input.size() != 4)
        throw InferenceError("The detector's input must have four dimensions (batch, channels, height, width).");
    // -1 is accepted as a dynamic side. Zero and any other negative value are rejected.
    if (input[2] == 0 || input[3] == 0 || input[2] < -1 || input[3] < -1)
        throw InferenceError("The detector's input has no size.");
    // A dynamic side stays -1 here. inputFrame and stretchedInputFrame test for values of at most
    // 0 and fall back to another size.
    inputWidth = static_cast<int>(input[3]);
    inputHeight = static_cast<int>(input[2]);
    strides = stridesFromInputNames(session.inputNames());
    anchors = anchorsFromOutputNames(session.outputNames());
    // For loadFromMeta this is the only place the export metadata is read. loadFromModel reads it
    // again here from the same session.
    exported = readExportMetadata(session.metadata());
    // The input is prepared at the declared size (or the metadata's, for a
    // dynamic one): a model must not make the program allocate gigabytes.
    for (const auto& [width, height] : { std::pair<std::int64_t, std::int64_t> { input[3], input[2] },
             std::pair<std::int64_t, std::int64_t> { exported.imageWidth, exported.imageHeight } }) {
        // Each side is tested alone first, so that the product cannot overflow.
        if (width > kMaxDetectorInputPixels || height > kMaxDetectorInputPixels
            || (width > 0 && height > 0 && width * height > kMaxDetectorInputPixels))
            throw InferenceError("The detector declares an input of " + std::to_string(width) + " x "
                + std::to_string(height) + " pixels; at most 4096 x 4096 (16.8 megapixels) is supported.");
    }

    // This runs last because the contract check reads meta, strides, anchors and exported, which
    // are all set above.
    const std::string violation = detectorContractViolation(*this);
    if (!violation.empty())
        throw InferenceError(violation);
}

DetectorDecoding Detector::decoding() const
{
    return layout.decoding;
}

std::string detectorContractViolation(Detector& detector)
{
    // Builds the query that chooseDetectorLayout decides on: outputs with names, shapes and types,
    // the class and keypoint counts, and what the export metadata says.
    const auto& shapes = detector.session.outputShapes();
    const auto& types = detector.session.outputTypes();
    DetectorLayoutQuery query;
    for (std::size_t o = 0; o < shapes.size(); ++o)
        query.outputs.push_back({ detector.session.outputNames()[o], shapes[o], types[o] });
    query.classCount = detector.meta.Classes.size();
    query.keypointCount = mostKeypointNames(detector.meta);
    query.keypointValues = detector.exported.keypointValues;
    query.stridesAndAnchors = !detector.strides.empty() && !detector.anchors.empty();
    query.fromExporter = !detector.exported.task.empty();
    query.task = detector.exported.task;
    query.described = describedModel(detector.exported.description);
    query.endToEnd = detector.exported.endToEnd;
    DetectorLayoutChoice choice = chooseDetectorLayout(query);
    // The layout is stored even when a violation follows. Callers treat a non-empty return as a
    // failed load.
    detector.layout = choice.layout;
    if (!choice.violation.empty())
        return choice.violation;

    // The anchor-grid layout needs exactly one stride and one anchor list per output, with float
    // or half outputs. Each grid's shape is checked against its anchors and the meta.
    if (detector.layout.decoding == DetectorDecoding::AnchorGrid) {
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
    }
    return {};
}

InputFrame Detector::inputFrame(cv::Size imageSize) const
{
    if (layout.letterbox) {
        cv::Size input(inputWidth, inputHeight);
        if (inputWidth <= 0 || inputHeight <= 0) {
            input = exported.imageWidth > 0 ? cv::Size(exported.imageWidth, exported.imageHeight) : cv::Size(640, 640);
        }
        return letterboxFrame(imageSize, input);
    }
    return stretchedInputFrame(imageSize);
}

cv::Mat Detector::prepareImage(const cv::Mat& image) const
{
    // This check comes before inputFrame, so an empty or non-BGR image fails with this message
    // rather than in the drawing step.
    if (image.empty() || image.type() != CV_8UC3)
        throw InferenceError("The detector needs an 8-bit colour image.");
    return drawIntoFrame(image, inputFrame(image.size()));
}

Detector::Run Detector::runInFrame(const cv::Mat& image, const InputFrame& frame) const
{
    if (image.empty() || image.type() != CV_8UC3)
        throw InferenceError("The detector needs an 8-bit colour image.");
    const cv::Mat prepared = drawIntoFrame(image, frame);

    const cv::Mat blob = makeInputBlob(prepared, detectorBlobParameters());
    // The tensor points into blob, which lives until session.run returns. Its shape is 1 x 3 x
    // height x width of the prepared image.
    InputTensor input { blob.ptr<float>(), blob.total(), { 1, 3, prepared.rows, prepared.cols } };
    // A model exported with half precision takes half-precision input.
    cv::Mat halves;
    // halves is declared outside this block so that its buffer outlives the run. The float header
    // wraps blob's data without copying it.
    if (!session.inputTypes().empty() && session.inputTypes().front() == TensorElementType::Float16) {
        const cv::Mat floats(1, static_cast<int>(blob.total()), CV_32F, const_cast<float*>(blob.ptr<float>()));
        floats.convertTo(halves, CV_16F);
        input.halves = halves.ptr<std::uint16_t>();
    }
    // The Run keeps the prepared size and the frame, so readers can map input pixels back to
    // image-relative coordinates.
    return Run { prepared.size(), session.run({ input }), frame };
}

Detector::Run Detector::run(const cv::Mat& image) const
{
    if (image.empty() || image.type() != CV_8UC3)
        throw InferenceError("The detector needs an 8-bit colour image.");
    // The frame is derived from the image's own size. runInFrame repeats the image check for
    // callers that supply their own frame.
    return runInFrame(image, inputFrame(image.size()));
}

InputFrame Detector::stretchedInputFrame(cv::Size imageSize) const
{
    // A dynamic input is stretched to the image's own size, so the image is effectively not
    // resized.
    if (inputWidth <= 0 || inputHeight <= 0)
        return stretchFrame(imageSize);
    return stretchFrame({ inputWidth, inputHeight });
}

std::vector<Annotation> Detector::detect(
    const cv::Mat& image, float confidenceThreshold, float keypointThreshold, ModelLimitNotes* notes) const
{
    if (!isReady())
        return {};
    // Each layout maps to one reader. Standard and StandardWithMasks share readStandard, which
    // finds the prototypes itself.
    switch (decoding()) {
    case DetectorDecoding::EndToEnd:
        return decodeEndToEnd(image, confidenceThreshold, keypointThreshold, notes);
    case DetectorDecoding::AnchorGrid:
        return decodeAnchorGrid(image, confidenceThreshold, keypointThreshold, notes);
    case DetectorDecoding::Standard:
    case DetectorDecoding::StandardWithMasks:
        return decodeStandard(image, confidenceThreshold, keypointThreshold, notes);
    case DetectorDecoding::Transposed:
        return readTransposed(run(image), image.size(), confidenceThreshold, keypointThreshold, notes);
    case DetectorDecoding::NmsFree:
        return readNmsFree(run(image), image.size(), confidenceThreshold, keypointThreshold, notes);
    case DetectorDecoding::RtDetr:
        return readRtDetr(run(image), confidenceThreshold, notes);
    case DetectorDecoding::FinalRowsOrRtDetr: {
        // Read as final rows first; rows that say they are RT-DETR's are read
        // again from the stretched image that such a model expects.
        Run letterboxed = run(image);
        switch (tellFinalRowsFromRtDetr(letterboxed, meta.Classes.size())) {
        case RowKind::FinalRows:
            return readNmsFree(letterboxed, image.size(), confidenceThreshold, keypointThreshold, notes);
        case RowKind::RtDetrRows:
            return readRtDetr(runInFrame(image, stretchedInputFrame(image.size())), confidenceThreshold, notes);
        case RowKind::Neither:
            break;
        }
        // Rows that fit neither reading are reported with the first output's name, shape and
        // element type.
        throw InferenceError("The detector's rows ("
            + outputsText({ { session.outputNames().front(), letterboxed.outputs.front().shape(),
                letterboxed.outputs.front().elementType() } })
            + ") read neither as final detections (corners in order, a whole class number below "
            + std::to_string(meta.Classes.size())
            + ") nor as RT-DETR rows (normalised centre and size, class scores between 0 and 1).");
    }
    case DetectorDecoding::None:
        break;
    }
    // DetectorDecoding::None yields no candidates rather than an error.
    return {};
}
