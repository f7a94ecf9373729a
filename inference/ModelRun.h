#pragma once

#include <QString>

#include <functional>
#include <optional>

// Runs one model step (a detection, an encoder or decoder run, an
// auto-annotation) and turns what it can throw into a value: InferenceError
// (our words, or the runtime's and the JSON library's messages passed on),
// ONNX Runtime and JSON exceptions that escaped that, OpenCV's exceptions
// from the image steps, and a failed allocation. The one place where model
// failures are caught; callers wrap the reason in their own sentence
// (autoAnnotationFailedText, segmentationFailedText, a batch line).
struct ModelRunFailure {
    enum class Kind { Model, ImageProcessing, Memory };
    Kind kind = Kind::Model;
    QString reason; // the message for the user; outOfMemoryText() for Memory
};

[[nodiscard]] std::optional<ModelRunFailure> runModelStep(const std::function<void()>& step);
