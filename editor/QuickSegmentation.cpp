/*
 * Turns segment-anything prompts (boxes, object points and background points, in pixels) into
 * outlines and fits annotation boxes to them. Every operation first makes sure the shared image
 * embedding exists, then decodes through run and outline, which count decoder runs and hand back a
 * compacted mask. fit derives the box around the outline, and take writes the contours, box and
 * mask into an annotation only when that box exists. segmentFromPoint and segmentedCopy decode
 * twice, adding the first outline's box to the second prompt and keeping the first result when the
 * second finds nothing. In Segmentation mode the guides are plain annotations: guidePrompt reads
 * them and updateCarrier stores the result in the carrier.
 */
#include "editor/QuickSegmentation.h"

#include "annotation/Outlines.h"
#include "editor/GuideNames.h"
#include "editor/SegmentationFold.h"
#include "inference/PostProcess.h"

#include <utility>

namespace {

// A decoder result: the outline, the box around it (none when the outline has
// no point) and the decoder's mask.
struct Outline {
    std::vector<Contour> contours;
    std::optional<BoundingBox> box;
    cv::Mat mask;
};

cv::Rect2f pixelBox(const BoundingBox& box, const cv::Mat& image)
{
    return cv::Rect2f(toPixelRect(box, image.cols, image.rows));
}

// Only the centre is used, scaled by the image size: centre (0.25, 0.5) on a 640 x 480 image gives
// pixel (160, 240).
cv::Point2f pixelPoint(const BoundingBox& box, int width, int height)
{
    return { static_cast<float>(width) * box.x_c, static_cast<float>(height) * box.y_c };
}

Outline fit(std::vector<Contour> contours, cv::Mat mask)
{
    Outline result;
    const BoundingBox box = contoursBoundingBox(contours);
    // An all-zero box is what an outline without points yields, so the box stays empty and every
    // caller then leaves the annotation as it was.
    if (box != BoundingBox {})
        result.box = box;
    result.contours = std::move(contours);
    result.mask = std::move(mask);
    return result;
}

// One decoder run of the segmenter, with the box around its outline.
Outline run(QuickSegmenter& segmenter, const cv::Mat& image, const SamPrompt& prompt)
{
    cv::Mat mask;
    std::vector<Contour> contours = segmenter.outline(image, prompt, &mask);
    return fit(std::move(contours), std::move(mask));
}

// Writes an outline that has a box into the annotation.
void take(Annotation& annotation, const Outline& result)
{
    // Precondition: result.box is set; each caller checks it, or picks the one result whose box is
    // set.
    annotation.contours = result.contours;
    annotation.rect = *result.box;
    annotation.mask = result.mask;
}

// Each class entry gets confidence 0 and no keypoints.
Annotation guide(const BoundingBox& box, std::initializer_list<const char*> classes)
{
    Annotation annotation;
    annotation.rect = box;
    for (const char* name : classes)
        annotation.classes.insert(ClassEntry { name, 0.0f, {} });
    return annotation;
}

} // namespace

Annotation boxGuide(const BoundingBox& box)
{
    return guide(box, { GuideNames::Object });
}

Annotation resultCarrier()
{
    // Centre (0.5, 0.5) with width and height 2 spans -0.5 to 1.5, so the box covers the whole
    // image; its two class entries make it the carrier and keep it out of guidePrompt.
    return guide({ 0.5f, 0.5f, 2.0f, 2.0f }, { GuideNames::Object, GuideNames::Background });
}

SamPrompt guidePrompt(const AnnotationList& live, int width, int height)
{
    SamPrompt prompt;
    for (const Annotation& annotation : live) {
        // This skips the carrier and any annotation with no class or several classes.
        if (annotation.classes.size() != 1)
            continue;
        const std::string& name = annotation.classes.front().name;
        const BoundingBox& box = annotation.rect;
        if (name == GuideNames::Object) {
            // A guide with some width or height is a box prompt; a point guide has both at zero,
            // so only its centre is used.
            if (box.width > 0 || box.height > 0)
                prompt.boxes.emplace_back(toPixelRect(box, width, height));
            else
                prompt.objectPoints.push_back(pixelPoint(box, width, height));
        } else if (name == GuideNames::Background) {
            prompt.backgroundPoints.push_back(pixelPoint(box, width, height));
        }
    }
    return prompt;
}

bool enterSegmentationGuides(ViewState& view, EditorState& state)
{
    // The mode is only entered from Default, and not while an edit is in progress.
    if (view.editMode != EditMode::Default || view.editing)
        return false;
    if (view.selectedRect.width == 0 && view.selectedRect.height == 0)
        return false;
    view.editMode = EditMode::Segmentation;
    // A fresh history keeps guide edits from undoing into the state before the mode.
    state.segmentationHistory = UndoHistory();
    state.segmentedRect = view.selectedRect;
    // The list is cleared after the move because a moved-from list has no defined contents.
    state.segmentationBackup = std::move(view.annotations);
    view.annotations.clear();
    view.annotations.insert(boxGuide(state.segmentedRect));
    view.annotations.insert(resultCarrier());
    return true;
}

QuickSegmenter::QuickSegmenter(SamEncoder& encoder, SamDecoder& decoder, ImageEmbedding& embedding)
    : encoder_(encoder)
    , decoder_(decoder)
    , embedding_(embedding)
{
}

bool QuickSegmenter::modelsLoaded() const
{
    return encoder_.isReady() && decoder_.isReady();
}

void QuickSegmenter::ensureEmbedding(const cv::Mat& image)
{
    // The counter grows only when the encoder actually ran, not when an embedding was reused.
    if (ensureImageEmbedding(encoder_, image, embedding_))
        ++runs.encoder;
}

std::vector<Contour> QuickSegmenter::outline(const cv::Mat& image, const SamPrompt& prompt, cv::Mat* mask)
{
    ensureEmbedding(image);
    // The decoder replaces the mask; a fresh matrix keeps it from writing into
    // a buffer that a copy of the annotation shares.
    cv::Mat result;
    std::vector<Contour> contours = decoder_.decode(image.size(), embedding_, prompt, 0.5f, mask ? &result : nullptr);
    ++runs.decoder;
    // The caller gets compactObjectMask's form of the decoder output, not the raw mask.
    if (mask)
        *mask = compactObjectMask(result);
    return contours;
}

std::optional<BoundingBox> QuickSegmenter::segmentBox(
    AnnotationList& live, const BoundingBox& box, const cv::Mat& image)
{
    // The embedding is computed even when no annotation has the box.
    ensureEmbedding(image);
    const auto found = findByBox(live, box);
    if (found == live.end())
        return std::nullopt;
    const Outline result = run(*this, image, { {}, {}, { pixelBox(box, image) } });
    // A refused change (.second false), such as a new box that would clash with another
    // annotation, leaves the annotation unchanged and returns nothing.
    if (!result.box || !live.modify(found, [&](Annotation& annotation) { take(annotation, result); }).second)
        return std::nullopt;
    return result.box;
}

void QuickSegmenter::segmentFromPoint(Annotation& annotation, const cv::Point2f& pixel, const cv::Mat& image)
{
    ensureEmbedding(image);
    SamPrompt prompt { { pixel }, {}, {} };
    const Outline first = run(*this, image, prompt);
    if (!first.box)
        return;
    // The second prompt holds the clicked point plus the first outline's box.
    prompt.boxes.push_back(pixelBox(*first.box, image));
    const Outline second = run(*this, image, prompt);
    // If the refined run finds nothing, the first outline is kept.
    take(annotation, second.box ? second : first);
}

Annotation QuickSegmenter::segmentedCopy(const Annotation& held, const cv::Mat& image)
{
    // Only the copy is changed; when the first outline is empty the copy is returned as it was.
    Annotation copy = held;
    ensureEmbedding(image);
    SamPrompt prompt;
    // For example, a point-sized held annotation at (0.5, 0.5) on a 640 x 480 image becomes the
    // object point (320, 240).
    if (copy.rect.width > 0 || copy.rect.height > 0)
        prompt.boxes.push_back(pixelBox(copy.rect, image));
    else
        prompt.objectPoints.push_back(pixelPoint(copy.rect, image.cols, image.rows));
    const Outline first = run(*this, image, prompt);
    if (!first.box)
        return copy;
    // For a sized annotation the second prompt then holds two boxes: its own and the first
    // outline's.
    prompt.boxes.push_back(pixelBox(*first.box, image));
    const Outline second = run(*this, image, prompt);
    take(copy, second.box ? second : first);
    return copy;
}

void QuickSegmenter::updateCarrier(AnnotationList& live, const cv::Mat& image)
{
    ensureEmbedding(image);
    auto carrier = live.begin();
    // The first carrier in list order receives the result.
    while (carrier != live.end() && !isSegmentationCarrier(*carrier))
        ++carrier;
    if (carrier == live.end())
        return;
    const SamPrompt prompt = guidePrompt(live, image.cols, image.rows);
    // The carrier adds nothing to the prompt, so a list with only the carrier causes no decoder
    // run.
    if (prompt.objectPoints.empty() && prompt.backgroundPoints.empty() && prompt.boxes.empty())
        return;
    const Outline result = run(*this, image, prompt);
    // An empty outline keeps the carrier's previous result.
    if (!result.box)
        return;
    // The carrier keeps its own box: only its contours and mask change.
    live.modify(carrier, [&](Annotation& annotation) {
        annotation.contours = result.contours;
        annotation.mask = result.mask;
    });
}
