// Model loading and auto-annotation of the editor panel. Loading asks for the
// files with a quick selection dialog when the given ones do not exist; every
// failure of a model load or run is shown as a warning box and leaves the
// program running.
#include "app/LumitagWidget.h"

#include "annotation/SettingsKeys.h"
#include "annotation/SettingsStore.h"
#include "app/ModalDialogs.h"
#include "app/QuickSelectionDialog.h"
#include "editor/AnnotationEditor.h"
#include "editor/ImageAnnotationWidget.h"
#include "inference/AutoAnnotation.h"
#include "inference/ClassDefinitionMerge.h"
#include "inference/InferenceError.h"
#include "inference/ModelLoading.h"
#include "inference/UserMessages.h"
#include "ui_LumitagWidget.h"

#include <QFileInfo>
#include <QMainWindow>
#include <QStatusBar>

#include <opencv2/core.hpp>

#include <new>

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
    // A detector that does not load leaves the one in use, and the
    // remembered path, as they were.
    QString note;
    if (const auto failure = reloadDetector(detector_, path, &note)) {
        showInferenceFailure(*failure);
        return;
    }
    SettingsStore::setValue(SettingsKeys::DefaultDetectorMetaFilePath, path);
    for (const ClassDefinition& definition : detector_.meta.Classes)
        mergeClassDefinition(ui_->imageWidget->classDefinitions, definition);
    detectorStatus_ = detectorLayoutText(detector_);
    if (!note.isEmpty())
        detectorStatus_ += QStringLiteral(" ") + note;
    if (auto* mainWindow = qobject_cast<QMainWindow*>(window()))
        mainWindow->statusBar()->showMessage(detectorStatus_);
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
    if (const auto failure = loadSegmentationModelPair(samEncoder_, samDecoder_, encoder, decoder)) {
        showInferenceFailure(*failure);
        return;
    }
    SettingsStore::setValue(SettingsKeys::DefaultSamEncoderFilePath, encoder);
    SettingsStore::setValue(SettingsKeys::DefaultSamDecoderFilePath, decoder);
    // An embedding of the previous encoder would mislead the new decoder even
    // when it has the same length: the next request computes it afresh.
    session_.imageEmbedding.clear();
}

void LumitagWidget::autoAnnotateRequested()
{
    // Asked for by the user: nothing happening would look like nothing found.
    if (ui_->groupBox_Proc_ObjectDetection->isChecked() && !detector_.isReady()
        && !imageStream_.currentImage().empty()) {
        showInferenceFailure(autoAnnotationFailedText(detectorMissingText()));
        return;
    }
    autoAnnotateCurrent();
}

void LumitagWidget::autoAnnotateCurrent()
{
    const cv::Mat& image = imageStream_.currentImage();
    if (image.empty())
        return;
    settleEditing();
    AutoAnnotationSettings settings;
    settings.detect = ui_->groupBox_Proc_ObjectDetection->isChecked();
    settings.confidenceThreshold = thresholdFromPercent(ui_->spinBox_Proc_ObjectDetectionThresh->value());
    settings.keypointThreshold = thresholdFromPercent(ui_->spinBox_Proc_KeypointPairDetectionThresh->value());
    settings.iouThreshold = thresholdFromPercent(ui_->spinBox_Proc_IoUThresh->value());
    settings.segment = ui_->checkBox_Proc_ApplySegmentationOnAutoAnnotation->isChecked();
    // Without the segment-anything models the detections are still shown,
    // unsegmented, and the user is told why.
    const bool segmentationMissing
        = settings.detect && detector_.isReady() && settings.segment && !segmenter_.modelsLoaded();
    if (segmentationMissing)
        settings.segment = false;

    ImageAnnotationWidget& view = *ui_->imageWidget;
    try {
        view.annotations = autoAnnotate(
            image, settings, detector_, samEncoder_, samDecoder_, session_.imageEmbedding, &segmenter_.runs);
    } catch (const InferenceError& error) {
        // The annotations stay as they were.
        view.render();
        showInferenceFailure(autoAnnotationFailedText(QString::fromUtf8(error.what())));
        return;
    } catch (const cv::Exception& error) {
        view.render();
        showInferenceFailure(autoAnnotationFailedText(QString::fromUtf8(error.what())));
        return;
    } catch (const std::bad_alloc&) {
        view.render();
        showInferenceFailure(autoAnnotationFailedText(outOfMemoryText()));
        return;
    }
    view.render();
    refreshStatus();
    if (segmentationMissing)
        showInferenceFailure(segmentationModelsMissingText());
}

const std::vector<ClassDefinition>& LumitagWidget::detectorClassDefinitions() const
{
    return detector_.meta.Classes;
}
