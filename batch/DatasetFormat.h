#pragma once

#include <QString>

#include <optional>

enum class DatasetFormat { Yolo, Coco, Mot };
enum class DatasetTask { Detect, Segment, Pose };

[[nodiscard]] std::optional<DatasetFormat> parseDatasetFormat(const QString& text);
[[nodiscard]] std::optional<DatasetTask> parseDatasetTask(const QString& text);
[[nodiscard]] QString datasetFormatName(DatasetFormat format);
[[nodiscard]] QString datasetTaskName(DatasetTask task);

// A number with six decimals, as the label files carry them ("0.500000").
[[nodiscard]] std::string sixDecimals(double value);
