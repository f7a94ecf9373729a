// Quick segmentation operations of the editor panel, as the editing rules call
// them: Q, Space, the guides of Segmentation mode, and the segmented click and
// drop. The outlines come from editor/QuickSegmentation on the view's
// full-resolution image; a failed model run is shown as a warning box and
// leaves the annotations as they were.
#include "app/LumitagWidget.h"

#include "editor/AnnotationEditor.h"
#include "editor/ImageAnnotationWidget.h"
#include "inference/ModelRun.h"
#include "inference/UserMessages.h"
#include "ui_LumitagWidget.h"

#include <opencv2/core.hpp>

#include <functional>
#include <optional>

namespace {

// Runs one segmentation step; returns the message of a model failure.
std::optional<QString> segmentationFailure(const std::function<void()>& step)
{
    if (const auto failure = runModelStep(step))
        return segmentationFailedText(failure->reason);
    return std::nullopt;
}

} // namespace

void LumitagWidget::quickSegment()
{
    ImageAnnotationWidget& view = *ui_->imageWidget;
    if (!ui_->groupBox_Proc_QuickSegmentation->isChecked() || view.editMode != EditMode::Default || view.editing)
        return;
    if (view.selectedRect.x_c > 0 && segmentationModelsReady()) {
        // The box selected when Q was pressed, also when the request waits
        // for the embedding and the mouse moves on meanwhile.
        const BoundingBox box = view.selectedRect;
        models_.whenSegmentationReady([this, box](bool) {
            segmentBoxNow(box);
            reselectAfterSegmentation();
        });
        return;
    }
    reselectAfterSegmentation();
}

AnnotationList& LumitagWidget::imageAnnotations()
{
    ImageAnnotationWidget& view = *ui_->imageWidget;
    return view.editMode == EditMode::Segmentation ? editorState_.segmentationBackup : view.annotations;
}

void LumitagWidget::segmentBoxNow(const BoundingBox& box)
{
    ImageAnnotationWidget& view = *ui_->imageWidget;
    // A request that waited may find the user in Segmentation mode by now:
    // it works on the image's annotations, set aside there.
    const bool segmenting = view.editMode == EditMode::Segmentation;
    std::optional<BoundingBox> fitted;
    // Q is one undo step, recorded when its result lands (it may have waited
    // for the embedding).
    const EditSnapshot before = editor_->snapshot();
    const auto failure = segmentationFailure(
        [&] { fitted = models_.segmenter().segmentBox(imageAnnotations(), box, view.sourceImage()); });
    if (failure)
        showInferenceFailure(*failure);
    if (!fitted)
        return;
    editor_->recordLandedSegmentation(before, box);
    if (!segmenting)
        view.selectedRect = *fitted;
    else if (editorState_.segmentedRect == box)
        editorState_.segmentedRect = *fitted;
}

void LumitagWidget::reselectAfterSegmentation()
{
    ImageAnnotationWidget& view = *ui_->imageWidget;
    if (view.editMode != EditMode::Default) {
        view.render();
        return;
    }
    view.selectedRect = editor_->selectAtMouse();
    editor_->handleMouseMove(editorState_.mousePos);
    view.render();
}

void LumitagWidget::enterSegmentationMode()
{
    ImageAnnotationWidget& view = *ui_->imageWidget;
    if (view.editMode != EditMode::Default || view.editing)
        return;
    if (view.selectedRect.width == 0 && view.selectedRect.height == 0)
        return;
    // The mode and its guides come at once; the first outline follows when
    // the embedding is there.
    if (!segmentationModelsReady() || !enterSegmentationGuides(view, editorState_))
        return;
    updateSegmentation();
    classList_->showGuides();
}

void LumitagWidget::updateSegmentation()
{
    models_.whenSegmentationReady([this](bool waited) { updateSegmentationNow(waited); }, true);
}

void LumitagWidget::updateSegmentationNow(bool render)
{
    ImageAnnotationWidget& view = *ui_->imageWidget;
    if (view.editMode != EditMode::Segmentation)
        return;
    if (const auto failure
        = segmentationFailure([&] { models_.segmenter().updateCarrier(view.annotations, view.sourceImage()); }))
        showInferenceFailure(*failure);
    if (render)
        view.render();
}

void LumitagWidget::segmentNewAnnotation(Annotation& annotation, const QPoint& click)
{
    if (!segmentationModelsReady())
        return;
    ImageAnnotationWidget& view = *ui_->imageWidget;
    const cv::Mat& image = view.sourceImage();
    // The click in full-resolution pixels.
    const cv::Point2f pixel(
        static_cast<float>(image.cols) / static_cast<float>(view.displayedCols()) * static_cast<float>(click.x()),
        static_cast<float>(image.rows) / static_cast<float>(view.displayedRows()) * static_cast<float>(click.y()));
    if (!models_.busy() && models_.embeddingReady()) {
        if (const auto failure
            = segmentationFailure([&] { models_.segmenter().segmentFromPoint(annotation, pixel, image); }))
            showInferenceFailure(*failure);
        return;
    }
    // The embedding is not there yet: the annotation goes in as the click
    // made it (the caller clamps it and adds its class), and takes its
    // outline and fitted box when the embedding comes.
    const BoundingBox placed = clampedToImage(annotation.rect);
    models_.whenSegmentationReady([this, placed, pixel](bool) {
        ImageAnnotationWidget& shown = *ui_->imageWidget;
        AnnotationList& annotations = imageAnnotations();
        const auto found = findByBox(annotations, placed);
        if (found == annotations.end())
            return;
        Annotation segmented = *found;
        if (const auto failure = segmentationFailure(
                [&] { models_.segmenter().segmentFromPoint(segmented, pixel, shown.sourceImage()); })) {
            showInferenceFailure(*failure);
            return;
        }
        segmented.rect = clampedToImage(segmented.rect);
        eraseByBox(annotations, placed);
        annotations.insert(segmented);
        if (shown.editMode == EditMode::Default && shown.selectedRect == placed)
            shown.selectedRect = segmented.rect;
        if (shown.editMode == EditMode::Segmentation && editorState_.segmentedRect == placed)
            editorState_.segmentedRect = segmented.rect;
        shown.render();
    });
}

void LumitagWidget::dropSegmentedCopy()
{
    ImageAnnotationWidget& view = *ui_->imageWidget;
    if (!segmentationModelsReady()) {
        editor_->insertDroppedCopy(view.heldAnnotation);
        return;
    }
    // The held annotation as it is at the click; it stays held.
    models_.whenSegmentationReady([this, held = view.heldAnnotation](bool waited) {
        ImageAnnotationWidget& shown = *ui_->imageWidget;
        Annotation copy = held;
        const auto failure
            = segmentationFailure([&] { copy = models_.segmenter().segmentedCopy(held, shown.sourceImage()); });
        if (failure)
            showInferenceFailure(*failure);
        // A drop made while the annotation is still held counts as one step
        // of its drag cycle; one that waited for the embedding lands where
        // the image's annotations are now.
        if (shown.editMode == EditMode::Default)
            editor_->insertDroppedCopy(copy);
        else
            imageAnnotations().insert(copy);
        if (waited)
            shown.render();
    });
}
