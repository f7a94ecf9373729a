/*
 * Draws the annotations over a scaled copy of the image and, when the options allow, redraws only
 * what changed since the last picture. setImage and setOptions drop the cached scaled image and
 * the remembered picture. render scales the image (cached in scaled_ when keepScaledImage is on,
 * keyed by size and mapping), then either patches the remembered picture inside the changed region
 * or draws a whole new picture with the mode's draw function. After a Default-mode draw it
 * remembers the picture together with copies of the state fields that affect pixels. changedRegion
 * later compares the new state with those copies through addListChanges, addHeldChanges and
 * addLegendChanges.
 */
#include "annotation/AnnotationRenderer.h"

#include "annotation/PixelRegion.h"

#include <opencv2/imgproc.hpp>

void AnnotationRenderer::setImage(const cv::Mat& rgbImage)
{
    // cv::Mat assignment shares the caller's pixel buffer rather than copying it.
    image_ = rgbImage;
    scaled_.release();
    scratch_.release();
    shown_.reset();
}

void AnnotationRenderer::setOptions(Options options)
{
    // New options can change any pixel, so the scaled image and the remembered picture are both
    // dropped.
    options_ = options;
    scaled_.release();
    shown_.reset();
}

namespace {

// Only cols, rows and origin decide whether a cached picture still fits.
bool sameMapping(const PictureMapping& a, const PictureMapping& b)
{
    return a.cols == b.cols && a.rows == b.rows && a.origin == b.origin;
}

cv::Mat scaledForPicture(const cv::Mat& image, const PictureMapping& mapping, cv::Size size)
{
    if (!mapping.isWhole(size))
        return scaledPart(image, mapping, size);
    cv::Mat scaled;
    cv::resize(image, scaled, size, 0, 0, cv::INTER_LINEAR);
    return scaled;
}

} // namespace

cv::Mat AnnotationRenderer::scaledImage(cv::Size shownSize)
{
    // Without the cache, every call rescales and scaled_ is left alone.
    if (!options_.keepScaledImage)
        return scaledForPicture(image_, mapping_, shownSize);
    if (scaled_.size() != shownSize || !sameMapping(scaledMapping_, mapping_)) {
        scaled_ = scaledForPicture(image_, mapping_, shownSize);
        scaledMapping_ = mapping_;
    }
    return scaled_;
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

    // Patching needs Default mode, both options, and a remembered picture of the same size drawn
    // with the same mapping; anything else falls through to a full draw.
    if (state.editMode == EditMode::Default && options_.redrawChangedRegionOnly && options_.keepScaledImage && shown_
        && shown_->picture.size() == shownSize && sameMapping(shown_->mapping, mapping_)) {
        const PixelRegion changed = changedRegion(state);
        // A clone is returned so that the caller cannot alter the remembered picture.
        if (changed.empty())
            return shown_->picture.clone();
        // A region as large as the picture gains nothing over a full draw.
        if (regionArea(changed) < shownSize.area()) {
            // Redraw what reaches the changed region on a scratch picture
            // that holds the scaled image there, and take that region over.
            const cv::Mat scaled = scaledImage(shownSize);
            // create keeps the existing buffer when the size and type already match.
            scratch_.create(shownSize, CV_8UC3);
            for (const cv::Rect& rect : changed)
                scaled(rect).copyTo(scratch_(rect));
            drawDefaultMode(scratch_, state, &changed, mapping_);
            for (const cv::Rect& rect : changed)
                scratch_(rect).copyTo(shown_->picture(rect));
            // Records the new state so that the next comparison starts from this picture.
            remember(state, shown_->picture);
            return shown_->picture.clone();
        }
    }

    // The clone keeps drawing from changing the cached scaled_, which shares its buffer with what
    // scaledImage returns.
    cv::Mat picture = scaledImage(shownSize).clone();
    switch (state.editMode) {
    case EditMode::Default:
        if (mapping_.isWhole(shownSize)) {
            drawDefaultMode(picture, state, nullptr, mapping_);
        } else {
            // Zoomed in, most annotations lie outside the picture: only those
            // that reach it are drawn.
            const PixelRegion all { cv::Rect({}, shownSize) };
            drawDefaultMode(picture, state, &all, mapping_);
        }
        break;
    case EditMode::Keypoint:
        drawKeypointMode(picture, state, mapping_);
        break;
    case EditMode::Segmentation:
        drawSegmentationMode(picture, state, options_.blendChangedRegionOnly, mapping_);
        break;
    }
    // Other modes and settings forget the picture, so the next patched Default draw cannot start
    // from stale pixels.
    if (state.editMode == EditMode::Default && options_.redrawChangedRegionOnly && options_.keepScaledImage)
        remember(state, picture.clone());
    else
        shown_.reset();
    return picture;
}

void AnnotationRenderer::remember(const ViewState& state, const cv::Mat& picture)
{
    if (!shown_)
        shown_.emplace();
    Shown& shown = *shown_;
    shown.picture = picture;
    shown.annotations = state.annotations;
    shown.classDefinitions = state.classDefinitions;
    shown.selectedRect = state.selectedRect;
    shown.editing = state.editing;
    shown.heldAnnotation = state.heldAnnotation;
    shown.drag = state.dragFlags();
    shown.labelPointSize = state.labelPointSize;
    shown.mapping = mapping_;
}

// Requires a remembered picture; render calls it only when shown_ is set.
PixelRegion AnnotationRenderer::changedRegion(const ViewState& state) const
{
    const Shown& old = *shown_;
    const cv::Rect whole({}, old.picture.size());
    // New keypoint names or connections can change any skeleton. (Definitions
    // that drawing adds for new class names have no keypoints and change no
    // pixel.)
    if (state.classDefinitions != old.classDefinitions)
        return { whole };

    PixelRegion changed;
    // A false result means the region already covers the whole picture.
    if (!addListChanges(changed, state))
        return { whole };
    addHeldChanges(changed, state);
    addLegendChanges(changed, state);
    return changed;
}

namespace {

// Whether an annotation present in both pictures is drawn alike: the same
// value with the same selection marks (the thicker selected line, and the
// cross unless an annotation is held).
bool drawnAlike(const Annotation& before, bool selectedBefore, bool editingBefore, const Annotation& after,
    bool selectedAfter, bool editingAfter)
{
    // Example: an annotation that is selected both times, but held only the second time, loses its
    // cross and is redrawn.
    const bool crossBefore = selectedBefore && !editingBefore;
    const bool crossAfter = selectedAfter && !editingAfter;
    return selectedBefore == selectedAfter && crossBefore == crossAfter && before == after;
}

} // namespace

bool AnnotationRenderer::addListChanges(PixelRegion& changed, const ViewState& state) const
{
    const Shown& old = *shown_;
    const cv::Size size = old.picture.size();
    const cv::Rect whole({}, size);
    const auto add
        = [&](const Annotation& annotation) { addToRegion(changed, annotationBounds(annotation, size, mapping_)); };

    // Both lists are in the same order: walk them side by side. An annotation
    // drawn alike in both changes nothing; everything else is redrawn where it
    // was and where it is.
    const AnnotationList& before = old.annotations;
    const AnnotationList& after = state.annotations;
    const AnnotationOrder less;
    size_t i = 0, j = 0;
    while (i < before.size() || j < after.size()) {
        // A merge walk over two sorted lists. An element ordered before the other list's current
        // element exists only in its own list (removed or added). Equivalent pairs are compared
        // fully, since equivalence ignores classes, id and contours.
        if (j == after.size() || (i < before.size() && less(before[i], after[j]))) {
            add(before[i++]);
        } else if (i == before.size() || less(after[j], before[i])) {
            add(after[j++]);
        } else {
            if (!drawnAlike(before[i], before[i].rect == old.selectedRect, old.editing, after[j],
                    after[j].rect == state.selectedRect, state.editing)) {
                add(before[i]);
                add(after[j]);
            }
            ++i;
            ++j;
        }
        // The walk stops early once the region has become the single whole-picture rectangle.
        if (changed.size() == 1 && changed[0] == whole)
            return false;
    }
    return true;
}

void AnnotationRenderer::addHeldChanges(PixelRegion& changed, const ViewState& state) const
{
    const Shown& old = *shown_;
    // The held annotation is redrawn when editing starts or stops, or while editing when its
    // value, its drag flags or whether it is the selected one changes.
    const bool heldChanged = old.editing != state.editing
        || (state.editing
            && (old.heldAnnotation != state.heldAnnotation || old.drag != state.dragFlags()
                || (old.heldAnnotation.rect == old.selectedRect) != (state.heldAnnotation.rect == state.selectedRect)));
    if (!heldChanged)
        return;
    const cv::Size size = old.picture.size();
    // Both the old and the new bounds are added, since the held annotation may have moved.
    if (old.editing)
        addToRegion(changed, annotationBounds(old.heldAnnotation, size, mapping_));
    if (state.editing)
        addToRegion(changed, annotationBounds(state.heldAnnotation, size, mapping_));
}

void AnnotationRenderer::addLegendChanges(PixelRegion& changed, const ViewState& state) const
{
    const Shown& old = *shown_;
    const Annotation* focusedBefore
        = focusedAnnotation(old.editing, old.heldAnnotation, old.annotations, old.selectedRect);
    const std::vector<std::string> namesBefore = classNames(focusedBefore ? &focusedBefore->classes : nullptr);
    const std::vector<std::string> namesAfter = classNames(legendClasses(state));
    if (namesBefore == namesAfter && old.labelPointSize == state.labelPointSize)
        return;
    const cv::Size size = old.picture.size();
    // Both the old and the new legend areas are added, because the legend's extent depends on the
    // names and the point size.
    addToRegion(changed, legendBounds(namesBefore, old.labelPointSize, size));
    addToRegion(changed, legendBounds(namesAfter, state.labelPointSize, size));
}
