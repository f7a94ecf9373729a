// Image change and editing operations of the editor panel. The bodies here
// cover what the panel can do before the editing rules are wired in: open an
// image through the image stream and show it, keep the image-number box and
// the working-directory tree in step, and keep the class list.
#include "app/LumitagWidget.h"

#include "app/ModalDialogs.h"
#include "ui_LumitagWidget.h"

#include <QFileSystemModel>
#include <QSignalBlocker>
#include <QStandardItemModel>

void LumitagWidget::changeImage(const QString& path)
{
    if (!applySavePolicy())
        return;
    if (!imageStream_.loadImage(path))
        return;
    currentImagePath_ = path;
    loadCurrentImage();
}

void LumitagWidget::loadCurrentImage()
{
    if (imageStream_.currentPath().isEmpty() || imageStream_.currentImage().empty())
        return;
    {
        const QSignalBlocker blocker(ui_->spinBox_ImageNumber);
        ui_->spinBox_ImageNumber->setMinimum(1 - imageStream_.fileCount());
        ui_->spinBox_ImageNumber->setValue(-imageStream_.currentIndex());
    }
    currentImagePath_ = imageStream_.currentPath();
    const QModelIndex entry = workingDirModel_->index(currentImagePath_);
    ui_->treeView_WorkingDir->setCurrentIndex(entry);
    ui_->treeView_WorkingDir->scrollTo(entry, QAbstractItemView::EnsureVisible);
    ui_->imageWidget->showImage(imageStream_.currentImage());
}

bool LumitagWidget::applySavePolicy()
{
    // No annotation can have been changed before the editing rules are wired
    // in, so leaving the image never loses anything.
    return true;
}

void LumitagWidget::saveAnnotations() { }

void LumitagWidget::revertAnnotations() { }

void LumitagWidget::clearAnnotations() { }

void LumitagWidget::newClassEntry()
{
    bool ok = false;
    const QString name = modalDialogs().text(this, "New Class Entry", tr("Class Name:"), "name", &ok);
    if (!ok || name.isEmpty())
        return;
    const QList<QStandardItem*> existing = classModel_->findItems(name, Qt::MatchExactly);
    if (!existing.isEmpty())
        classModel_->removeRow(existing.front()->row());
    auto* item = new QStandardItem(name);
    item->setCheckable(false);
    item->setCheckState(Qt::Unchecked);
    classModel_->appendRow(item);
    classModel_->sort(0);
}

void LumitagWidget::fillClassList()
{
    // The list holds the class names of the current annotations, and there are
    // none yet.
    classModel_->clear();
}

void LumitagWidget::selectImageNumber(int value)
{
    if (imageStream_.selectIndex(-value))
        loadCurrentImage();
}
