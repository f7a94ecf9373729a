#pragma once

#include <QString>
#include <QStringList>

// Images whose names share the part before the first dot (shot.001.jpg,
// shot.002.jpg, as cameras and frame dumps name them) share one annotation
// file and one embedding cache. Stored files rely on that rule, so it stays;
// these helpers let the editor say so and guard the shared files.

// The other names of folderImageNames whose annotation file is that of
// imageFileName, in list order.
[[nodiscard]] QStringList imagesSharingAnnotationFile(
    const QStringList& folderImageNames, const QString& imageFileName);

// The explanation shown the first time an image that shares its annotation
// file is opened in a folder.
[[nodiscard]] QString sharedAnnotationFileText(
    const QString& annotationFileName, const QString& imageFileName, const QStringList& others);

// The question asked instead of writing a shared annotation file under
// "Always" when its annotations may have been made on another image.
[[nodiscard]] QString sharedAnnotationFileQuestion(const QString& annotationFileName, const QStringList& others);

// Whether leaving an image under "Always" must ask before writing its shared
// annotation file: the file held annotations when the image was opened, and
// they were not written from this image in this run, so they may be another
// image's.
[[nodiscard]] bool askBeforeWritingSharedFile(
    bool shared, bool fileExistedAtLoad, const QString& lastWriter, const QString& imagePath);
