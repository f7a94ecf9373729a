/*
 * Loads the models for a batch and annotates a list of images one at a time, writing each image's
 * annotation file and, when asked, its embedding cache. loadBatchModels checks the files and loads
 * the detector, then the optional segment-anything pair. run checks the stop request before each
 * image, keeps two images from writing the same annotation file, counts the outcomes in a
 * BatchSummary and calls progress after each image. annotateImage decides one image: skip, decode,
 * embedding, model run, review withdrawal, then writing.
 */
#include "batch/BatchAnnotator.h"

#include "annotation/AnnotationFile.h"
#include "annotation/EmbeddingCache.h"
#include "annotation/EmbeddingFile.h"
#include "annotation/ImageFiles.h"
#include "annotation/ImageStream.h"
#include "annotation/PrintablePath.h"
#include "annotation/RegularFile.h"
#include "inference/ModelLoading.h"
#include "inference/ModelRun.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>

#include <opencv2/core.hpp>

#include <new>

Result<bool> loadBatchModels(
    BatchModels& models, const QString& detectorMetaPath, const QString& encoderPath, const QString& decoderPath)
{
    using Failed = Result<bool>;
    // Existence is tested first, so a missing file gets its own message instead of a read problem.
    if (!QFileInfo::exists(detectorMetaPath))
        return Failed::failure(
            QString("The detector meta file %1 does not exist.").arg(printablePath(detectorMetaPath)));
    if (const QString problem = regularFileProblem(detectorMetaPath); !problem.isEmpty())
        return Failed::failure(
            QString("The detector meta file %1 cannot be read: %2.").arg(printablePath(detectorMetaPath), problem));
    Result<QString> detector = reloadDetector(models.detector, detectorMetaPath);
    if (!detector)
        return Failed::failure(detector.error());
    // The detector's note is handed to the caller, which prints it.
    models.detectorNote = std::move(detector).value();
    // Both paths empty means detection only. With just one of them empty, the loop fails on it,
    // because an empty path does not exist.
    if (encoderPath.isEmpty() && decoderPath.isEmpty())
        return true;
    for (const QString& path : { encoderPath, decoderPath }) {
        if (!QFileInfo::exists(path))
            return Failed::failure(QString("The segment-anything model %1 does not exist.").arg(printablePath(path)));
        if (const QString problem = regularFileProblem(path); !problem.isEmpty())
            return Failed::failure(
                QString("The segment-anything model %1 cannot be read: %2.").arg(printablePath(path), problem));
    }
    return loadSegmentationModelPair(models.encoder, models.decoder, encoderPath, decoderPath);
}

BatchAnnotator::BatchAnnotator(BatchModels& models, const BatchRunSettings& settings)
    : models_(models)
    , settings_(settings)
{
    // Only the outlines are written; a full-image mask per detection would
    // make memory grow with their number.
    settings_.annotation.keepMasks = false;
}

namespace {

// Writes the embedding computed for the image to its cache file: a file kept
// because it belongs to another image of the base name goes into the note, a
// failed write into failures.
void saveEmbedding(const QString& imagePath, const cv::Size& size, const ImageEmbedding& embedding,
    BatchImageReport& report, QStringList& failures)
{
    const QString embeddingPath = embeddingFilePath(imagePath);
    const std::optional<FileWriteResult> cached = writeEmbeddingCache(imagePath, size, embedding);
    if (!cached) {
        const QString kept = QString("%1 kept: it holds the embedding of another image with this base name")
                                 .arg(printablePath(embeddingPath));
        // Several notes of one image are joined with "; ".
        report.note = report.note.isEmpty() ? kept : report.note + "; " + kept;
    } else if (!*cached) {
        failures << QString("cannot write %1: %2").arg(printablePath(embeddingPath), cached->reason);
    }
}

} // namespace

BatchImageReport BatchAnnotator::annotateImage(const QString& imagePath)
{
    BatchImageReport report;
    report.imagePath = imagePath;
    const QString annotationPath = annotationFilePath(imagePath);
    // Tested before decoding, so an image whose annotation file exists is never read unless
    // overwrite is set.
    if (!settings_.overwrite && QFileInfo::exists(annotationPath)) {
        report.outcome = BatchImageOutcome::SkippedExisting;
        return report;
    }
    Vantor::ImageLoad load = Vantor::loadImageFile(imagePath, settings_.pixelBudget);
    if (load.image.empty()) {
        report.message = "cannot read or decode the image: " + load.error;
        // Only an image refused for its size gets the hint about the megapixel limit.
        if (load.overBudget)
            report.message += " (see --max-megapixels)";
        return report;
    }
    const cv::Mat image = std::move(load.image);
    // Set only once decoding succeeded; run uses it to decide whether this image claims its
    // annotation file name.
    report.decoded = true;

    // A cache file that does not fit the encoder (another model, a damaged
    // file) is computed afresh, as in the editor.
    const bool needsEmbedding = settings_.annotation.segment || settings_.saveEmbeddings;
    ImageEmbedding embedding;
    // A cache file of another length is not read at all: it cannot fit. One
    // computed for another image sharing the base name is not used either.
    if (needsEmbedding && models_.encoder.isReady())
        embedding = readEmbeddingCache(imagePath, image.size(), models_.encoder.embeddingLength()).embedding;
    AnnotationList annotations;
    AutoAnnotationRuns runs;
    const std::optional<ModelRunFailure> failure = runModelStep([&] {
        // When embeddings are saved, the embedding is made before annotating, and a true result
        // counts as an encoder run.
        if (settings_.saveEmbeddings && ensureImageEmbedding(models_.encoder, image, embedding))
            ++runs.encoder;
        annotations = autoAnnotate(
            image, settings_.annotation, models_.detector, models_.encoder, models_.decoder, embedding, &runs);
    });
    if (failure) {
        report.message
            = (failure->kind == ModelRunFailure::Kind::ImageProcessing ? QString("image processing error: %1")
                                                                       : QString("model error: %1"))
                  .arg(failure->reason);
        return report;
    }
    report.note = QString::fromStdString(describe(runs.limits));
    report.encoderRan = runs.encoder > 0;
    // The embedding counts as cached when the encoder did not run but one was used: saved, or read
    // by the decoder. Example: a cached embedding with three decoder runs and no encoder run
    // counts as from cache.
    report.embeddingFromCache = !report.encoderRan && (settings_.saveEmbeddings || runs.decoder > 0);

    QStringList failures;
    // A person's review was of the annotations about to be replaced.
    if (const QString withdrawn = reviews_.withdraw(annotationPath, "re-annotated"); !withdrawn.isEmpty()) {
        report.message = withdrawn;
        return report;
    }
    // The count is set only when the file was written.
    const FileWriteResult written = writeAnnotationFile(annotationPath, annotations, settings_.withContours);
    if (written)
        report.annotations = static_cast<int>(annotations.size());
    else
        failures << QString("cannot write %1: %2").arg(printablePath(annotationPath), written.reason);
    // Only an embedding computed in this run is written, so one just read from the cache is not
    // written again.
    if (settings_.saveEmbeddings && report.encoderRan)
        saveEmbedding(imagePath, image.size(), embedding, report, failures);
    report.message = failures.join("; ");
    // Any failure, such as a failed embedding write after the annotation file was written, makes
    // the outcome Failed while the annotation count stays.
    report.outcome = failures.isEmpty() ? BatchImageOutcome::Annotated : BatchImageOutcome::Failed;
    return report;
}

BatchSummary BatchAnnotator::run(
    const QStringList& images, const std::function<bool()>& stopRequested, const Progress& progress)
{
    QElapsedTimer clock;
    clock.start();
    BatchSummary summary;
    summary.total = images.size();
    // The first image to claim a path keeps it; each later image with the same annotation path is
    // skipped as a conflict, its message being the claiming image's path.
    QHash<QString, QString> claimedBy; // annotation file -> the image that writes it
    for (const QString& imagePath : images) {
        // Checked before each image, so the one in progress always completes; an empty function
        // never stops the run.
        if (stopRequested && stopRequested()) {
            summary.interrupted = true;
            break;
        }
        BatchImageReport report;
        const QString annotationPath = annotationFilePath(imagePath);
        const auto claim = claimedBy.constFind(annotationPath);
        if (claim != claimedBy.constEnd()) {
            report.imagePath = imagePath;
            report.outcome = BatchImageOutcome::SkippedConflict;
            report.message = *claim;
        } else {
            report = annotateImage(imagePath);
            // A file that does not decode (a broken a.bmp) leaves the name to
            // an image that does (a.jpg).
            if (report.decoded || report.outcome == BatchImageOutcome::SkippedExisting)
                claimedBy.insert(annotationPath, imagePath);
        }

        // Conflicts and skips count as seen, so seen is below total only when the run was
        // interrupted.
        ++summary.seen;
        switch (report.outcome) {
        case BatchImageOutcome::Annotated:
            ++summary.annotated;
            break;
        case BatchImageOutcome::SkippedExisting:
            ++summary.skippedExisting;
            break;
        case BatchImageOutcome::SkippedConflict:
            ++summary.conflicts;
            break;
        case BatchImageOutcome::Failed:
            ++summary.failed;
            break;
        }
        summary.annotationsWritten += report.annotations;
        summary.encoderRuns += report.encoderRan ? 1 : 0;
        summary.embeddingsFromCache += report.embeddingFromCache ? 1 : 0;
        // Updated before the progress call, so each report sees the time spent so far.
        summary.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        if (progress)
            progress(report, summary);
    }
    // Set again after the loop, so a run stopped before its first image or given no images still
    // reports its time.
    summary.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    return summary;
}
