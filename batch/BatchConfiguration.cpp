#include "batch/BatchConfiguration.h"

#include "annotation/DataRoot.h"
#include "annotation/SettingsStore.h"

#include <algorithm>

namespace {

// A threshold control's stored value, brought into the control's range as
// the spin box would; the form's default when nothing usable is stored.
int storedPercent(const char* control, int minimum, int fallback)
{
    bool ok = false;
    const int value
        = SettingsStore::value(QStringLiteral("LumitagWidget/") + QLatin1String(control)).toString().toInt(&ok);
    return ok ? std::clamp(value, minimum, 100) : fallback;
}

// The data root of this run, or an empty string with error set when
// --data-root names no data root.
QString findDataRoot(const QString& option, QString* error)
{
    if (!option.isEmpty())
        return checkDataRootOption(option, error);
    const QString stored = SettingsStore::value("DataRoot").toString();
    if (isDataRoot(stored))
        return stored;
    const QString fallback = defaultDataRootLocation();
    return isDataRoot(fallback) ? fallback : QString();
}

} // namespace

BatchConfiguration batchConfiguration(const BatchOptions& options)
{
    BatchConfiguration configuration;
    const QString root = findDataRoot(options.dataRoot, &configuration.error);
    if (!configuration.error.isEmpty())
        return configuration;
    if (!root.isEmpty())
        setDataRoot(root);

    // The command line, else the stored setting, else the data-root default.
    const auto modelPath = [&](const QString& given, const char* key, const char* dataRelative) -> QString {
        if (!given.isEmpty())
            return given;
        const QString stored = SettingsStore::value(QLatin1String(key)).toString();
        if (!stored.isEmpty())
            return stored;
        if (root.isEmpty()) {
            if (configuration.error.isEmpty())
                configuration.error = QString("No data root is known for the default models. Pass --data-root DIR "
                                              "(a folder holding %1), or the model paths.")
                                          .arg(dataRootMarkerName());
            return QString();
        }
        return resolveDataPath(QLatin1String(dataRelative));
    };
    configuration.detectorMetaPath = modelPath(options.detectorMetaPath, "DefaultDetectorMetaFilePath",
        "Lumitag/DNN-Models/PersonKeypointDetection/CocoPersonKeypointDetection.meta.json");
    if (options.segment || options.saveEmbeddings) {
        configuration.encoderPath = modelPath(
            options.encoderPath, "DefaultSamEncoderFilePath", "Lumitag/DNN-Models/QuickSegmentation/encoder.onnx");
        configuration.decoderPath = modelPath(
            options.decoderPath, "DefaultSamDecoderFilePath", "Lumitag/DNN-Models/QuickSegmentation/decoder.onnx");
    }

    AutoAnnotationSettings& annotation = configuration.annotation;
    annotation.detect = true;
    annotation.segment = options.segment;
    annotation.confidenceThreshold = thresholdFromPercent(options.confidencePercent.value_or(
        storedPercent("spinBox_Proc_ObjectDetectionThresh", 1, kDefaultConfidencePercent)));
    annotation.iouThreshold = thresholdFromPercent(
        options.iouPercent.value_or(storedPercent("spinBox_Proc_IoUThresh", 0, kDefaultIouPercent)));
    annotation.keypointThreshold = thresholdFromPercent(options.keypointPercent.value_or(
        storedPercent("spinBox_Proc_KeypointPairDetectionThresh", 1, kDefaultKeypointPercent)));
    return configuration;
}
