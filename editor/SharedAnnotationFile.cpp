/*
 * Finds the folder images whose annotation file is the opened image's by comparing base names. It
 * builds the explanation text and the question about such shared files, and decides when writing
 * one needs that question.
 */
#include "editor/SharedAnnotationFile.h"

#include "annotation/ImageFiles.h"

QStringList imagesSharingAnnotationFile(const QStringList& folderImageNames, const QString& imageFileName)
{
    const QString base = imageBaseName(imageFileName);
    QStringList others;
    for (const QString& name : folderImageNames) {
        // The opened image is left out by exact name, and every other name is kept when its base
        // name matches.
        if (name != imageFileName && imageBaseName(name) == base)
            others << name;
    }
    return others;
}

QString sharedAnnotationFileText(
    const QString& annotationFileName, const QString& imageFileName, const QStringList& others)
{
    // The other names are listed joined by commas.
    return QString("%1 shares its annotation file %2 with %3.\n\n"
                   "Images whose names agree up to the first dot keep their annotations in one file, and one "
                   "embedding cache. What you see may have been annotated on another of these images, and saving "
                   "replaces the annotations of all of them.")
        .arg(imageFileName, annotationFileName, others.join(", "));
}

QString sharedAnnotationFileQuestion(const QString& annotationFileName, const QStringList& others)
{
    return QString("The annotation file %1 is shared with %2, and the annotations it held may have been made on "
                   "another of these images.\n\nSave/Overwrite it with the current annotations?")
        .arg(annotationFileName, others.join(", "));
}

bool askBeforeWritingSharedFile(
    bool shared, bool fileExistedAtLoad, const QString& lastWriter, const QString& imagePath)
{
    // All three conditions must hold. A file never written in this run has an empty last writer,
    // which differs from imagePath, so it asks. If shot.002.jpg wrote the file and shot.001.jpg is
    // open, it asks; if shot.001.jpg wrote it, it does not.
    return shared && fileExistedAtLoad && lastWriter != imagePath;
}
