// Work ahead: while the user works on an image, the next one in the direction
// of travel is decoded and, once the user has stayed a moment and the models
// are free, auto-annotated under the load policy and encoded when quick
// segmentation is on. Opening that image then shows it at once with its
// results. What was prepared is used only when it was made from the inputs
// the opening would use (editor/PreparedImage), and is dropped when the user
// goes elsewhere. At most one image is kept ahead.
#include "app/LumitagWidget.h"

#include "annotation/ImageFiles.h"
#include "editor/ImageAnnotationWidget.h"
#include "ui_LumitagWidget.h"

#include <QTimer>

#include <atomic>
#include <memory>
#include <optional>

namespace {

QString preparingLabel()
{
    return LumitagWidget::tr("Preparing the next image…");
}

} // namespace

LumitagWidget::AutoAnnotationResult LumitagWidget::takeWorkAhead(PreparedImage& prepared)
{
    AutoAnnotationResult result;
    result.annotations = std::move(prepared.annotations);
    result.embedding = std::move(prepared.embedding);
    result.runs = prepared.runs;
    result.segmentationMissing = prepared.segmentationMissing;
    result.failure = prepared.failure;
    return result;
}

struct LumitagWidget::Preparation {
    PreparedImage prepared;
    // The decoded image (shares the pixels that the loader keeps ahead).
    cv::Mat image;
    // Set when the work is no longer wanted; queued work then does not run.
    std::atomic<bool> dropped { false };
    bool finished = false;
    // The user opened the image while the work ran: its result is applied as
    // the opening's auto-annotation (this request) when it ends.
    std::optional<RequestStamp> arrival;
};

bool LumitagWidget::onlyWorkingAhead() const
{
    return preparation_ && !preparation_->finished && !preparation_->arrival && models_.jobs().waiting() == 0
        && !models_.segmentationWaiting() && models_.jobs().runningLabel() == preparingLabel();
}

bool LumitagWidget::openingWaitsForWorkAhead() const
{
    return preparation_ && !preparation_->finished && preparation_->arrival;
}

void LumitagWidget::setPrefetchEnabled(bool enabled)
{
    prefetchEnabled_ = enabled;
    if (enabled)
        return;
    prefetchTimer_->stop();
    opening_.loader().dropPrefetch();
    dropPreparedWork();
}

void LumitagWidget::setUpPrefetch()
{
    // The user stays on an image for this long before work ahead starts, so
    // that PgUp/PgDown held down (the first repeat comes after about half a
    // second) never runs the detector on an image it passes over.
    prefetchTimer_ = new QTimer(this);
    prefetchTimer_->setSingleShot(true);
    prefetchTimer_->setInterval(800);
    connect(prefetchTimer_, &QTimer::timeout, this, &LumitagWidget::prepareNextImage);
    opening_.loader().onPrefetchDone = [this] {
        if (!prefetchTimer_->isActive())
            prepareNextImage();
    };
}

QString LumitagWidget::nextImagePath() const
{
    return opening_.nextPath();
}

PreparedInputs LumitagWidget::preparedInputs(const QString& path) const
{
    PreparedInputs inputs;
    inputs.imagePath = path;
    inputs.settings = autoAnnotationSettings();
    inputs.models = models_.generation();
    inputs.embeddingFile = fileVersion(embeddingFilePath(path));
    return inputs;
}

void LumitagWidget::dropPreparedWork()
{
    if (preparation_)
        preparation_->dropped = true;
    preparation_.reset();
}

void LumitagWidget::prefetchNextImage()
{
    prefetchTimer_->stop();
    const QString next = nextImagePath();
    if (next.isEmpty() || !prefetchEnabled_) {
        opening_.loader().dropPrefetch();
        return;
    }
    opening_.loader().prefetch(next);
    prefetchTimer_->start();
}

void LumitagWidget::prepareNextImage()
{
    const QString next = nextImagePath();
    if (next.isEmpty() || !prefetchEnabled_ || prefetchTimer_->isActive() || models_.waitingToAnnotate()
        || opening_.loader().prefetchPath() != next || !opening_.loader().prefetchDone())
        return;
    if (preparation_ && preparation_->prepared.request.inputs.imagePath == next)
        return;
    // The models are free: the window's own work always goes first.
    if (models_.busy())
        return;
    const cv::Mat image = opening_.loader().prefetchedImage();
    if (image.empty())
        return;
    PreparedRequest request;
    request.inputs = preparedInputs(next);
    // The load policy, as loadCurrentImage applies it; edits kept from an
    // earlier visit come back instead of any auto-annotation.
    const UnsavedEdits::Edit* keptEdit = work_.kept().find(next);
    const bool kept = keptEdit && !keptEdit->byModel;
    request.annotate = !kept && models_.detector().isReady() && request.inputs.settings.detect
        && (ui_->radioButton_AutoAnnotateAlways->isChecked() || ui_->radioButton_AutoAnnotateOnEmpty->isChecked());
    request.onlyWhenUnannotated = !ui_->radioButton_AutoAnnotateAlways->isChecked();
    request.encode = ui_->groupBox_Proc_QuickSegmentation->isChecked() && models_.encoder().isReady();
    if (!request.annotate && !request.encode)
        return;
    dropPreparedWork();
    auto preparation = std::make_shared<Preparation>();
    preparation->prepared.request = request;
    preparation->image = image;
    preparation_ = preparation;
    ModelJobs::Job job;
    job.label = preparingLabel();
    // The window's own requests dropping their work (Esc, an image change)
    // leave this alone: it decides by itself whether it is still wanted.
    job.keepOnCancel = true;
    job.work = [this, preparation] {
        if (!preparation->dropped)
            prepareImage(
                preparation->prepared, preparation->image, models_.detector(), models_.encoder(), models_.decoder());
    };
    job.apply = [this, preparation] { preparedWorkEnded(preparation); };
    models_.jobs().submit(std::move(job));
}

void LumitagWidget::preparedWorkEnded(const std::shared_ptr<Preparation>& preparation)
{
    preparation->finished = true;
    // The pixels stay with the image loader (or go with it).
    preparation->image.release();
    if (preparation->dropped || preparation != preparation_) {
        if (preparation == preparation_)
            preparation_.reset();
        return;
    }
    if (!preparation->arrival)
        return;
    // The user is on the image already and its auto-annotation waited for this work.
    preparation_.reset();
    PreparedImage& prepared = preparation->prepared;
    if (!prepared.annotated) {
        // The annotation file held annotations when the work ran, and no
        // longer does: the opening's auto-annotation runs now.
        if (models_.requests().isCurrent(*preparation->arrival, ui_->imageWidget->annotations))
            autoAnnotateCurrent();
        return;
    }
    AutoAnnotationResult result = takeWorkAhead(prepared);
    applyAutoAnnotation(*preparation->arrival, result);
}

bool LumitagWidget::usePreparedWork(bool autoAnnotate)
{
    std::shared_ptr<Preparation> preparation = preparation_;
    const QString path = opening_.stream().currentPath();
    if (!preparation || preparation->prepared.request.inputs.imagePath != path) {
        dropPreparedWork();
        return false;
    }
    PreparedImage& prepared = preparation->prepared;
    const PreparedInputs now = preparedInputs(path);
    const bool annotationUsable = autoAnnotate && prepared.request.annotate
        && sameInputs(prepared.request.inputs, now, true) && (prepared.annotated || !preparation->finished);
    if (!preparation->finished) {
        if (!annotationUsable) {
            dropPreparedWork();
            return false;
        }
        // Still running for this image: its result is this opening's.
        preparation->arrival
            = models_.requests().issue(ModelRequestKind::AutoAnnotation, ui_->imageWidget->annotations);
        return true;
    }
    preparation_.reset();
    if (annotationUsable) {
        AutoAnnotationResult result = takeWorkAhead(prepared);
        applyAutoAnnotation(
            models_.requests().issue(ModelRequestKind::AutoAnnotation, ui_->imageWidget->annotations), result);
        return true;
    }
    // Only the embedding is of use.
    if (sameInputs(prepared.request.inputs, now, false) && !models_.embeddingReady()
        && prepared.embedding.size() == models_.encoder().embeddingLength() && !prepared.embedding.empty()) {
        session_.imageEmbedding = std::move(prepared.embedding);
        models_.addEncoderRuns(prepared.runs.encoder);
    }
    return false;
}
