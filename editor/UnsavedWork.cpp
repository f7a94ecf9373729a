/*
 * Decides whether the open image's live annotations must be kept, by comparing them with the file
 * and opened lists, which must be set first.
 */
#include "editor/UnsavedWork.h"

void UnsavedWork::leave(const QString& imagePath, const AnnotationList& live, UnsavedEdits::Edit edit)
{
    if (imagePath.isEmpty())
        return;
    // Matching the file means nothing is unsaved, so any older kept entry is dropped.
    if (!differsFromFile(live)) {
        kept_.forget(imagePath);
        return;
    }
    edit.annotations = live;
    edit.byModel = asOpened(live);
    kept_.keep(imagePath, std::move(edit));
}

QStringList UnsavedWork::images(const QString& currentImage, const AnnotationList& live) const
{
    QStringList images = kept_.images();
    // The open image is added last, and only once.
    if (!currentImage.isEmpty() && !images.contains(currentImage) && differsFromFile(live))
        images << currentImage;
    return images;
}
