// Model loading and auto-annotation of the editor panel. Loading asks for the
// files with a quick selection dialog when the given ones do not exist; every
// failure of a model load or run is shown as a warning box and leaves the
// program running.
#include "app/LumitagWidget.h"

#include "app/QuickSelectionDialog.h"
#include "editor/AnnotationEditor.h"
#include "editor/ImageAnnotationWidget.h"
#include "editor/StartupTrace.h"
#include "inference/UserMessages.h"
#include "ui_LumitagWidget.h"

#include <QFileInfo>

#include <opencv2/core.hpp>

namespace {

bool isExistingFile(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

} // namespace

void LumitagWidget::showInferenceFailure(const QString& text)
{
    reportFailure(inferenceMessageTitle(), text);
}

void LumitagWidget::loadDetector(const QString& metaPath)
{
    QString path = metaPath;
    if (!isExistingFile(path)) {
        // The dialog always starts from the path the panel started with; the
        // setting holds the last accepted one.
        path = defaultDetectorMetaPath_;
        Vantor::QuickSelectionDialog dialog(tr("Load Object Detection Model"), this);
        dialog.addOpenFileEntry(tr("Detections Meta File"), "*.meta.json *.onnx", &path, true, false);
        if (dialog.exec() != QDialog::Accepted)
            return;
    }
    models_.loadDetector(path);
}

void LumitagWidget::loadSegmentationModels(const QString& encoderPath, const QString& decoderPath)
{
    QString encoder = encoderPath;
    QString decoder = decoderPath;
    if (!isExistingFile(encoder) || !isExistingFile(decoder)) {
        encoder = defaultSamEncoderPath_;
        decoder = defaultSamDecoderPath_;
        Vantor::QuickSelectionDialog dialog(tr("Load SAM Encoder/Decoder Models"), this);
        dialog.addOpenFileEntry(tr("SAM Image Encoder Model"), "*encoder*.onnx", &encoder, true, false);
        dialog.addOpenFileEntry(tr("SAM Decoder Model"), "*decoder*.onnx", &decoder, true, false);
        if (dialog.exec() != QDialog::Accepted)
            return;
    }
    models_.loadSegmentationModels(encoder, decoder);
}

void LumitagWidget::autoAnnotateRequested()
{
    if (opening_.unreadableOpen()) {
        showInferenceFailure(autoAnnotationFailedText("could not read " + opening_.unreadablePath()));
        return;
    }
    // Asked for by the user: nothing happening would look like nothing found.
    // A detector that is still loading will be there when the run starts.
    if (ui_->groupBox_Proc_ObjectDetection->isChecked() && !models_.detector().isReady() && !models_.detectorLoading()
        && !opening_.stream().currentImage().empty()) {
        showInferenceFailure(autoAnnotationFailedText(detectorMissingText()));
        return;
    }
    autoAnnotateCurrent(true);
}

AutoAnnotationSettings LumitagWidget::autoAnnotationSettings() const
{
    AutoAnnotationSettings settings;
    settings.detect = ui_->groupBox_Proc_ObjectDetection->isChecked();
    settings.confidenceThreshold = thresholdFromPercent(ui_->spinBox_Proc_ObjectDetectionThresh->value());
    settings.keypointThreshold = thresholdFromPercent(ui_->spinBox_Proc_KeypointPairDetectionThresh->value());
    settings.iouThreshold = thresholdFromPercent(ui_->spinBox_Proc_IoUThresh->value());
    settings.segment = ui_->checkBox_Proc_ApplySegmentationOnAutoAnnotation->isChecked();
    return settings;
}

void LumitagWidget::autoAnnotateCurrent(bool byUser)
{
    // The job keeps the decoded image alive by its own reference; the image
    // stream replaces, never changes, the matrix it holds.
    const cv::Mat image = opening_.stream().currentImage();
    if (image.empty())
        return;
    settleEditing();
    models_.autoAnnotate(image, autoAnnotationSettings(), byUser);
}

void LumitagWidget::applyAutoAnnotation(const RequestStamp& stamp, AutoAnnotationResult& result)
{
    const Staleness staleness = models_.takeResult(stamp, result);
    if (staleness == Staleness::ImageChanged)
        return;
    // Whatever became of the result, a save that waited for it writes what
    // the image shows afterwards.
    struct SaveAfterwards {
        LumitagWidget* panel;
        ~SaveAfterwards() { panel->saveWhenAutoAnnotationEnded(); }
    } saveAfterwards { this };
    ImageAnnotationWidget& view = *ui_->imageWidget;
    // A newer request, a cancel, or the user's edits meanwhile: the result
    // would overwrite what the user sees now, so it is dropped.
    if (staleness != Staleness::Current)
        return;
    if (!result.failure.isEmpty()) {
        // The annotations stay as they were.
        view.render();
        showInferenceFailure(result.failure);
        return;
    }
    const EditSnapshot before = editor_->snapshot();
    view.annotations = std::move(result.annotations);
    // The name list offers the classes found, as it does for an opened file.
    classList_->addUnknownClasses(editor_->liveClassNames());
    if (result.byUser)
        editor_->recordStep(before);
    else
        work_.setOpenedAnnotations(editor_->imageAnnotations());
    StartupTrace::markAfterNextPaint(StartupTrace::AnnotationsPainted);
    view.render();
    refreshUnsavedMark();
    if (result.segmentationMissing)
        showInferenceFailure(segmentationModelsMissingText());
}

bool LumitagWidget::autoAnnotationPending() const
{
    return models_.autoAnnotationRunning() || openingWaitsForWorkAhead();
}

void LumitagWidget::saveWhenAutoAnnotationEnded()
{
    if (!models_.saveWaiting() || autoAnnotationPending())
        return;
    models_.setSaveWaiting(false);
    saveAnnotations();
}

const std::vector<ClassDefinition>& LumitagWidget::detectorClassDefinitions() const
{
    return models_.detector().meta.Classes;
}
