// Model work of the editor panel off the window's thread (editor/ModelWork):
// its feedback (status bar part, busy cursor), Esc to cancel, and the
// segmentation requests that wait for the image's embedding.
#include "app/LumitagWidget.h"

#include "editor/AnnotationEditor.h"
#include "editor/ImageAnnotationWidget.h"
#include "inference/ClassDefinitionMerge.h"
#include "inference/UserMessages.h"
#include "ui_LumitagWidget.h"

#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>

void LumitagWidget::setUpModelWork()
{
    // The label belongs to the main window's status bar once it is placed
    // there; until then (a panel on its own) the panel deletes it.
    jobStatusLabel_ = new QLabel();
    jobStatusLabel_->setObjectName("label_JobStatus");
    jobStatusLabel_->hide();
    models_.shownImage = [this] { return ui_->imageWidget->sourceImage(); };
    models_.liveAnnotations = [this]() -> const AnnotationList& { return ui_->imageWidget->annotations; };
    models_.onFailure = [this](const QString& text) { showInferenceFailure(text); };
    models_.onChanged = [this] { showJobState(); };
    models_.onIdle = [this] { prepareNextImage(); };
    models_.onSegmentationRan = [this] { refreshStatus(); };
    models_.onStayed = [this] { autoAnnotateCurrent(); };
    models_.onAutoAnnotated
        = [this](const RequestStamp& stamp, AutoAnnotationResult& result) { applyAutoAnnotation(stamp, result); };
    models_.onAutoAnnotationDropped = [this] { saveWhenAutoAnnotationEnded(); };
    models_.onDetectorLoaded = [this] {
        for (const ClassDefinition& definition : models_.detector().meta.Classes)
            mergeClassDefinition(ui_->imageWidget->classDefinitions, definition);
        // An image opened while the detector loaded was drawn without the
        // keypoint names and skeletons of its classes.
        ui_->imageWidget->render();
        if (auto* mainWindow = qobject_cast<QMainWindow*>(window()))
            mainWindow->statusBar()->showMessage(models_.detectorStatus());
    };
}

QString LumitagWidget::jobStatusText() const
{
    // Work ahead on the next image is not the user's: it is not announced
    // unless something the user asked for waits for it.
    if (onlyWorkingAhead())
        return QString();
    if (carry_.active())
        return carry_.statusText();
    return models_.statusText();
}

void LumitagWidget::showJobState()
{
    const bool busy = models_.busy();
    const QString text = jobStatusText();
    if (jobStatusLabel_) {
        if (jobStatusLabel_->text() != text)
            jobStatusLabel_->setText(text);
        jobStatusLabel_->setVisible(!text.isEmpty());
    }
    ImageAnnotationWidget& view = *ui_->imageWidget;
    // Work ahead on the next image keeps nothing the user asked for waiting.
    if (busy && !onlyWorkingAhead())
        view.setCursor(Qt::BusyCursor);
    else
        view.unsetCursor();
}

bool LumitagWidget::waitForModels(int timeoutMs)
{
    // The image asked for comes first: opening it may start model work.
    if (!waitForImage(timeoutMs))
        return false;
    return models_.wait(timeoutMs);
}

void LumitagWidget::cancelModelWork()
{
    // An opening that waits for the work ahead on its image gives it up.
    if (openingWaitsForWorkAhead())
        dropPreparedWork();
    models_.cancel();
    // Esc on the image: a save that waited for its auto-annotation writes
    // what the image shows now.
    saveWhenAutoAnnotationEnded();
}

bool LumitagWidget::segmentationModelsReady()
{
    if (models_.segmentationModelsComing())
        return true;
    showInferenceFailure(segmentationModelsMissingText());
    return false;
}

void LumitagWidget::settleModelWork(bool leaving)
{
    // Waiting segmentation requests are user edits, and a save that waits
    // for the auto-annotation was asked for: both end here first.
    models_.settle();
    if (leaving)
        cancelModelWork();
}
