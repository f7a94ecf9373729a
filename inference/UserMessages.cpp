/*
 * Builds the warning-box texts for failed model loads and runs by putting paths and reasons into
 * fixed templates, with paths in the platform's native separators.
 */
#include "inference/UserMessages.h"

#include "annotation/ProgramName.h"

#include <QDir>

QString detectorLoadFailedText(const QString& metaPath, const QString& reason)
{
    return QStringLiteral("Could not load the detector from %1:\n%2").arg(QDir::toNativeSeparators(metaPath), reason);
}

QString segmentationModelsLoadFailedText(const QString& encoderPath, const QString& decoderPath, const QString& reason)
{
    return QStringLiteral("Could not load the segmentation models from %1 and %2:\n%3")
        .arg(QDir::toNativeSeparators(encoderPath), QDir::toNativeSeparators(decoderPath), reason);
}

QString autoAnnotationFailedText(const QString& reason)
{
    return QStringLiteral("Auto-annotation failed: %1").arg(reason);
}

QString segmentationFailedText(const QString& reason)
{
    return QStringLiteral("Segmentation failed: %1").arg(reason);
}

QString segmentationModelsMissingText()
{
    // The missing-models text is itself a segmentation failure, so it carries the same prefix.
    return segmentationFailedText(
        QStringLiteral("no segment-anything models are loaded. Load them with \"Load Segmentation Models\"."));
}

QString detectorMissingText()
{
    // These two begin in lower case and have no prefix, in the form of the reason argument that
    // the texts above take.
    return QStringLiteral("no detector is loaded. Load one with \"Load Detection Model\".");
}

QString outOfMemoryText()
{
    return QStringLiteral("there is not enough memory for the model.");
}

QString inferenceMessageTitle()
{
    return QString::fromLatin1(programName);
}
