#pragma once

#include <QString>

// The texts of the warning boxes that report a failed model load or run. The
// box's title is "Lumitag"; its text says what was being done, then the
// reason (the runtime's, the JSON library's or our own message).

[[nodiscard]] QString detectorLoadFailedText(const QString& metaPath, const QString& reason);
[[nodiscard]] QString segmentationModelsLoadFailedText(
    const QString& encoderPath, const QString& decoderPath, const QString& reason);
[[nodiscard]] QString autoAnnotationFailedText(const QString& reason);
[[nodiscard]] QString segmentationFailedText(const QString& reason);
// A segmentation request while the segment-anything models are not loaded.
[[nodiscard]] QString segmentationModelsMissingText();

// Auto-annotation asked for while no detector is loaded.
[[nodiscard]] QString detectorMissingText();
// A model run or load that ran out of memory.
[[nodiscard]] QString outOfMemoryText();

// The title of those boxes.
[[nodiscard]] QString inferenceMessageTitle();
