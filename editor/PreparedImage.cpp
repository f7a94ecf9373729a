/*
 * Does the work ahead and decides later whether it still applies. prepareImage fills a
 * PreparedImage from its request in a fixed order: the cached embedding first, then the
 * auto-annotation if asked for, then the encoding if asked for. sameInputs compares the inputs the
 * work was made from with those the opening would use.
 */
#include "editor/PreparedImage.h"

#include "annotation/AnnotationFile.h"
#include "annotation/EmbeddingCache.h"
#include "annotation/ImageFiles.h"
#include "inference/ModelRun.h"
#include "inference/UserMessages.h"

#include <QFileInfo>

#include <opencv2/core.hpp>

bool sameInputs(const PreparedInputs& made, const PreparedInputs& now, bool annotation)
{
    if (made.imagePath != now.imagePath || made.models != now.models || !(made.embeddingFile == now.embeddingFile))
        return false;
    // Without auto-annotation only the embedding is reused, and the settings do not affect it.
    if (!annotation)
        return true;
    const AutoAnnotationSettings& a = made.settings;
    const AutoAnnotationSettings& b = now.settings;
    return a.detect == b.detect && a.confidenceThreshold == b.confidenceThreshold
        && a.keypointThreshold == b.keypointThreshold && a.iouThreshold == b.iouThreshold && a.segment == b.segment
        && a.keepMasks == b.keepMasks;
}

void prepareImage(
    PreparedImage& prepared, const cv::Mat& image, const Detector& detector, SamEncoder& encoder, SamDecoder& decoder)
{
    const PreparedRequest& request = prepared.request;
    const QString& path = request.inputs.imagePath;
    if (request.inputs.embeddingFile.exists)
        prepared.embedding = readEmbeddingCache(path, image.size()).embedding;
    bool annotate = request.annotate;
    if (annotate && request.onlyWhenUnannotated) {
        const QString annotations = annotationFilePath(path);
        // When there is no annotation file, the image counts as unannotated and the run goes
        // ahead.
        if (QFileInfo(annotations).isFile())
            annotate = readAnnotationFile(annotations).annotations.empty();
    }
    if (annotate) {
        AutoAnnotationSettings run = request.inputs.settings;
        // A ready detector without a ready encoder and decoder still runs detection, without
        // segmentation, and the flag lets the opening report that segmentation was skipped.
        prepared.segmentationMissing
            = run.detect && detector.isReady() && run.segment && !(encoder.isReady() && decoder.isReady());
        if (prepared.segmentationMissing)
            run.segment = false;
        prepared.annotated = true;
        // runModelStep returns a failure when the step fails, and its reason becomes the text the
        // window shows.
        if (const auto failure = runModelStep([&] {
                prepared.annotations
                    = autoAnnotate(image, run, detector, encoder, decoder, prepared.embedding, &prepared.runs);
            }))
            prepared.failure = autoAnnotationFailedText(failure->reason);
    }
    if (request.encode && encoder.isReady()) {
        // A failed encoder run leaves no embedding; the opening computes it
        // again and reports what goes wrong then.
        if (runModelStep([&] {
                // The encoder run is counted only when ensureImageEmbedding returns true.
                if (ensureImageEmbedding(encoder, image, prepared.embedding))
                    ++prepared.runs.encoder;
            }))
            prepared.embedding.clear();
    }
}
