// Quick segmentation operations of the editor panel, as the editing rules call
// them: Q, Space, the guides of Segmentation mode, and the segmented click and
// drop. The outlines come from editor/QuickSegmentation on the view's
// full-resolution image; a failed model run is shown as a warning box and
// leaves the annotations as they were.
#include "app/LumitagWidget.h"

#include "editor/AnnotationEditor.h"
#include "editor/ImageAnnotationWidget.h"
#include "inference/InferenceError.h"
#include "inference/UserMessages.h"
#include "ui_LumitagWidget.h"

#include <opencv2/core.hpp>

#include <functional>
#include <new>

namespace {

// Runs one segmentation step; returns the message of a model failure.
std::optional<QString> segmentationFailure(const std::function<void()>& step)
{
    try {
        step();
    } catch (const InferenceError& error) {
        return segmentationFailedText(QString::fromUtf8(error.what()));
    } catch (const cv::Exception& error) {
        return segmentationFailedText(QString::fromUtf8(error.what()));
    } catch (const std::bad_alloc&) {
        return segmentationFailedText(outOfMemoryText());
    }
    return std::nullopt;
}

} // namespace

bool LumitagWidget::segmentationModelsReady()
{
    if (segmenter_.modelsLoaded())
        return true;
    showInferenceFailure(segmentationModelsMissingText());
    return false;
}

void LumitagWidget::quickSegment()
{
    ImageAnnotationWidget& view = *ui_->imageWidget;
    if (!ui_->groupBox_Proc_QuickSegmentation->isChecked() || view.editMode != EditMode::Default || view.editing)
        return;
    if (view.selectedRect.x_c > 0 && segmentationModelsReady()) {
        const auto failure = segmentationFailure([&] {
            if (const auto fitted = segmenter_.segmentBox(view.annotations, view.selectedRect, view.sourceImage()))
                view.selectedRect = *fitted;
        });
        if (failure)
            showInferenceFailure(*failure);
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
    if (!segmentationModelsReady() || !enterSegmentationGuides(view, editorState_))
        return;
    updateSegmentation();
    classList_->showGuides();
}

void LumitagWidget::updateSegmentation()
{
    ImageAnnotationWidget& view = *ui_->imageWidget;
    if (const auto failure
        = segmentationFailure([&] { segmenter_.updateCarrier(view.annotations, view.sourceImage()); }))
        showInferenceFailure(*failure);
}

void LumitagWidget::segmentNewAnnotation(Annotation& annotation, const QPoint& click)
{
    if (!segmentationModelsReady())
        return;
    const ImageAnnotationWidget& view = *ui_->imageWidget;
    const cv::Mat& image = view.sourceImage();
    // The click in full-resolution pixels.
    const cv::Point2f pixel(
        static_cast<float>(image.cols) / static_cast<float>(view.displayedCols()) * static_cast<float>(click.x()),
        static_cast<float>(image.rows) / static_cast<float>(view.displayedRows()) * static_cast<float>(click.y()));
    if (const auto failure = segmentationFailure([&] { segmenter_.segmentFromPoint(annotation, pixel, image); }))
        showInferenceFailure(*failure);
}

void LumitagWidget::dropSegmentedCopy()
{
    ImageAnnotationWidget& view = *ui_->imageWidget;
    Annotation copy = view.heldAnnotation;
    if (segmentationModelsReady()) {
        const auto failure
            = segmentationFailure([&] { copy = segmenter_.segmentedCopy(view.heldAnnotation, view.sourceImage()); });
        if (failure)
            showInferenceFailure(*failure);
    }
    view.annotations.insert(copy);
}
