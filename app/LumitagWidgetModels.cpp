// Model loading and auto-annotation of the editor panel. Loading asks for the
// files with a quick selection dialog when the given ones do not exist; every
// failure of a model load or run is shown as a warning box and leaves the
// program running.
#include "app/LumitagWidget.h"

#include "annotation/SettingsKeys.h"
#include "annotation/SettingsStore.h"
#include "app/LumitagWidgetResults.h"
#include "app/ModalDialogs.h"
#include "app/QuickSelectionDialog.h"
#include "editor/AnnotationEditor.h"
#include "editor/ImageAnnotationWidget.h"
#include "editor/StartupTrace.h"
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

#include <memory>
#include <new>
#include <optional>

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
    // The model loads in the background into a detector of its own, which
    // replaces the one in use only when it loaded: a detector that does not
    // load leaves the one in use, and the remembered path, as they were.
    struct Loading {
        Detector detector;
        std::optional<QString> failure;
        QString note;
    };
    auto loading = std::make_shared<Loading>();
    ModelJobs::Job job;
    job.label = tr("Loading detector…");
    job.keepOnCancel = true;
    job.work = [loading, path] { loading->failure = reloadDetector(loading->detector, path, &loading->note); };
    job.apply = [this, loading, path] {
        detectorLoading_ = false;
        if (loading->failure) {
            showInferenceFailure(*loading->failure);
            return;
        }
        detector_ = std::move(loading->detector);
        ++modelGeneration_;
        SettingsStore::setValue(SettingsKeys::DefaultDetectorMetaFilePath, path);
        for (const ClassDefinition& definition : detector_.meta.Classes)
            mergeClassDefinition(ui_->imageWidget->classDefinitions, definition);
        // An image opened while the detector loaded was drawn without the
        // keypoint names and skeletons of its classes.
        ui_->imageWidget->render();
        detectorStatus_ = detectorLayoutText(detector_);
        if (!loading->note.isEmpty())
            detectorStatus_ += QStringLiteral(" ") + loading->note;
        if (auto* mainWindow = qobject_cast<QMainWindow*>(window()))
            mainWindow->statusBar()->showMessage(detectorStatus_);
    };
    job.dropped = [this] { detectorLoading_ = false; };
    detectorLoading_ = true;
    jobs_.submit(std::move(job));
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
    struct Loading {
        SamEncoder encoder;
        SamDecoder decoder;
        std::optional<QString> failure;
    };
    auto loading = std::make_shared<Loading>();
    ModelJobs::Job job;
    job.label = tr("Loading segmentation models…");
    job.keepOnCancel = true;
    job.work = [loading, encoder, decoder] {
        loading->failure = loadSegmentationModelPair(loading->encoder, loading->decoder, encoder, decoder);
    };
    job.apply = [this, loading, encoder, decoder] {
        segmentationLoading_ = false;
        if (loading->failure) {
            showInferenceFailure(*loading->failure);
            return;
        }
        samEncoder_ = std::move(loading->encoder);
        samDecoder_ = std::move(loading->decoder);
        ++modelGeneration_;
        SettingsStore::setValue(SettingsKeys::DefaultSamEncoderFilePath, encoder);
        SettingsStore::setValue(SettingsKeys::DefaultSamDecoderFilePath, decoder);
        // An embedding of the previous encoder would mislead the new decoder
        // even when it has the same length: the next request computes it afresh.
        session_.imageEmbedding.clear();
    };
    job.dropped = [this] { segmentationLoading_ = false; };
    segmentationLoading_ = true;
    jobs_.submit(std::move(job));
}

void LumitagWidget::autoAnnotateRequested()
{
    if (opening_.unreadableOpen()) {
        showInferenceFailure(autoAnnotationFailedText("could not read " + opening_.unreadablePath()));
        return;
    }
    // Asked for by the user: nothing happening would look like nothing found.
    // A detector that is still loading will be there when the run starts.
    if (ui_->groupBox_Proc_ObjectDetection->isChecked() && !detector_.isReady() && !detectorLoading_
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
    const AutoAnnotationSettings settings = autoAnnotationSettings();

    auto result = std::make_shared<AutoAnnotationResult>();
    result->embedding = session_.imageEmbedding;
    result->byUser = byUser;
    const RequestStamp stamp = requests_.issue(ModelRequestKind::AutoAnnotation, ui_->imageWidget->annotations);
    autoAnnotationStamp_ = stamp;
    ModelJobs::Job job;
    job.label = tr("Detecting…");
    // The models are read when the job runs: a load queued before it is in
    // place by then.
    job.work = [this, image, settings, result] {
        AutoAnnotationSettings run = settings;
        // Without the segment-anything models the detections are still
        // shown, unsegmented, and the user is told why.
        result->segmentationMissing
            = run.detect && detector_.isReady() && run.segment && !(samEncoder_.isReady() && samDecoder_.isReady());
        if (result->segmentationMissing)
            run.segment = false;
        try {
            result->annotations
                = autoAnnotate(image, run, detector_, samEncoder_, samDecoder_, result->embedding, &result->runs);
        } catch (const InferenceError& error) {
            result->failure = autoAnnotationFailedText(QString::fromUtf8(error.what()));
        } catch (const cv::Exception& error) {
            result->failure = autoAnnotationFailedText(QString::fromUtf8(error.what()));
        } catch (const std::bad_alloc&) {
            result->failure = autoAnnotationFailedText(outOfMemoryText());
        }
    };
    job.apply = [this, stamp, result] { applyAutoAnnotation(stamp, *result); };
    job.dropped = [this] { saveWhenAutoAnnotationEnded(); };
    jobs_.submit(std::move(job));
}

void LumitagWidget::applyAutoAnnotation(const RequestStamp& stamp, AutoAnnotationResult& result)
{
    segmenter_.runs.detector += result.runs.detector;
    segmenter_.runs.encoder += result.runs.encoder;
    segmenter_.runs.decoder += result.runs.decoder;
    segmenter_.runs.limits.add(result.runs.limits);
    ImageAnnotationWidget& view = *ui_->imageWidget;
    const Staleness staleness = requests_.check(stamp, view.annotations);
    if (staleness == Staleness::ImageChanged)
        return;
    if (autoAnnotationStamp_ && autoAnnotationStamp_->request == stamp.request)
        autoAnnotationStamp_.reset();
    // Whatever became of the result, a save that waited for it writes what
    // the image shows afterwards.
    struct SaveAfterwards {
        LumitagWidget* panel;
        ~SaveAfterwards() { panel->saveWhenAutoAnnotationEnded(); }
    } saveAfterwards { this };
    // The embedding belongs to the image whatever became of the request.
    if (!embeddingReady() && result.embedding.size() == samEncoder_.embeddingLength() && !result.embedding.empty())
        session_.imageEmbedding = std::move(result.embedding);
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
    return passedOverTimer_->isActive() || openingWaitsForWorkAhead()
        || (autoAnnotationStamp_ && requests_.isCurrent(*autoAnnotationStamp_, ui_->imageWidget->annotations));
}

void LumitagWidget::saveWhenAutoAnnotationEnded()
{
    if (!saveAfterAutoAnnotation_ || autoAnnotationPending())
        return;
    saveAfterAutoAnnotation_ = false;
    saveAnnotations();
}

const std::vector<ClassDefinition>& LumitagWidget::detectorClassDefinitions() const
{
    return detector_.meta.Classes;
}
