#pragma once

#include "annotation/Annotation.h"
#include "annotation/ImageEmbedding.h"
#include "editor/EditorState.h"
#include "inference/AutoAnnotation.h"
#include "inference/SamDecoder.h"
#include "inference/SamEncoder.h"
#include "view/ViewState.h"

#include <opencv2/core/mat.hpp>

#include <optional>

// Quick segmentation: a box, a clicked point or the guides of Segmentation
// mode become an outline through the segment-anything pair, and the box is
// fitted to the outline. Prompts are pixels of the full-resolution image.
//
// A decoder run that outlines nothing changes nothing: the annotation keeps
// the box and contours it had (the box around no points has no meaning).
// Every model failure comes out as InferenceError; the annotations are then as
// they were before the operation.

// The guides of Segmentation mode are ordinary annotations with id -1 in the
// live list: a box guide or an object point has the one class "Object" (a
// point has width and height 0), a background point the one class
// "Background", and the result carrier both, holding the current result in
// its contours and mask.
[[nodiscard]] Annotation boxGuide(const BoundingBox& box);
[[nodiscard]] Annotation resultCarrier();

// The prompt the guides of the live list make on a width x height image, in
// list order: boxes of sized "Object" guides, object points of point-sized
// ones, background points of "Background" guides. Records with another number
// of class entries or another class name play no part.
[[nodiscard]] SamPrompt guidePrompt(const AnnotationList& live, int width, int height);

// Space: sets the live annotations aside and puts in the box guide of the
// selected box and the result carrier. Only from Default mode with a selected
// box of some width or height; returns whether the mode was entered.
bool enterSegmentationGuides(ViewState& view, EditorState& state);

// The segment-anything operations on the current image. The embedding is the
// image's (held by the caller, shared with auto-annotation) and is computed at
// most once, before the first decoder run that needs it.
class QuickSegmenter {
public:
    QuickSegmenter(SamEncoder& encoder, SamDecoder& decoder, ImageEmbedding& embedding);

    // Both models are loaded.
    [[nodiscard]] bool modelsLoaded() const;

    // Computes the embedding of image unless it holds one of the loaded encoder.
    void ensureEmbedding(const cv::Mat& image);

    // The outline that prompt marks on image; mask receives the decoder's mask.
    [[nodiscard]] std::vector<Contour> outline(const cv::Mat& image, const SamPrompt& prompt, cv::Mat* mask);

    // Q: the first annotation whose box is box, outlined with its box as
    // prompt, takes the outline and the box around it. Returns its new box,
    // or nothing when no annotation has that box, the outline is empty, or the
    // new box would make it equivalent to another annotation (it then stays
    // as it was).
    std::optional<BoundingBox> segmentBox(AnnotationList& live, const BoundingBox& box, const cv::Mat& image);

    // A new annotation created by a click at pixel: outlined from the point,
    // then from the point and the box of that first outline.
    void segmentFromPoint(Annotation& annotation, const cv::Point2f& pixel, const cv::Mat& image);

    // The copy of a held annotation that a left click drops: outlined from its
    // box (or its centre when it has no size), then from the same prompt plus
    // the box of that first outline. The held annotation is not changed.
    [[nodiscard]] Annotation segmentedCopy(const Annotation& held, const cv::Mat& image);

    // After a change of the guides: the first result carrier takes the outline
    // of the guides' prompt. Nothing changes without a carrier or a prompt.
    void updateCarrier(AnnotationList& live, const cv::Mat& image);

    // The encoder and decoder runs made so far; auto-annotation adds its own.
    AutoAnnotationRuns runs;

private:
    SamEncoder& encoder_;
    SamDecoder& decoder_;
    ImageEmbedding& embedding_;
};
