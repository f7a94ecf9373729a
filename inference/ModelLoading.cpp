/*
 * Turns the panel's load requests into loaded models without any dialogs. Each loader builds fresh
 * model holders, loads into them and replaces the caller's holders only after every step has
 * succeeded. A failure comes back as the warning text for the user. reloadDetector first decides
 * between a meta file and a bare model file, using isBareModelPath and metaPathBesideModel. Only
 * in the bare case does it write the meta file beside the model afterwards.
 */
#include "inference/ModelLoading.h"

#include "annotation/MetaFile.h"
#include "inference/InferenceError.h"
#include "inference/UserMessages.h"

#include <QDir>
#include <QFileInfo>

#include <new>

bool isBareModelPath(const QString& path)
{
    // The comparison ignores case, so "net.ONNX" counts as a model path; any other path is read as
    // a meta file.
    return path.endsWith(QStringLiteral(".onnx"), Qt::CaseInsensitive);
}

QString metaPathBesideModel(const QString& modelPath)
{
    const QFileInfo info(modelPath);
    // completeBaseName drops only the last suffix: "/m/yolo.v8.onnx" gives "/m/yolo.v8.meta.json".
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".meta.json"));
}

Result<QString> reloadDetector(Detector& detector, const QString& path)
{
    using Failed = Result<QString>;
    // The load goes into a local detector, so a throw below leaves the caller's detector
    // untouched.
    Detector loaded;
    QString metaPath = path;
    bool bare = false;
    if (isBareModelPath(path)) {
        // A meta file beside the model says what its author chose; it wins.
        metaPath = metaPathBesideModel(path);
        // A model path falls back to its own metadata only when no meta file exists beside it.
        bare = !QFileInfo(metaPath).isFile();
    }
    try {
        if (bare)
            loaded.loadFromModel(path.toUtf8().toStdString());
        else
            loaded.loadFromMeta(metaPath.toUtf8().toStdString());
    } catch (const InferenceError& e) {
        return Failed::failure(detectorLoadFailedText(path, QString::fromUtf8(e.what())));
    } catch (const std::bad_alloc&) {
        // An allocation failure during loading gets a fixed sentence, since std::bad_alloc carries
        // no useful message.
        return Failed::failure(detectorLoadFailedText(path, QStringLiteral("Not enough memory to load the model.")));
    }
    detector = std::move(loaded);
    // A load from a meta file writes nothing, so the note is empty.
    if (!bare)
        return QString();
    // Written once, so that the choice is remembered and can be edited.
    const FileWriteResult written = writeMetaFile(metaPath, detector.meta);
    // A failed write is not a failed load: the detector is already replaced, and the result is
    // still a success that carries the error text as its note.
    return written ? QStringLiteral("Wrote the detector's classes to %1.").arg(QDir::toNativeSeparators(metaPath))
                   : QStringLiteral("Could not write %1: %2").arg(QDir::toNativeSeparators(metaPath), written.error);
}

QString detectorLayoutText(const Detector& detector)
{
    return QStringLiteral("Detector: %1 classes; %2")
        .arg(detector.meta.Classes.size())
        .arg(QString::fromUtf8(detector.layout.description.c_str()));
}

Result<bool> loadSegmentationModelPair(
    SamEncoder& encoder, SamDecoder& decoder, const QString& encoderPath, const QString& decoderPath)
{
    SamEncoder newEncoder;
    SamDecoder newDecoder;
    // The new holders start from the configured input sizes, because the moves at the end replace
    // the whole objects.
    newEncoder.inputSize = encoder.inputSize;
    newDecoder.inputSize = decoder.inputSize;
    try {
        newEncoder.load(encoderPath.toUtf8().toStdString());
        newDecoder.load(decoderPath.toUtf8().toStdString());
        // The decoder is checked against the encoder only after both loads have succeeded, so a
        // mismatch is reported like any other load failure.
        if (newEncoder.embeddingLength() != newDecoder.embeddingLength())
            throw InferenceError("The encoder's embedding has " + std::to_string(newEncoder.embeddingLength())
                + " values, but the decoder takes " + std::to_string(newDecoder.embeddingLength()) + ".");
    } catch (const InferenceError& e) {
        return Result<bool>::failure(
            segmentationModelsLoadFailedText(encoderPath, decoderPath, QString::fromUtf8(e.what())));
    }
    encoder = std::move(newEncoder);
    decoder = std::move(newDecoder);
    return true;
}
