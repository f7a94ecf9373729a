// Model work of the editor panel off the window's thread: the job queue's
// feedback (status bar part, busy cursor), Esc to cancel, and the
// segmentation requests that wait for the image's embedding.
#include "app/LumitagWidget.h"

#include "editor/AnnotationEditor.h"
#include "editor/ImageAnnotationWidget.h"
#include "inference/AutoAnnotation.h"
#include "inference/InferenceError.h"
#include "inference/UserMessages.h"
#include "ui_LumitagWidget.h"

#include <QLabel>
#include <QTimer>

#include <opencv2/core.hpp>

#include <memory>
#include <new>

void LumitagWidget::setUpModelJobs()
{
    // The label belongs to the main window's status bar once it is placed
    // there; until then (a panel on its own) the panel deletes it.
    jobStatusLabel_ = new QLabel();
    jobStatusLabel_->setObjectName("label_JobStatus");
    jobStatusLabel_->hide();
    jobStatusTimer_ = new QTimer(this);
    jobStatusTimer_->setInterval(100);
    connect(jobStatusTimer_, &QTimer::timeout, this, &LumitagWidget::showJobState);
    passedOverTimer_ = new QTimer(this);
    passedOverTimer_->setSingleShot(true);
    passedOverTimer_->setInterval(250);
    connect(passedOverTimer_, &QTimer::timeout, this, [this] { autoAnnotateCurrent(); });
    jobs_.onChanged = [this] {
        showJobState();
        if (!jobs_.busy())
            runWaitingSegmentation();
        if (!jobs_.busy())
            prepareNextImage();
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
    return ::jobStatusText(jobs_.runningLabel(), jobs_.runningMs());
}

void LumitagWidget::showJobState()
{
    const bool busy = jobs_.busy();
    const QString text = jobStatusText();
    if (jobStatusLabel_) {
        if (jobStatusLabel_->text() != text)
            jobStatusLabel_->setText(text);
        jobStatusLabel_->setVisible(!text.isEmpty());
    }
    if (busy && !jobStatusTimer_->isActive())
        jobStatusTimer_->start();
    else if (!busy)
        jobStatusTimer_->stop();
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
    // An auto-annotation waiting to see whether the image is passed over
    // starts now.
    if (passedOverTimer_->isActive()) {
        passedOverTimer_->stop();
        autoAnnotateCurrent();
    }
    return jobs_.waitIdle(timeoutMs);
}

void LumitagWidget::cancelModelWork()
{
    passedOverTimer_->stop();
    // An opening that waits for the work ahead on its image gives it up.
    if (openingWaitsForWorkAhead())
        dropPreparedWork();
    requests_.cancelAll();
    pendingSegmentation_.clear();
    jobs_.cancelAll();
    // Esc on the image: a save that waited for its auto-annotation writes
    // what the image shows now.
    saveWhenAutoAnnotationEnded();
}

bool LumitagWidget::segmentationModelsReady()
{
    // Models that are still loading will be there before the request runs.
    if (segmenter_.modelsLoaded() || segmentationLoading_)
        return true;
    showInferenceFailure(segmentationModelsMissingText());
    return false;
}

bool LumitagWidget::embeddingReady() const
{
    const ImageEmbedding& embedding = session_.imageEmbedding;
    return !embedding.empty() && embedding.size() == samEncoder_.embeddingLength();
}

void LumitagWidget::whenSegmentationReady(std::function<void(bool waited)> request, bool refresh)
{
    if (!jobs_.busy() && embeddingReady()) {
        request(false);
        return;
    }
    auto later = [request = std::move(request)] { request(true); };
    if (refresh)
        pendingSegmentation_.addRefresh(std::move(later));
    else
        pendingSegmentation_.add(std::move(later));
    // While other work runs, the requests wait for it to end (it may bring
    // the embedding along); runWaitingSegmentation goes on from there.
    if (!jobs_.busy())
        submitEncoding();
}

void LumitagWidget::runWaitingSegmentation()
{
    if (pendingSegmentation_.empty())
        return;
    if (embeddingReady()) {
        pendingSegmentation_.runAll();
        refreshStatus();
    } else if (samEncoder_.isReady())
        submitEncoding();
    else
        pendingSegmentation_.clear();
}

void LumitagWidget::submitEncoding()
{
    struct Encoding {
        cv::Mat image;
        ImageEmbedding embedding;
        bool ran = false;
        QString failure;
    };
    auto encoding = std::make_shared<Encoding>();
    encoding->image = ui_->imageWidget->sourceImage();
    encoding->embedding = session_.imageEmbedding;
    const RequestStamp stamp = requests_.issue(ModelRequestKind::Embedding);
    ModelJobs::Job job;
    job.label = tr("Encoding image…");
    job.work = [this, encoding] {
        try {
            encoding->ran = ensureImageEmbedding(samEncoder_, encoding->image, encoding->embedding);
        } catch (const InferenceError& error) {
            encoding->failure = segmentationFailedText(QString::fromUtf8(error.what()));
        } catch (const cv::Exception& error) {
            encoding->failure = segmentationFailedText(QString::fromUtf8(error.what()));
        } catch (const std::bad_alloc&) {
            encoding->failure = segmentationFailedText(outOfMemoryText());
        }
    };
    job.apply = [this, encoding, stamp] {
        if (encoding->ran)
            ++segmenter_.runs.encoder;
        if (!requests_.isCurrent(stamp, ui_->imageWidget->annotations)) {
            // Another image: its own requests were cleared with the change.
            return;
        }
        if (!encoding->failure.isEmpty()) {
            pendingSegmentation_.clear();
            showInferenceFailure(encoding->failure);
            return;
        }
        session_.imageEmbedding = std::move(encoding->embedding);
        if (!embeddingReady())
            pendingSegmentation_.clear();
    };
    job.dropped = [this] { pendingSegmentation_.clear(); };
    jobs_.submit(std::move(job));
}

void LumitagWidget::settleModelWork(bool leaving)
{
    // Waiting segmentation requests are user edits, and a save that waits
    // for the auto-annotation was asked for: both end here first.
    if (!pendingSegmentation_.empty() || saveAfterAutoAnnotation_)
        jobs_.waitIdle();
    if (leaving)
        cancelModelWork();
}
