/*
 * Converts dataset format and task names between their command-line spelling and their enums, and
 * formats numbers the way label files carry them. Parsing takes only the exact lower-case names,
 * so "YOLO" or " yolo" yields no value.
 */
#include "batch/DatasetFormat.h"

#include <cstdio>
#include <string>

std::optional<DatasetFormat> parseDatasetFormat(const QString& text)
{
    if (text == QLatin1String("yolo"))
        return DatasetFormat::Yolo;
    if (text == QLatin1String("coco"))
        return DatasetFormat::Coco;
    if (text == QLatin1String("mot"))
        return DatasetFormat::Mot;
    // An unknown name gives an empty optional rather than a default, so the caller decides what to
    // report.
    return std::nullopt;
}

std::optional<DatasetTask> parseDatasetTask(const QString& text)
{
    if (text == QLatin1String("detect"))
        return DatasetTask::Detect;
    if (text == QLatin1String("segment"))
        return DatasetTask::Segment;
    if (text == QLatin1String("pose"))
        return DatasetTask::Pose;
    return std::nullopt;
}

QString datasetFormatName(DatasetFormat format)
{
    switch (format) {
    case DatasetFormat::Yolo:
        return QStringLiteral("yolo");
    case DatasetFormat::Coco:
        return QStringLiteral("coco");
    case DatasetFormat::Mot:
        return QStringLiteral("mot");
    }
    // Reached only for a value outside the three enumerators, such as a cast integer; the empty
    // name marks it.
    return QString();
}

QString datasetTaskName(DatasetTask task)
{
    switch (task) {
    case DatasetTask::Detect:
        return QStringLiteral("detect");
    case DatasetTask::Segment:
        return QStringLiteral("segment");
    case DatasetTask::Pose:
        return QStringLiteral("pose");
    }
    return QString();
}

std::string sixDecimals(double value)
{
    char text[64];
    // "%.6f" rounds to six places, so 0.1234567 gives "0.123457" and 1 gives "1.000000".
    std::snprintf(text, sizeof text, "%.6f", value);
    // "-0.000000" reads back the same but differs byte-wise between runs
    // whose values only differ in the sign of a rounded zero.
    if (std::string(text) == "-0.000000")
        return "0.000000";
    return text;
}
