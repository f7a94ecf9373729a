#include "inference/ModelLoading.h"

#include "inference/InferenceError.h"
#include "inference/UserMessages.h"

std::optional<QString> reloadDetector(Detector& detector, const QString& metaPath)
{
    try {
        detector = Detector();
        detector.loadFromMeta(metaPath.toUtf8().toStdString());
    } catch (const InferenceError& e) {
        return detectorLoadFailedText(metaPath, QString::fromUtf8(e.what()));
    }
    return std::nullopt;
}

std::optional<QString> loadSegmentationModelPair(
    SamEncoder& encoder, SamDecoder& decoder, const QString& encoderPath, const QString& decoderPath)
{
    SamEncoder newEncoder;
    SamDecoder newDecoder;
    newEncoder.inputSize = encoder.inputSize;
    newDecoder.inputSize = decoder.inputSize;
    try {
        newEncoder.load(encoderPath.toUtf8().toStdString());
        newDecoder.load(decoderPath.toUtf8().toStdString());
        if (newEncoder.embeddingLength() != newDecoder.embeddingLength())
            throw InferenceError("The encoder's embedding has " + std::to_string(newEncoder.embeddingLength())
                + " values, but the decoder takes " + std::to_string(newDecoder.embeddingLength()) + ".");
    } catch (const InferenceError& e) {
        return segmentationModelsLoadFailedText(encoderPath, decoderPath, QString::fromUtf8(e.what()));
    }
    encoder = std::move(newEncoder);
    decoder = std::move(newDecoder);
    return std::nullopt;
}
