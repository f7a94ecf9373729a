#pragma once

#include "annotation/Annotation.h"
#include "annotation/ImageEmbedding.h"
#include "editor/FileVersion.h"
#include "inference/AutoAnnotation.h"

#include <QDateTime>
#include <QString>

#include <opencv2/core/mat.hpp>

#include <cstdint>

// Model work done ahead for the image the user is expected to open next (the
// next one in the direction of travel): its auto-annotation and its
// embedding. It is used when that image opens only if it was made from the
// same inputs as the work the opening would start, so using it gives exactly
// what running the work then would give.

// What the work ahead depends on.
struct PreparedInputs {
    QString imagePath;
    // The auto-annotation's settings (compared only when it ran).
    AutoAnnotationSettings settings;
    // Changes whenever a model is loaded: results of other models do not count.
    std::uint64_t models = 0;
    // The image's embedding cache file as it was read.
    FileVersion embeddingFile;
};

// Whether work made from `made` may stand in for work asked for with `now`
// (auto-annotation: also compares the settings).
[[nodiscard]] bool sameInputs(const PreparedInputs& made, const PreparedInputs& now, bool annotation);

// What to do ahead.
struct PreparedRequest {
    PreparedInputs inputs;
    // Run the auto-annotation; with onlyWhenUnannotated, only when the image's
    // annotation file holds no annotations (the "on empty" policy).
    bool annotate = false;
    bool onlyWhenUnannotated = false;
    // Compute the embedding (quick segmentation is on).
    bool encode = false;
};

struct PreparedImage {
    PreparedRequest request;
    // The auto-annotation ran: its results as autoAnnotate gave them.
    bool annotated = false;
    AnnotationList annotations;
    bool segmentationMissing = false;
    QString failure;
    AutoAnnotationRuns runs;
    // The embedding (from the cache file, or computed: then runs.encoder is 1).
    ImageEmbedding embedding;
};

// Runs the request on image with the loaded models (on the model thread).
// Failures of the auto-annotation are kept in failure, as the window would
// show them; a failed encoding leaves the embedding empty.
void prepareImage(
    PreparedImage& prepared, const cv::Mat& image, const Detector& detector, SamEncoder& encoder, SamDecoder& decoder);
