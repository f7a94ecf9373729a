/*
 * Keeps the panel's state about shared annotation files. imageOpened must run for each opened
 * image, because it resets sharedWith_ and fileExistedAtLoad_, which questionBeforeWriting reads;
 * wrote records the last writer of each file.
 */
#include "editor/SharedAnnotationFiles.h"

#include "editor/SharedAnnotationFile.h"

#include <QFileInfo>

QString SharedAnnotationFiles::imageOpened(const QStringList& folderImageNames, const QString& imagePath,
    const QString& annotationFilePath, bool fileExistedAtLoad)
{
    const QFileInfo image(imagePath);
    sharedWith_ = imagesSharingAnnotationFile(folderImageNames, image.fileName());
    fileExistedAtLoad_ = fileExistedAtLoad;
    // Folders are keyed by absolute path and marked only when an image there shares its file, so
    // each folder is explained once.
    if (sharedWith_.isEmpty() || explainedFolders_.contains(image.absolutePath()))
        return QString();
    explainedFolders_.insert(image.absolutePath());
    return sharedAnnotationFileText(QFileInfo(annotationFilePath).fileName(), image.fileName(), sharedWith_);
}

QString SharedAnnotationFiles::questionBeforeWriting(const QString& imagePath, const QString& annotationFilePath) const
{
    // QHash::value gives an empty string for a file not written in this run, so such a file asks.
    if (!askBeforeWritingSharedFile(
            !sharedWith_.isEmpty(), fileExistedAtLoad_, writers_.value(annotationFilePath), imagePath))
        return QString();
    return sharedAnnotationFileQuestion(QFileInfo(annotationFilePath).fileName(), sharedWith_);
}
