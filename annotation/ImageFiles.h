#pragma once

#include <QString>
#include <QStringList>

// Names of the files that belong to an image. The base name is the image's
// file name up to its first dot, so frame.0001.png and frame.0002.png of one
// folder share frame.anns.json and frame.embed.bin.

// The image file patterns a working directory is listed with.
const QStringList& imageFilePatterns();

// Whether a file name matches one of those patterns, in any case.
[[nodiscard]] bool isImageFileName(const QString& fileName);

// The file name up to its first dot (the whole name when it has none).
QString imageBaseName(const QString& imagePath);

// The entries of folder whose names match an image pattern but are not valid
// UTF-8: Qt cannot name them, so its listings leave them out silently. Each
// as printableNativePath shows the folder and the name, in no order.
[[nodiscard]] QStringList undecodableImageFileNames(const QString& folder);

// <absolute folder>/<base>.anns.json
QString annotationFilePath(const QString& imagePath);

// <absolute folder>/<base>.embed.bin
QString embeddingFilePath(const QString& imagePath);
