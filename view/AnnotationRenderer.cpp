#include "view/AnnotationRenderer.h"

#include "view/OutlineDrawing.h"
#include "view/PixelRegion.h"

#include <opencv2/imgproc.hpp>

namespace {

// How far from the picture's edge a moved picture is redrawn: OpenCV's cut
// of a line at the edge changes its end pixels there (see the header).
constexpr int edgeMargin = 4;

bool sameMapping(const PictureMapping& a, const PictureMapping& b)
{
    return a.cols == b.cols && a.rows == b.rows && a.origin == b.origin;
}

bool sameScale(const PictureMapping& a, const PictureMapping& b)
{
    return a.cols == b.cols && a.rows == b.rows;
}

// Scaling works on each channel alone, so swapping the channels of a scaled
// BGR picture gives the same pixels as scaling a swapped copy of the image.
cv::Mat toRgb(cv::Mat scaled, bool bgr)
{
    if (bgr && !scaled.empty())
        cv::cvtColor(scaled, scaled, cv::COLOR_BGR2RGB);
    return scaled;
}

// The scaled image for a picture, into scaled (its buffer reused when the
// caller is its only holder and it has the size already: a wheel notch then
// writes over the last scale's pixels instead of faulting in fresh pages).
void scaleForPicture(const cv::Mat& image, bool bgr, const PictureMapping& mapping, cv::Size size, cv::Mat& scaled)
{
    if (!scaled.empty() && scaled.u && scaled.u->refcount > 1)
        scaled.release();
    if (!mapping.isWhole(size))
        scaledPart(image, mapping, size, scaled);
    else
        cv::resize(image, scaled, size, 0, 0, cv::INTER_LINEAR);
    toRgb(scaled, bgr);
}

// The part of kept (the last picture's pixels on the new picture) that needs
// no redraw: kept less a margin along each side where the last picture's edge
// and the new picture's edge lie apart. A line cut at an edge gets its end
// pixels there; along a side where both edges lie alike (a pan across it) the
// cut moves with the drawing.
cv::Rect unmovedEdges(const cv::Rect& kept, cv::Point shift, cv::Size before, cv::Size after)
{
    const int left = shift.x != 0 ? kept.x + edgeMargin : kept.x;
    const int top = shift.y != 0 ? kept.y + edgeMargin : kept.y;
    const int right = shift.x + before.width != after.width ? kept.br().x - edgeMargin : kept.br().x;
    const int bottom = shift.y + before.height != after.height ? kept.br().y - edgeMargin : kept.br().y;
    if (left >= right || top >= bottom)
        return {};
    return { left, top, right - left, bottom - top };
}

} // namespace

void AnnotationRenderer::setImage(const cv::Mat& image, bool bgr)
{
    image_ = image;
    bgr_ = bgr;
    scaled_.release();
    scratch_.release();
    shown_.reset();
    spare_.release();
    segmentation_ = SegmentationBuffers();
}

void AnnotationRenderer::setOptions(Options options)
{
    options_ = options;
    scaled_.release();
    shown_.reset();
}

bool AnnotationRenderer::keepsPictures(EditMode mode) const
{
    if (!options_.redrawChangedRegionOnly || !options_.keepScaledImage)
        return false;
    return mode == EditMode::Default || (mode == EditMode::Segmentation && options_.blendChangedRegionOnly);
}

cv::Mat AnnotationRenderer::scaledImage(cv::Size shownSize)
{
    if (!options_.keepScaledImage) {
        cv::Mat fresh;
        scaleForPicture(image_, bgr_, mapping_, shownSize, fresh);
        return fresh;
    }
    if (scaled_.size() != shownSize || !sameMapping(scaledMapping_, mapping_)) {
        scaleForPicture(image_, bgr_, mapping_, shownSize, scaled_);
        scaledMapping_ = mapping_;
    }
    return scaled_;
}

void AnnotationRenderer::copyScaled(cv::Mat& target, const PixelRegion& region)
{
    const cv::Size size = target.size();
    if (mapping_.isWhole(size) || (scaled_.size() == size && sameMapping(scaledMapping_, mapping_))) {
        const cv::Mat scaled = scaledImage(size);
        for (const cv::Rect& rect : region)
            scaled(rect).copyTo(target(rect));
        return;
    }
    // Zoomed in, each part is scaled on its own: scaledPart gives every
    // pixel the same value wherever the picture starts, so after a pan only
    // the region is scaled, not the whole picture.
    for (const cv::Rect& rect : region) {
        const PictureMapping part { mapping_.cols, mapping_.rows, mapping_.origin + rect.tl() };
        toRgb(scaledPart(image_, part, rect.size()), bgr_).copyTo(target(rect));
    }
}

cv::Mat AnnotationRenderer::render(ViewState& state, cv::Size shownSize)
{
    return render(state, PictureMapping::whole(shownSize), shownSize);
}

cv::Mat AnnotationRenderer::render(ViewState& state, const PictureMapping& mapping, cv::Size shownSize)
{
    if (image_.empty() || shownSize.width <= 0 || shownSize.height <= 0) {
        shown_.reset();
        return {};
    }
    mapping_ = mapping.orWhole(shownSize);

    const bool keep = keepsPictures(state.editMode);
    if (keep && shown_) {
        if (std::optional<cv::Mat> picture = redrawChanged(state, shownSize))
            return *picture;
    }

    cv::Mat picture = freeBuffer(shownSize);
    scaledImage(shownSize).copyTo(picture);
    drawMode(picture, state, nullptr);
    segmentation_.masks.keepOnly(state);
    if (keep)
        remember(state, picture);
    else
        shown_.reset();
    return picture;
}

void AnnotationRenderer::drawMode(cv::Mat& picture, ViewState& state, const PixelRegion* clip)
{
    // Zoomed in, most annotations lie outside the picture: only those that
    // reach it are drawn (a clip of the whole picture), and the class names
    // of the others are learnt as a drawing of them would.
    const PixelRegion all { cv::Rect({}, picture.size()) };
    const PixelRegion* reach = !clip && !mapping_.isWhole(picture.size()) ? &all : clip;
    if (reach == &all && state.editMode != EditMode::Keypoint)
        addDrawnClassDefinitions(state);
    switch (state.editMode) {
    case EditMode::Default:
        drawDefaultMode(picture, state, reach, mapping_);
        break;
    case EditMode::Keypoint:
        drawKeypointMode(picture, state, mapping_);
        break;
    case EditMode::Segmentation:
        // (Without blendChangedRegionOnly it draws everything and ignores the clip.)
        drawSegmentationMode(picture, state, options_.blendChangedRegionOnly, mapping_, reach, &segmentation_);
        break;
    case EditMode::Vertex:
    case EditMode::Polygon:
    case EditMode::Brush:
    case EditMode::Eraser:
        // The annotations as in Default mode, then what the outline mode adds;
        // always drawn whole (the overlay follows the pointer).
        drawDefaultMode(picture, state, reach, mapping_);
        drawOutlineOverlay(picture, state, mapping_);
        break;
    }
}

std::optional<cv::Mat> AnnotationRenderer::redrawChanged(ViewState& state, cv::Size shownSize)
{
    const Shown& old = *shown_;
    // Labels shown or hidden, or another confidence floor, change the
    // drawing of every annotation.
    if (old.editMode != state.editMode || !sameScale(old.mapping, mapping_)
        || old.confidenceLabels != state.confidenceLabels || old.confidenceFloor != state.confidenceFloor)
        return std::nullopt;
    const cv::Rect whole({}, shownSize);
    // Where the last picture's pixels lie on the new one: a pan moves them.
    const cv::Point shift = old.mapping.origin - mapping_.origin;
    const cv::Rect kept = whole & cv::Rect(shift, old.picture.size());
    if (kept.empty())
        return std::nullopt;
    const bool moved = shift != cv::Point() || old.picture.size() != shownSize;

    PixelRegion changed;
    if (!addStateChanges(changed, state, shift, shownSize))
        return std::nullopt;
    // The region to redraw covers each pixel once (Segmentation mode blends
    // each pixel of it once per mask): the newly shown strips with margins
    // along the edges that moved over the drawing, then the changes.
    PixelRegion redraw;
    if (moved)
        redraw = outside(unmovedEdges(kept, shift, old.picture.size(), shownSize), shownSize);
    for (const cv::Rect& rect : changed)
        addUncovered(redraw, rect);
    if (regionArea(redraw) >= whole.area())
        return std::nullopt;

    if (!moved && redraw.empty())
        return old.picture;
    cv::Mat picture = freeBuffer(shownSize);
    old.picture(kept - shift).copyTo(picture(kept));
    if (!redraw.empty()) {
        // Redraw what reaches the region on a scratch picture that holds the
        // scaled image there, and take the region over.
        scratch_.create(shownSize, CV_8UC3);
        copyScaled(scratch_, redraw);
        drawMode(scratch_, state, &redraw);
        for (const cv::Rect& rect : redraw)
            scratch_(rect).copyTo(picture(rect));
        segmentation_.masks.keepOnly(state);
    }
    remember(state, picture);
    return picture;
}

cv::Mat AnnotationRenderer::freeBuffer(cv::Size size)
{
    // The picture before last comes back once its holder let it go.
    cv::Mat buffer;
    if (!spare_.empty() && spare_.size() == size && spare_.u && spare_.u->refcount == 1)
        buffer = spare_;
    spare_.release();
    if (buffer.empty())
        buffer.create(size, CV_8UC3);
    return buffer;
}

void AnnotationRenderer::remember(const ViewState& state, const cv::Mat& picture)
{
    if (!shown_)
        shown_.emplace();
    Shown& shown = *shown_;
    spare_ = shown.picture;
    shown.picture = picture;
    shown.editMode = state.editMode;
    shown.annotations = state.annotations;
    shown.classDefinitions = state.classDefinitions;
    shown.selectedRect = state.selectedRect;
    shown.editing = state.editing;
    shown.heldAnnotation = state.heldAnnotation;
    shown.drag = state.drag;
    shown.labelPointSize = state.labelPointSize;
    shown.confidenceLabels = state.confidenceLabels;
    shown.confidenceFloor = state.confidenceFloor;
    shown.mapping = mapping_;
}

bool AnnotationRenderer::addStateChanges(PixelRegion& changed, const ViewState& state, cv::Point shift, cv::Size size)
{
    // New keypoint names or connections can change any skeleton. (Definitions
    // that drawing adds for new class names have no keypoints and change no
    // pixel.)
    if (state.classDefinitions != shown_->classDefinitions)
        return false;
    if (!addListChanges(changed, state, size))
        return false;
    addHeldChanges(changed, state, size);
    addLegendChanges(changed, state, shift, size);
    return true;
}

cv::Rect AnnotationRenderer::drawnBounds(const Annotation& annotation, cv::Size size)
{
    // The labels are shown in both pictures or in neither (see redrawChanged).
    const cv::Rect drawn
        = drawnAnnotationBounds(annotation, shown_->confidenceLabels, shown_->labelPointSize, size, mapping_);
    if (shown_->editMode != EditMode::Segmentation)
        return drawn;
    return uniteRects(drawn, segmentationBounds(annotation, size, mapping_, segmentation_.masks));
}

namespace {

// Whether an annotation present in both pictures is drawn alike: the same
// value with the same selection marks (the thicker selected line, and the
// cross unless an annotation is held) and, where masks are drawn, the same
// mask.
bool drawnAlike(const Annotation& before, bool selectedBefore, bool editingBefore, const Annotation& after,
    bool selectedAfter, bool editingAfter, bool masksDrawn)
{
    const bool crossBefore = selectedBefore && !editingBefore;
    const bool crossAfter = selectedAfter && !editingAfter;
    if (masksDrawn
        && (before.mask.data != after.mask.data || before.mask.size != after.mask.size
            || before.mask.type() != after.mask.type() || before.mask.step != after.mask.step))
        return false;
    return selectedBefore == selectedAfter && crossBefore == crossAfter && before == after;
}

} // namespace

bool AnnotationRenderer::addListChanges(PixelRegion& changed, const ViewState& state, cv::Size size)
{
    const Shown& old = *shown_;
    const cv::Rect whole({}, size);
    const bool masksDrawn = old.editMode == EditMode::Segmentation;
    const auto add = [&](const Annotation& annotation) { addToRegion(changed, drawnBounds(annotation, size)); };

    const AnnotationList& before = old.annotations;
    const AnnotationList& after = state.annotations;
    if (before.sharesItemsWith(after)) {
        if (old.selectedRect == state.selectedRect && old.editing == state.editing)
            return true;
        // The very same list (an unchanged copy): only the annotations whose
        // selection marks can differ, those with the old or the new selected
        // box, need a look. Equal boxes sit together in the list.
        for (const BoundingBox& box : { old.selectedRect, state.selectedRect }) {
            for (auto it = findByBox(after, box); it != after.end() && it->rect == box; ++it) {
                if (!drawnAlike(*it, it->rect == old.selectedRect, old.editing, *it, it->rect == state.selectedRect,
                        state.editing, masksDrawn))
                    add(*it);
            }
        }
        return !(changed.size() == 1 && changed[0] == whole);
    }

    // Both lists are in the same order: walk them side by side. An annotation
    // drawn alike in both changes nothing; everything else is redrawn where it
    // was and where it is.
    const AnnotationOrder less;
    size_t i = 0, j = 0;
    while (i < before.size() || j < after.size()) {
        if (j == after.size() || (i < before.size() && less(before[i], after[j]))) {
            add(before[i++]);
        } else if (i == before.size() || less(after[j], before[i])) {
            add(after[j++]);
        } else {
            if (!drawnAlike(before[i], before[i].rect == old.selectedRect, old.editing, after[j],
                    after[j].rect == state.selectedRect, state.editing, masksDrawn)) {
                add(before[i]);
                add(after[j]);
            }
            ++i;
            ++j;
        }
        if (changed.size() == 1 && changed[0] == whole)
            return false;
    }
    return true;
}

void AnnotationRenderer::addHeldChanges(PixelRegion& changed, const ViewState& state, cv::Size size)
{
    const Shown& old = *shown_;
    const bool heldChanged = old.editing != state.editing
        || (state.editing
            && (old.heldAnnotation != state.heldAnnotation || old.drag != state.drag
                || (old.heldAnnotation.rect == old.selectedRect) != (state.heldAnnotation.rect == state.selectedRect)));
    if (!heldChanged)
        return;
    if (old.editing)
        addToRegion(changed,
            drawnAnnotationBounds(old.heldAnnotation, old.confidenceLabels, old.labelPointSize, size, mapping_));
    if (state.editing)
        addToRegion(changed,
            drawnAnnotationBounds(state.heldAnnotation, state.confidenceLabels, state.labelPointSize, size, mapping_));
}

void AnnotationRenderer::addLegendChanges(
    PixelRegion& changed, const ViewState& state, cv::Point shift, cv::Size size) const
{
    const Shown& old = *shown_;
    const Annotation* focusedBefore
        = focusedAnnotation(old.editing, old.heldAnnotation, old.annotations, old.selectedRect);
    const std::vector<std::string> namesBefore = legendLines(focusedBefore);
    const std::vector<std::string> namesAfter = legendLines(focusedAnnotation(state));
    // The legend sits at the picture's own corner: a moved picture carries
    // the old one elsewhere.
    if (shift == cv::Point() && namesBefore == namesAfter && old.labelPointSize == state.labelPointSize)
        return;
    const cv::Rect before = legendBounds(namesBefore, old.labelPointSize, old.picture.size());
    addToRegion(changed, before.empty() ? before : (before + shift) & cv::Rect({}, size));
    addToRegion(changed, legendBounds(namesAfter, state.labelPointSize, size));
}
