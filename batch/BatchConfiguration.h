#pragma once

#include "annotation/SettingsKeys.h"

#include "batch/BatchOptions.h"
#include "inference/AutoAnnotation.h"

#include <QString>

// What a batch run uses: the command line's choices, and for everything it
// leaves out the values the editor would use, from the same settings:
// "DefaultDetectorMetaFilePath", "DefaultSamEncoderFilePath" and
// "DefaultSamDecoderFilePath" (data-root relative defaults), and the panel's
// three threshold controls. Nothing is written to the settings.
struct BatchConfiguration {
    QString detectorMetaPath;
    QString encoderPath; // empty when the run needs no segment-anything models
    QString decoderPath;
    AutoAnnotationSettings annotation;
    int maxImageMegapixels = 0; // the pixel budget of an image
    QString error; // non-empty: the run cannot start
};

// The data root is --data-root, else the stored "DataRoot", else the default
// location when it holds the marker file; it is needed only for a model path
// that neither the command line nor the settings give. Sets dataRoot() when
// one is found.
[[nodiscard]] BatchConfiguration batchConfiguration(const BatchOptions& options);
