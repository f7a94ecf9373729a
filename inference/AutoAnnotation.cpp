#include "inference/AutoAnnotation.h"

#include "annotation/Outlines.h"
#include "inference/InferenceError.h"
#include "inference/PostProcess.h"

#include <utility>

float thresholdFromPercent(int percent)
{
    return static_cast<float>(percent) / 100.0f;
}

bool ensureImageEmbedding(SamEncoder& encoder, const cv::Mat& image, ImageEmbedding& embedding)
{
    if (!embedding.empty() && embedding.size() == encoder.embeddingLength())
        return false;
    embedding = encoder.encode(image);
    return true;
}

AnnotationList autoAnnotate(const cv::Mat& image, const AutoAnnotationSettings& settings, const Detector& detector,
    SamEncoder& encoder, SamDecoder& decoder, ImageEmbedding& embedding, AutoAnnotationRuns* runs)
{
    AutoAnnotationRuns counted;
    if (!runs)
        runs = &counted;
    if (!settings.detect || !detector.isReady() || image.empty())
        return {};

    // The models read the image and never write to it (they scale it into
    // buffers of their own), so it is not copied: at 8000 x 6000 a copy
    // would be another 144 MB.
    const cv::Mat& copy = image;
    ++runs->detector;
    std::vector<Annotation> candidates
        = detector.detect(copy, settings.confidenceThreshold, settings.keypointThreshold, &runs->limits);
    // Rows a model suppressed itself are not suppressed again: a second pass
    // at another overlap would remove objects the model kept on purpose.
    AnnotationList found = rowsAreFinal(detector.decoding())
        ? finalDetections(std::move(candidates))
        : postprocessDetections(std::move(candidates), settings.iouThreshold);
    if (!settings.segment || found.empty())
        return found;
    if (!encoder.isReady() || !decoder.isReady())
        throw InferenceError("Segmenting the detections needs the segment-anything encoder and decoder, and they "
                             "are not loaded. Load them, or turn segmentation off.");

    if (ensureImageEmbedding(encoder, copy, embedding))
        ++runs->encoder;
    AnnotationList segmented;
    for (const Annotation& detected : found) {
        Annotation result = detected;
        // The decoder fills the mask; a fresh matrix keeps it from writing
        // into a buffer that another copy shares.
        result.mask = cv::Mat();
        const SamPrompt prompt { {}, {}, { cv::Rect2f(toPixelRect(detected.rect, copy.cols, copy.rows)) } };
        result.contours = decoder.decode(
            copy.size(), embedding, prompt, 0.5f, settings.keepMasks ? &result.mask : nullptr, &runs->limits);
        ++runs->decoder;
        result.mask = compactObjectMask(result.mask);
        // An empty outline has no box; the detector's box stays then.
        const BoundingBox fitted = contoursBoundingBox(result.contours);
        if (fitted != BoundingBox {})
            result.rect = fitted;
        segmented.insert(std::move(result));
    }
    return segmented;
}
