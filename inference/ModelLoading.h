#pragma once

#include "inference/Detector.h"
#include "inference/SamDecoder.h"
#include "inference/SamEncoder.h"

#include "annotation/Result.h"

#include <QString>

// The loading steps behind the panel's load buttons and its start-up, without
// dialogs or settings. A load that fails gives the text of the warning box to
// show.

// Loads a detector from a meta file, or from a model file (*.onnx): then
// the meta file beside it (<base>.meta.json) when there is one, otherwise
// the model's own metadata, and that meta file is written so that the
// choice is remembered and can be edited. The value is a note on what was
// written beside the model (empty when nothing was). The detector is replaced
// only when the load succeeds; on failure it keeps the model it had.
[[nodiscard]] Result<QString> reloadDetector(Detector& detector, const QString& path);

// A model path rather than a meta path: it ends in ".onnx".
[[nodiscard]] bool isBareModelPath(const QString& path);
// <folder>/<base>.meta.json for <folder>/<base>.onnx.
[[nodiscard]] QString metaPathBesideModel(const QString& modelPath);

// One line saying how a loaded detector is read, for the status bar and the
// batch summary.
[[nodiscard]] QString detectorLayoutText(const Detector& detector);

// Loads both segment-anything models, checks that the decoder takes the
// encoder's embedding, and only then replaces both holders: on failure both
// keep the models they had. The value is true.
[[nodiscard]] Result<bool> loadSegmentationModelPair(
    SamEncoder& encoder, SamDecoder& decoder, const QString& encoderPath, const QString& decoderPath);
