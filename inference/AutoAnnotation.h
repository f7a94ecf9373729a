#pragma once

#include "annotation/Annotation.h"
#include "annotation/ImageEmbedding.h"
#include "inference/Detector.h"
#include "inference/SamDecoder.h"
#include "inference/SamEncoder.h"

#include <opencv2/core/mat.hpp>

// Pre-annotation of one image: the detector's candidates, reduced per class,
// then each result outlined by the segment-anything pair with its box as the
// prompt. The editor's "Auto Annotate" and the batch command both run it.

// What the flow does, with thresholds as fractions (see thresholdFromPercent);
// the defaults are those of the panel's controls.
struct AutoAnnotationSettings {
    bool detect = true; // run the detector at all
    float confidenceThreshold = 0.5f;
    float keypointThreshold = 0.25f;
    float iouThreshold = 0.5f;
    bool segment = true; // outline every result
    // Keep the decoder's mask on every segmented result (the editor draws
    // it). A full-image float matrix each: callers that only write the
    // outlines leave it off, so memory does not grow with the detections.
    bool keepMasks = true;
};

// A threshold control's whole percentage as the fraction the models take:
// the value converted to a 32-bit float, divided by 100.
[[nodiscard]] float thresholdFromPercent(int percent);

// How much model work the runs took, for callers that report or measure it;
// autoAnnotate adds each run's counts to it.
struct AutoAnnotationRuns {
    int detector = 0; // 0 or 1
    int encoder = 0; // 0 or 1
    int decoder = 0; // one per segmented annotation
    ModelLimitNotes limits; // what the bounds on model output left out
};

// Makes sure embedding holds the encoder's output for image: it is computed
// only when it is empty or its length does not fit the loaded encoder (an
// embedding of another model, or a damaged cache file). Returns whether the
// encoder ran. Throws InferenceError from the encoder.
bool ensureImageEmbedding(SamEncoder& encoder, const cv::Mat& image, ImageEmbedding& embedding);

// The annotations the models find on image (8-bit BGR, not changed):
// - nothing when detection is off or the detector is not ready; the encoder
//   does not run then;
// - otherwise the detector's candidates, overlaps suppressed per class
//   (rows a model suppressed itself, see rowsAreFinal, are not suppressed
//   again: finalDetections);
// - with segmentation, every result in list order is decoded with its box as
//   prompt (the embedding computed at most once, see ensureImageEmbedding),
//   takes the outline as its contours and the box around them; a result
//   whose outline is empty keeps the detector's box, without contours. A
//   result that becomes equivalent to one already taken is dropped.
// Throws InferenceError when a model run fails, or when there is something to
// segment but the segment-anything models are not loaded.
[[nodiscard]] AnnotationList autoAnnotate(const cv::Mat& image, const AutoAnnotationSettings& settings,
    const Detector& detector, SamEncoder& encoder, SamDecoder& decoder, ImageEmbedding& embedding,
    AutoAnnotationRuns* runs = nullptr);
