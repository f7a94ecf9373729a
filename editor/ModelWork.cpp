/*
 * Runs the editor's model loads and model runs as background jobs and hands their results back
 * through the on* callbacks. Each job has a work part that runs in the background and apply or
 * dropped parts for afterwards; the state they share lives in a struct held by a shared_ptr that
 * both lambdas capture. Requests get stamps from requests_, so results for an image since left, or
 * for annotations that have changed, are recognised as stale. jobsChanged, hooked to the queue's
 * change notice, drives the status timer and, once the queue is idle, runs waiting segmentation
 * requests or computes the embedding they need first.
 */
#include "editor/ModelWork.h"

#include "annotation/SettingsKeys.h"
#include "annotation/SettingsStore.h"
#include "inference/ModelLoading.h"
#include "inference/ModelRun.h"
#include "inference/UserMessages.h"

#include <QCoreApplication>

#include <memory>
#include <utility>

namespace {

// Translation context "ModelWork" for the job labels.
QString tr(const char* text)
{
    return QCoreApplication::translate("ModelWork", text);
}

// Callbacks may be left unset: calling an empty std::function would throw bad_function_call, so it
// is skipped.
template <typename F> void call(const std::function<F>& f)
{
    if (f)
        f();
}

} // namespace

ModelWork::ModelWork(ImageEmbedding& embedding)
    : embedding_(embedding)
{
    // Every 100 ms while a job runs, onChanged fires so the shown running time moves on.
    statusTimer_.setInterval(100);
    QObject::connect(&statusTimer_, &QTimer::timeout, [this] { call(onChanged); });
    // Single-shot after 250 ms: each start() restarts it, so while a key flips through images only
    // the image where it stops gets onStayed.
    stayTimer_.setSingleShot(true);
    stayTimer_.setInterval(250);
    QObject::connect(&stayTimer_, &QTimer::timeout, [this] { call(onStayed); });
    // This lambda captures this; the destructor clears it again.
    jobs_.onChanged = [this] { jobsChanged(); };
}

ModelWork::~ModelWork()
{
    // Cleared so that a change notice raised while jobs_ is being destroyed calls nothing on this
    // object.
    jobs_.onChanged = nullptr;
}

void ModelWork::jobsChanged()
{
    // start() on an active timer would restart it, so it is only started when idle.
    if (jobs_.busy() && !statusTimer_.isActive())
        statusTimer_.start();
    else if (!jobs_.busy())
        statusTimer_.stop();
    call(onChanged);
    // busy() is asked again: runWaitingSegmentation may have submitted an encoding job, and onIdle
    // must then wait for that.
    if (!jobs_.busy())
        runWaitingSegmentation();
    if (!jobs_.busy())
        call(onIdle);
}

QString ModelWork::statusText() const
{
    return jobStatusText(jobs_.runningLabel(), jobs_.runningMs());
}

void ModelWork::loadDetector(const QString& path)
{
    // The model loads in the background into a detector of its own, which
    // replaces the one in use only when it loaded: a detector that does not
    // load leaves the one in use, and the remembered path, as they were.
    struct Loading {
        Detector detector;
        // Starts as an empty-string success; a success with a non-empty text is a note added to
        // the status.
        Result<QString> note = QString();
    };
    auto loading = std::make_shared<Loading>();
    ModelJobs::Job job;
    job.label = tr("Loading detector…");
    // keepOnCancel: Esc leaves a load running.
    job.keepOnCancel = true;
    // The work fills only its own Detector; detector_ stays in use until apply swaps it in.
    job.work = [loading, path] { loading->note = reloadDetector(loading->detector, path); };
    job.apply = [this, loading, path] {
        detectorLoading_ = false;
        if (!loading->note) {
            onFailure(loading->note.error());
            return;
        }
        detector_ = std::move(loading->detector);
        // A new generation tells holders of model state that a model changed.
        ++generation_;
        SettingsStore::setValue(SettingsKeys::DefaultDetectorMetaFilePath, path);
        detectorStatus_ = detectorLayoutText(detector_);
        if (!loading->note.value().isEmpty())
            detectorStatus_ += QStringLiteral(" ") + loading->note.value();
        call(onDetectorLoaded);
    };
    // A dropped load clears its flag too, or detectorLoading() would stay true.
    job.dropped = [this] { detectorLoading_ = false; };
    detectorLoading_ = true;
    jobs_.submit(std::move(job));
}

void ModelWork::loadSegmentationModels(const QString& encoderPath, const QString& decoderPath)
{
    struct Loading {
        SamEncoder encoder;
        SamDecoder decoder;
        Result<bool> loaded = false;
    };
    auto loading = std::make_shared<Loading>();
    ModelJobs::Job job;
    job.label = tr("Loading segmentation models…");
    job.keepOnCancel = true;
    job.work = [loading, encoderPath, decoderPath] {
        loading->loaded = loadSegmentationModelPair(loading->encoder, loading->decoder, encoderPath, decoderPath);
    };
    job.apply = [this, loading, encoderPath, decoderPath] {
        segmentationLoading_ = false;
        if (!loading->loaded) {
            onFailure(loading->loaded.error());
            return;
        }
        encoder_ = std::move(loading->encoder);
        decoder_ = std::move(loading->decoder);
        // Encoder and decoder are replaced together and counted as one generation step.
        ++generation_;
        SettingsStore::setValue(SettingsKeys::DefaultSamEncoderFilePath, encoderPath);
        SettingsStore::setValue(SettingsKeys::DefaultSamDecoderFilePath, decoderPath);
        // An embedding of the previous encoder would mislead the new decoder
        // even when it has the same length: the next request computes it afresh.
        embedding_.clear();
        call(onSegmentationModelsLoaded);
    };
    job.dropped = [this] { segmentationLoading_ = false; };
    segmentationLoading_ = true;
    jobs_.submit(std::move(job));
}

bool ModelWork::segmentationModelsComing() const
{
    // Models that are still loading will be there before a request runs.
    return segmenter_.modelsLoaded() || segmentationLoading_;
}

void ModelWork::imageChanged()
{
    requests_.imageChanged();
    // A save that waited for the left image's auto-annotation is given up.
    saveWaiting_ = false;
}

void ModelWork::cancel()
{
    stayTimer_.stop();
    // The stay timer stops first, so no auto-annotation starts after the queues are cleared.
    requests_.cancelAll();
    pending_.clear();
    jobs_.cancelAll();
}

void ModelWork::settle()
{
    // Blocks only when a waiting segmentation request or a waiting save depends on the jobs
    // ending.
    if (!pending_.empty() || saveWaiting_)
        jobs_.waitIdle();
}

bool ModelWork::wait(int timeoutMs)
{
    // A waiting auto-annotation is started first, so this wait covers it.
    annotateNowIfWaiting();
    return jobs_.waitIdle(timeoutMs);
}

bool ModelWork::annotateNowIfWaiting()
{
    if (!stayTimer_.isActive())
        return false;
    stayTimer_.stop();
    call(onStayed);
    return true;
}

void ModelWork::autoAnnotate(const cv::Mat& image, const AutoAnnotationSettings& settings, bool byUser)
{
    auto result = std::make_shared<AutoAnnotationResult>();
    // The job gets the shown image's embedding as it stands now; a run may fill it, and takeResult
    // may keep it.
    result->embedding = embedding_;
    result->byUser = byUser;
    const RequestStamp stamp = requests_.issue(ModelRequestKind::AutoAnnotation, liveAnnotations());
    // The newest stamp replaces any older one; autoAnnotationRunning checks only this one.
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
            = run.detect && detector_.isReady() && run.segment && !(encoder_.isReady() && decoder_.isReady());
        if (result->segmentationMissing)
            run.segment = false;
        // On failure only the failure text is set; the annotations keep what was set before the
        // failure.
        if (const auto failure = runModelStep([&] {
                result->annotations
                    = ::autoAnnotate(image, run, detector_, encoder_, decoder_, result->embedding, &result->runs);
            }))
            result->failure = autoAnnotationFailedText(failure->reason);
    };
    job.apply = [this, stamp, result] { onAutoAnnotated(stamp, *result); };
    job.dropped = [this] { call(onAutoAnnotationDropped); };
    jobs_.submit(std::move(job));
}

Staleness ModelWork::takeResult(const RequestStamp& stamp, AutoAnnotationResult& result)
{
    // Runs are counted whatever the staleness, since the models did run.
    segmenter_.runs.detector += result.runs.detector;
    segmenter_.runs.encoder += result.runs.encoder;
    segmenter_.runs.decoder += result.runs.decoder;
    segmenter_.runs.limits.add(result.runs.limits);
    const Staleness staleness = requests_.check(stamp, liveAnnotations());
    // For another image the stamp and the embedding are left alone: the embedding belongs to the
    // image left.
    if (staleness == Staleness::ImageChanged)
        return staleness;
    // Cleared only when this is the newest request; an older result leaves a newer one marked
    // running.
    if (autoAnnotationStamp_ && autoAnnotationStamp_->request == stamp.request)
        autoAnnotationStamp_.reset();
    // The embedding belongs to the image whatever became of the request.
    if (!embeddingReady() && result.embedding.size() == encoder_.embeddingLength() && !result.embedding.empty())
        embedding_ = std::move(result.embedding);
    return staleness;
}

bool ModelWork::autoAnnotationRunning() const
{
    return stayTimer_.isActive()
        || (autoAnnotationStamp_ && requests_.isCurrent(*autoAnnotationStamp_, liveAnnotations()));
}

bool ModelWork::embeddingReady() const
{
    return !embedding_.empty() && embedding_.size() == encoder_.embeddingLength();
}

void ModelWork::whenSegmentationReady(std::function<void(bool waited)> request, bool refresh)
{
    // Free models and a fitting embedding: the request runs at once with waited = false.
    if (!jobs_.busy() && embeddingReady()) {
        request(false);
        return;
    }
    // A request that queues is later called with waited = true.
    auto later = [request = std::move(request)] { request(true); };
    if (refresh)
        pending_.addRefresh(std::move(later));
    else
        pending_.add(std::move(later));
    // While other work runs, the requests wait for it to end (it may bring
    // the embedding along); runWaitingSegmentation goes on from there.
    if (!jobs_.busy())
        submitEncoding();
}

void ModelWork::runWaitingSegmentation()
{
    if (pending_.empty())
        return;
    // Three outcomes: run all with the embedding there, compute it when an encoder is loaded, or
    // drop the requests, which cannot run without one.
    if (embeddingReady()) {
        pending_.runAll();
        call(onSegmentationRan);
    } else if (encoder_.isReady())
        submitEncoding();
    else
        pending_.clear();
}

void ModelWork::submitEncoding()
{
    struct Encoding {
        cv::Mat image;
        ImageEmbedding embedding;
        bool ran = false;
        QString failure;
    };
    auto encoding = std::make_shared<Encoding>();
    // The image is taken at submit time, not when the work runs.
    encoding->image = shownImage();
    encoding->embedding = embedding_;
    const RequestStamp stamp = requests_.issue(ModelRequestKind::Embedding);
    ModelJobs::Job job;
    job.label = tr("Encoding image…");
    job.work = [this, encoding] {
        if (const auto failure = runModelStep(
                [&] { encoding->ran = ensureImageEmbedding(encoder_, encoding->image, encoding->embedding); }))
            encoding->failure = segmentationFailedText(failure->reason);
    };
    job.apply = [this, encoding, stamp] {
        // The encoder run is counted even if the result is no longer wanted.
        if (encoding->ran)
            ++segmenter_.runs.encoder;
        if (!requests_.isCurrent(stamp, liveAnnotations())) {
            // Another image: its own requests were cleared with the change.
            return;
        }
        // A failed encoding drops the waiting requests before the warning goes out.
        if (!encoding->failure.isEmpty()) {
            pending_.clear();
            onFailure(encoding->failure);
            return;
        }
        embedding_ = std::move(encoding->embedding);
        // An embedding that does not fit the encoder cannot serve the waiting requests, so they
        // are dropped.
        if (!embeddingReady())
            pending_.clear();
    };
    // A cancelled encoding drops the requests waiting for it.
    job.dropped = [this] { pending_.clear(); };
    jobs_.submit(std::move(job));
}
