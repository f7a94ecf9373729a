#pragma once

#include "annotation/Result.h"
#include "batch/ReviewWithdrawal.h"
#include "inference/AutoAnnotation.h"
#include "inference/Detector.h"
#include "inference/SamDecoder.h"
#include "inference/SamEncoder.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Batch pre-annotation: the editor's auto-annotation over a list of images,
// each result written to the image's annotation file with the editor's
// writer, and optionally the embedding to its cache file.

struct BatchModels {
    Detector detector;
    SamEncoder encoder;
    SamDecoder decoder;
    QString detectorNote; // what loading a bare model file wrote beside it
};

// Loads the detector, and the segment-anything pair when both paths are
// given. A model that cannot be loaded gives the message for the user.
[[nodiscard]] Result<bool> loadBatchModels(
    BatchModels& models, const QString& detectorMetaPath, const QString& encoderPath, const QString& decoderPath);

struct BatchRunSettings {
    AutoAnnotationSettings annotation;
    bool overwrite = false; // false: an image with an annotation file is left untouched
    bool withContours = true;
    bool saveEmbeddings = false; // needs the segment-anything models
    qint64 pixelBudget = 0; // the most pixels an image may declare; 0: no limit
};

enum class BatchImageOutcome { Annotated, SkippedExisting, SkippedConflict, Failed };

// What became of one image.
struct BatchImageReport {
    QString imagePath;
    BatchImageOutcome outcome = BatchImageOutcome::Failed;
    int annotations = 0; // written to its annotation file
    bool encoderRan = false;
    bool embeddingFromCache = false; // a valid cache file spared the encoder
    bool decoded = false; // the image was read; one that was not leaves its base name to the others
    QString message; // why it failed, or the image whose annotation file it would share
    QString note; // what the bounds on model output left out, when they applied
};

struct BatchSummary {
    int total = 0; // images listed
    int seen = 0; // images handled before the run ended
    int annotated = 0;
    int skippedExisting = 0;
    int conflicts = 0;
    int failed = 0;
    int duplicates = 0; // left out: the same image as another of the list, through a link
    int annotationsWritten = 0;
    int encoderRuns = 0;
    int embeddingsFromCache = 0;
    double seconds = 0.0;
    bool interrupted = false; // stopped with images left
};

class BatchAnnotator {
public:
    using Progress = std::function<void(const BatchImageReport&, const BatchSummary&)>;

    BatchAnnotator(BatchModels& models, const BatchRunSettings& settings);

    // Annotates one image: skipped when it has an annotation file and
    // overwriting is off; otherwise decoded, annotated (a valid embedding
    // cache file is used instead of running the encoder) and written. A file
    // that cannot be decoded, a model error and a failed write make it fail,
    // with the reason.
    [[nodiscard]] BatchImageReport annotateImage(const QString& imagePath);

    // Annotates the images in order. An image whose annotation file an
    // earlier image of the list already claims (the same base name in the
    // same folder) is skipped as a conflict; an image that could not be
    // decoded claims nothing. stopRequested is asked before
    // every image; progress is told after every image.
    BatchSummary run(const QStringList& images, const std::function<bool()>& stopRequested, const Progress& progress);

private:
    BatchModels& models_;
    BatchRunSettings settings_;
    ReviewWithdrawal reviews_;
};
