#pragma once

#include "annotation/Annotation.h"
#include "annotation/ImageEmbedding.h"
#include "editor/PendingSegmentation.h"
#include "editor/QuickSegmentation.h"
#include "inference/AutoAnnotation.h"
#include "inference/Detector.h"
#include "inference/ModelJobs.h"
#include "inference/ModelRequests.h"
#include "inference/SamDecoder.h"
#include "inference/SamEncoder.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <functional>
#include <optional>

// What an auto-annotation brought back to the window's thread.
struct AutoAnnotationResult {
    AnnotationList annotations;
    ImageEmbedding embedding;
    AutoAnnotationRuns runs;
    bool segmentationMissing = false;
    QString failure;
    // Asked for with "Auto Annotate" (an undo step and the user's edit), not
    // run by the auto-annotation policy when the image opened.
    bool byUser = false;
};

// The model work of the editor: the detector and the segment-anything pair,
// their loads, the background jobs that run them (inference/ModelJobs), which
// results are still wanted (inference/ModelRequests), the segmentation
// requests that wait for the image's embedding (PendingSegmentation), the
// image's auto-annotation and the save that waits for it, and the wait before
// an image reached by a held key is auto-annotated. It knows no widget: the
// panel gives it the shown image and its live annotations, and takes what
// comes back through the on* calls, on the window's thread.
class ModelWork {
public:
    // image: the embedding of the shown image (held by its session).
    explicit ModelWork(ImageEmbedding& embedding);
    ModelWork(const ModelWork&) = delete;
    ModelWork& operator=(const ModelWork&) = delete;
    ~ModelWork();

    // --- What the owner gives -------------------------------------------------
    // The shown image's pixels and its live annotations.
    std::function<cv::Mat()> shownImage;
    std::function<const AnnotationList&()> liveAnnotations;

    // --- What comes back (on the window's thread) ------------------------------
    // A model load or run failed: the text of the warning.
    std::function<void(const QString& text)> onFailure;
    // A job started or ended, or the running one ran on (every 100 ms).
    std::function<void()> onChanged;
    // The jobs ran empty (after the segmentation requests that waited).
    std::function<void()> onIdle;
    // Segmentation requests that waited for the embedding have run.
    std::function<void()> onSegmentationRan;
    // A detector or the segment-anything pair loaded and is in use.
    std::function<void()> onDetectorLoaded;
    std::function<void()> onSegmentationModelsLoaded;
    // An auto-annotation asked for here came back; see takeResult.
    std::function<void(const RequestStamp& stamp, AutoAnnotationResult& result)> onAutoAnnotated;
    // An auto-annotation was dropped before it came back (cancelled).
    std::function<void()> onAutoAnnotationDropped;
    // An image reached by a held key stayed: its auto-annotation is due.
    std::function<void()> onStayed;

    // --- Models -------------------------------------------------------------
    [[nodiscard]] const Detector& detector() const { return detector_; }
    [[nodiscard]] SamEncoder& encoder() { return encoder_; }
    [[nodiscard]] const SamEncoder& encoder() const { return encoder_; }
    [[nodiscard]] SamDecoder& decoder() { return decoder_; }
    [[nodiscard]] const SamDecoder& decoder() const { return decoder_; }
    [[nodiscard]] QuickSegmenter& segmenter() { return segmenter_; }
    // The detector, encoder and decoder runs made since construction.
    [[nodiscard]] const AutoAnnotationRuns& runs() const { return segmenter_.runs; }
    void addEncoderRuns(int runs) { segmenter_.runs.encoder += runs; }
    // Changes whenever a model load is applied.
    [[nodiscard]] std::uint64_t generation() const { return generation_; }
    [[nodiscard]] bool detectorLoading() const { return detectorLoading_; }
    // How the last loaded detector is read (with the load's note).
    [[nodiscard]] const QString& detectorStatus() const { return detectorStatus_; }

    // Loads a detector (meta file or bare model) in the background; it
    // replaces the one in use, and its path is remembered, only when it loads.
    void loadDetector(const QString& path);
    // Loads the segment-anything pair in the background, as loadDetector.
    void loadSegmentationModels(const QString& encoderPath, const QString& decoderPath);
    // Both segment-anything models are loaded or loading.
    [[nodiscard]] bool segmentationModelsComing() const;

    // --- Jobs ---------------------------------------------------------------
    [[nodiscard]] ModelJobs& jobs() { return jobs_; }
    [[nodiscard]] const ModelJobs& jobs() const { return jobs_; }
    [[nodiscard]] ModelRequests& requests() { return requests_; }
    [[nodiscard]] const ModelRequests& requests() const { return requests_; }
    [[nodiscard]] bool busy() const { return jobs_.busy(); }
    // Some work Esc would stop: a cancellable job or a waiting request.
    [[nodiscard]] bool cancellable() const { return jobs_.cancellable() || !pending_.empty(); }
    // Segmentation requests wait.
    [[nodiscard]] bool segmentationWaiting() const { return !pending_.empty(); }
    // What runs, for the status bar ("Detecting… 1.2 s"); empty when nothing does.
    [[nodiscard]] QString statusText() const;

    // Another image opened: every result of the one left is stale, and no
    // save waits.
    void imageChanged();
    // Esc: every request and waiting job is dropped (loads go on).
    void cancel();
    // Before the annotations are saved or the image is left: waiting
    // segmentation requests are user edits, and a waiting save was asked
    // for; both end here first.
    void settle();
    // Runs the waiting work to its end here (an auto-annotation waiting for
    // the image to stay starts now). False when timeoutMs passed first.
    bool wait(int timeoutMs);

    // --- Auto-annotation ----------------------------------------------------
    // Runs the detector over image in the background; its result comes back
    // through onAutoAnnotated, stale once live changes (see ModelRequests).
    void autoAnnotate(const cv::Mat& image, const AutoAnnotationSettings& settings, bool byUser);
    // An auto-annotation result came back for stamp (of autoAnnotate or of the
    // work done ahead): its runs are counted and its embedding kept for the
    // image. Returns whether it may still replace the live annotations.
    Staleness takeResult(const RequestStamp& stamp, AutoAnnotationResult& result);
    // The shown image's auto-annotation runs, or waits to see whether the
    // image is passed over.
    [[nodiscard]] bool autoAnnotationRunning() const;
    // An image reached by a held key: its auto-annotation waits a moment.
    void annotateWhenStayed() { stayTimer_.start(); }
    [[nodiscard]] bool waitingToAnnotate() const { return stayTimer_.isActive(); }
    // The auto-annotation waiting for the image to stay starts now; false
    // when none waited.
    bool annotateNowIfWaiting();
    void stopWaitingToAnnotate() { stayTimer_.stop(); }

    // A save waits for the image's auto-annotation.
    void setSaveWaiting(bool waiting) { saveWaiting_ = waiting; }
    [[nodiscard]] bool saveWaiting() const { return saveWaiting_; }

    // --- Segmentation -------------------------------------------------------
    // The embedding of the shown image is there and fits the loaded encoder.
    [[nodiscard]] bool embeddingReady() const;
    // Runs a segmentation request now when the models are free and the
    // embedding is there; otherwise it waits (see PendingSegmentation), and
    // the embedding is computed in the background. The request is told
    // whether it waited (it then redraws the view itself); refresh: a
    // refresh of the guides' result, which replaces a waiting one.
    void whenSegmentationReady(std::function<void(bool waited)> request, bool refresh = false);

private:
    void jobsChanged();
    // The jobs went idle: segmentation requests that waited run now, or the
    // embedding they need is computed first.
    void runWaitingSegmentation();
    // Computes the embedding of the shown image in the background.
    void submitEncoding();

    ImageEmbedding& embedding_;
    // The model holders; they start unloaded.
    Detector detector_;
    SamEncoder encoder_;
    SamDecoder decoder_;
    // Quick segmentation on the image's embedding, shared with auto-annotation.
    QuickSegmenter segmenter_ { encoder_, decoder_, embedding_ };
    QString detectorStatus_;
    bool detectorLoading_ = false;
    bool segmentationLoading_ = false;
    std::uint64_t generation_ = 0;
    // The newest auto-annotation asked for on the shown image.
    std::optional<RequestStamp> autoAnnotationStamp_;
    bool saveWaiting_ = false;
    ModelRequests requests_;
    PendingSegmentation pending_;
    // Ticks while a job runs, for the status bar's time.
    QTimer statusTimer_;
    // Starts the auto-annotation of an image reached by a held key once it
    // has stayed a moment.
    QTimer stayTimer_;
    // Declared last so that it is destroyed first: the background thread ends
    // before the models and the state its jobs use go.
    ModelJobs jobs_;
};
