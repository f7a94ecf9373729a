/*
 * Builds the settings a batch run starts with. The data root comes first, from --data-root, the
 * stored setting or the default location, and is made the current one when found. Each model path
 * then comes from the command line, else the stored setting, else the data-root default. The
 * encoder and decoder paths are only looked up when the run segments or saves embeddings.
 * Thresholds and the pixel budget come from the options, else from the stored panel controls. Any
 * error is left in BatchConfiguration::error rather than thrown.
 */
#include "batch/BatchConfiguration.h"

#include "annotation/DataRoot.h"
#include "annotation/ImageHeader.h"
#include "annotation/SettingsKeys.h"
#include "annotation/SettingsStore.h"

#include <algorithm>

namespace {

// A threshold control's stored value, brought into the control's range as
// the spin box would; the form's default when nothing usable is stored.
int storedPercent(const char* control, int minimum, int fallback)
{
    // An absent setting gives an empty string, which fails toInt and falls back. For example, a
    // stored "150" with minimum 1 gives 100, and "0" gives 1.
    bool ok = false;
    const int value
        = SettingsStore::value(QLatin1String(SettingsKeys::PanelGroup) + QLatin1String(control)).toString().toInt(&ok);
    return ok ? std::clamp(value, minimum, 100) : fallback;
}

// The data root of this run, or an empty string with error set when
// --data-root names no data root.
QString findDataRoot(const QString& option, QString* error)
{
    // A --data-root that fails its check returns empty with the error set; the stored and default
    // roots are not tried in that case.
    if (!option.isEmpty()) {
        const Result<QString> checked = checkDataRootOption(option);
        if (!checked)
            *error = checked.error();
        return checked.ok() ? checked.value() : QString();
    }
    // A stored path is used only when it still holds the marker; otherwise the default location is
    // tried.
    QString stored = SettingsStore::value(SettingsKeys::DataRoot).toString(); // not const: returned by moving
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
    // At this point the only possible error is from --data-root, so nothing is resolved and no
    // data root is set.
    if (!configuration.error.isEmpty())
        return configuration;
    // An empty root without an error is not fatal: every model path may still come from the
    // command line or the settings.
    if (!root.isEmpty())
        setDataRoot(root);

    // The command line, else the stored setting, else the data-root default.
    const auto modelPath = [&](const QString& given, const char* key, const char* dataRelative) -> QString {
        if (!given.isEmpty())
            return given;
        QString stored = SettingsStore::value(QLatin1String(key)).toString(); // not const: returned by moving
        if (!stored.isEmpty())
            return stored;
        // Only the first missing-root message is kept. The later model paths still come back
        // empty, and the caller sees the error.
        if (root.isEmpty()) {
            if (configuration.error.isEmpty())
                configuration.error = QString("No data root is known for the default models. Pass --data-root DIR "
                                              "(a folder holding %1), or the model paths.")
                                          .arg(dataRootMarkerName());
            return QString();
        }
        return resolveDataPath(QLatin1String(dataRelative));
    };
    configuration.detectorMetaPath
        = modelPath(options.detectorMetaPath, SettingsKeys::DefaultDetectorMetaFilePath, DefaultPaths::DetectorMeta);
    // Otherwise both paths stay empty, which tells the caller that no segment-anything models are
    // needed.
    if (options.segment || options.saveEmbeddings) {
        configuration.encoderPath
            = modelPath(options.encoderPath, SettingsKeys::DefaultSamEncoderFilePath, DefaultPaths::SamEncoder);
        configuration.decoderPath
            = modelPath(options.decoderPath, SettingsKeys::DefaultSamDecoderFilePath, DefaultPaths::SamDecoder);
    }

    configuration.maxImageMegapixels = options.maxMegapixels.value_or(storedMaxImageMegapixels());

    AutoAnnotationSettings& annotation = configuration.annotation;
    annotation.detect = true;
    annotation.segment = options.segment;
    // The minima, 1 for confidence and keypoint and 0 for IoU, match those that parseBatchOptions
    // enforces on the same options.
    annotation.confidenceThreshold = thresholdFromPercent(options.confidencePercent.value_or(
        storedPercent(SettingsKeys::ConfidenceThresholdControl, 1, kDefaultConfidencePercent)));
    annotation.iouThreshold = thresholdFromPercent(
        options.iouPercent.value_or(storedPercent(SettingsKeys::IouThresholdControl, 0, kDefaultIouPercent)));
    annotation.keypointThreshold = thresholdFromPercent(options.keypointPercent.value_or(
        storedPercent(SettingsKeys::KeypointThresholdControl, 1, kDefaultKeypointPercent)));
    return configuration;
}
