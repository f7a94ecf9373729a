#include "editor/AnnotationFileSnapshot.h"

#include "annotation/ImageFiles.h"

AnnotationFileSnapshot readAnnotationFileSnapshot(const QString& imagePath)
{
    AnnotationFileSnapshot snapshot;
    snapshot.path = annotationFilePath(imagePath);
    // Taken before the read: a write that lands while the file is read then
    // counts as a change.
    snapshot.version = fileVersion(snapshot.path);
    if (snapshot.version.exists)
        snapshot.read = readAnnotationFile(snapshot.path);
    return snapshot;
}
