#pragma once

#include "inference/Detector.h"
#include "inference/SamDecoder.h"
#include "inference/SamEncoder.h"

#include <QString>

#include <optional>

// The loading steps behind the panel's load buttons and its start-up, without
// dialogs or settings. Each returns the text of the warning box to show when
// the load failed, nothing when it succeeded.

// Replaces detector with a fresh one, then loads it from the meta file. On
// failure the detector stays the fresh, not-ready one.
[[nodiscard]] std::optional<QString> reloadDetector(Detector& detector, const QString& metaPath);

// Loads both segment-anything models, checks that the decoder takes the
// encoder's embedding, and only then replaces both holders: on failure both
// keep the models they had.
[[nodiscard]] std::optional<QString> loadSegmentationModelPair(
    SamEncoder& encoder, SamDecoder& decoder, const QString& encoderPath, const QString& decoderPath);
