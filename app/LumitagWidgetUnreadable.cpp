// An image of the folder that cannot be decoded: the panel stands on it as on
// any image, says in the view and the status bar that it could not be read,
// and lets PgUp/PgDown step past it, instead of retrying it on every press.
#include "app/LumitagWidget.h"

#include "editor/AnnotationEditor.h"
#include "editor/ImageAnnotationWidget.h"
#include "ui_LumitagWidget.h"

#include <QFileInfo>
#include <QFileSystemModel>

void LumitagWidget::showUnreadableImage(const QString& path, int index)
{
    ImageAnnotationWidget& view = *ui_->imageWidget;
    // Model work of the image left behind could only land on the wrong image.
    models_.imageChanged();
    cancelModelWork();
    editor_->releaseDragKeys();
    editor_->leaveMode();
    // Nothing of the image left before stays: no annotations, no file to save
    // them to, no embedding. The image left before stays the one remembered
    // for the next start.
    view.annotations.clear();
    session_.storedAnnotations.clear();
    session_.annotationFilePath.clear();
    session_.annotationFileUnreadable = false;
    session_.imageEmbedding.clear();
    work_.setFileAnnotations({});
    work_.setOpenedAnnotations({});
    opening_.setUnreadable(path, index);
    wheelZoomSteps_.clear();
    // The working-directory list marks the file the view stands on.
    const QModelIndex entry = workingDirModel_->index(path);
    ui_->treeView_WorkingDir->setCurrentIndex(entry);
    ui_->treeView_WorkingDir->scrollTo(entry, QAbstractItemView::EnsureVisible);
    view.showImage(cv::Mat());
    const QString text = "Could not read " + QFileInfo(path).fileName();
    view.setMessage(text);
    status_.setUnreadableImage(path, index, opening_.stream().fileCount());
    refreshStatus();
}
