// Reviewing a folder: the image list beside the working-directory tree
// (editor/ImageList, app/ImageListPanel), the review keys (editor/ReviewKeys),
// the progress in the status bar, and the view's confidence labels and floor
// (annotation/ConfidenceFloor). The rules live in those files; this one
// connects them to the panel.
#include "app/LumitagWidget.h"

#include "annotation/ConfidenceFloor.h"
#include "annotation/SettingsKeys.h"
#include "annotation/SettingsStore.h"
#include "app/ImageListPanel.h"
#include "editor/AnnotationEditor.h"
#include "editor/ImageAnnotationWidget.h"
#include "editor/ImageList.h"
#include "editor/ReviewKeys.h"
#include "ui_LumitagWidget.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The tabs of the tree and the image list ask the layout for what the tree
// alone asked: the columns keep the widths they had without the list.
class TreeSizedTabs : public QTabWidget {
public:
    TreeSizedTabs(const QWidget* tree, QWidget* parent)
        : QTabWidget(parent)
        , tree_(tree)
    {
        setSizePolicy(tree->sizePolicy());
    }
    QSize sizeHint() const override { return tree_->sizeHint(); }
    QSize minimumSizeHint() const override { return tree_->minimumSizeHint(); }

private:
    const QWidget* tree_;
};

} // namespace

void LumitagWidget::setUpImageList()
{
    imageList_ = new ImageList(this);
    // The tree and the list share the place of the tree, as two tabs.
    auto* tabs = new TreeSizedTabs(ui_->treeView_WorkingDir, ui_->groupBox_WorkingDir);
    tabs->setObjectName("tabWidget_WorkingDir");
    // No frame around the pages: the tree keeps the room it had.
    tabs->setDocumentMode(true);
    auto* layout = static_cast<QVBoxLayout*>(ui_->groupBox_WorkingDir->layout());
    const int at = layout->indexOf(ui_->treeView_WorkingDir);
    layout->removeWidget(ui_->treeView_WorkingDir);
    tabs->addTab(ui_->treeView_WorkingDir, tr("Files"));
    imageListPanel_ = new ImageListPanel(*imageList_, tabs);
    tabs->addTab(imageListPanel_, tr("Images"));
    layout->insertWidget(at, tabs);
    // The tab bar's own scroll buttons are the framework's, not the form's.
    for (QToolButton* button : tabs->tabBar()->findChildren<QToolButton*>())
        button->setObjectName("qt_" + button->objectName());
    tabs->setCurrentIndex(SettingsStore::value(SettingsKeys::WorkingDirectoryTab).toInt() == 1 ? 1 : 0);
    connect(tabs, &QTabWidget::currentChanged, this,
        [](int index) { SettingsStore::setValue(SettingsKeys::WorkingDirectoryTab, index); });

    connect(imageListPanel_, &ImageListPanel::openRequested, this, &LumitagWidget::openListedImage);
    connect(imageListPanel_, &ImageListPanel::subfoldersToggled, this,
        [this](bool on) { imageList_->setFolder(workingDirectory_, on); });
    connect(imageList_, &ImageList::progressChanged, this, [this] {
        status_.setReviewProgress(imageList_->progressText());
        emit statusChanged();
    });

    ImageAnnotationWidget& view = *ui_->imageWidget;
    // Read without writing defaults back: absent means off and no floor.
    view.confidenceLabels = SettingsStore::value(SettingsKeys::ConfidenceLabelsShown).toBool();
    view.confidenceFloor = validConfidenceFloor(SettingsStore::value(SettingsKeys::ConfidenceFloor).toDouble());
}

bool LumitagWidget::inImageList(const QObject* object) const
{
    const QTableView* table = imageListPanel_ ? imageListPanel_->table() : nullptr;
    return table && (object == table || object == table->viewport());
}

bool LumitagWidget::routeReviewKey(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || (watched != ui_->imageWidget && !inImageList(watched)))
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const ReviewKeyAction action = reviewKeyAction(key->key(), key->modifiers());
    if (action == ReviewKeyAction::None)
        return false;
    if (key->isAutoRepeat())
        return true;
    switch (action) {
    case ReviewKeyAction::MarkReviewedAndNext:
        markReviewedAndNext();
        break;
    case ReviewKeyAction::NextNotReviewed:
        openNotReviewed(+1);
        break;
    case ReviewKeyAction::PreviousNotReviewed:
        openNotReviewed(-1);
        break;
    case ReviewKeyAction::ToggleConfidenceLabels:
        setConfidenceLabelsShown(!confidenceLabelsShown());
        break;
    case ReviewKeyAction::RemoveBelowFloor:
        removeBelowConfidenceFloor();
        break;
    case ReviewKeyAction::None:
        break;
    }
    return true;
}

void LumitagWidget::openListedImage(const QString& path)
{
    opening_.open(path, opening_.listIndexOf(path));
}

void LumitagWidget::markReviewedAndNext()
{
    // Only an image that is shown can be confirmed.
    if (opening_.unreadableOpen() || opening_.stream().currentImage().empty() || session_.currentImagePath.isEmpty())
        return;
    if (autoAnnotationPending() || models_.saveWaiting()) {
        status_.noteMessage(tr("The auto-annotation still runs: mark the image when its boxes are shown"));
        emit statusChanged();
        return;
    }
    editor_->releaseDragKeys();
    // What the person confirms is what the view shows: written first when the
    // file holds something else (or nothing), as Ctrl+S writes it.
    const bool fileMissing = !QFileInfo(session_.annotationFilePath).isFile();
    if (fileMissing || work_.differsFromFile(editor_->imageAnnotations()) || session_.annotationFileChangedOnDisk()) {
        // The write runs in the background: it lands here first, and a
        // write that failed (its message shown) leaves the image unmarked.
        if (!writeCurrentAnnotations())
            return;
        writer_.finish();
        if (!QFileInfo(session_.annotationFilePath).isFile() || work_.differsFromFile(editor_->imageAnnotations())
            || session_.annotationFileChangedOnDisk())
            return;
    }
    const QString image = session_.currentImagePath;
    const Result<bool> marked = imageList_->markReviewed(image);
    if (!marked) {
        reportFailure("Lumitag", marked.error());
        return;
    }
    status_.noteMessage(tr("Reviewed %1").arg(QFileInfo(image).fileName()));
    emit statusChanged();
    const QString next = imageList_->nextNotReviewed(image, +1);
    if (next.isEmpty()) {
        status_.noteMessage(tr("Every image of the list is reviewed"));
        emit statusChanged();
        return;
    }
    openListedImage(next);
}

void LumitagWidget::openNotReviewed(int direction)
{
    const QString next = imageList_->nextNotReviewed(session_.currentImagePath, direction);
    if (next.isEmpty()) {
        status_.noteMessage(imageList_->imageCount() == 0 ? tr("The image list is empty")
                                                          : tr("Every other image of the list is reviewed"));
        emit statusChanged();
        return;
    }
    openListedImage(next);
}

bool LumitagWidget::confidenceLabelsShown() const
{
    return ui_->imageWidget->confidenceLabels;
}

void LumitagWidget::setConfidenceLabelsShown(bool shown)
{
    ImageAnnotationWidget& view = *ui_->imageWidget;
    if (view.confidenceLabels == shown)
        return;
    view.confidenceLabels = shown;
    SettingsStore::setValue(SettingsKeys::ConfidenceLabelsShown, shown);
    view.render();
    emit confidenceDisplayChanged();
}

double LumitagWidget::confidenceFloor() const
{
    return ui_->imageWidget->confidenceFloor;
}

void LumitagWidget::setConfidenceFloor(double floor)
{
    ImageAnnotationWidget& view = *ui_->imageWidget;
    const float valid = validConfidenceFloor(floor);
    if (view.confidenceFloor == valid)
        return;
    view.confidenceFloor = valid;
    SettingsStore::setValue(SettingsKeys::ConfidenceFloor, double(valid));
    // A selected annotation the floor now hides is no longer selected.
    if (!view.editing) {
        const AnnotationList::const_iterator selected = findByBox(view.annotations, view.selectedRect);
        if (selected != view.annotations.end() && hiddenByFloor(*selected, valid))
            view.selectedRect = BoundingBox();
    }
    view.render();
    emit confidenceDisplayChanged();
}

void LumitagWidget::removeBelowConfidenceFloor()
{
    ImageAnnotationWidget& view = *ui_->imageWidget;
    if (opening_.unreadableOpen() || view.confidenceFloor <= 0.0f) {
        status_.noteMessage(tr("No confidence floor is set (View menu)"));
        emit statusChanged();
        return;
    }
    settleEditing();
    const EditSnapshot before = editor_->snapshot();
    const int removed = removeBelowFloor(view.annotations, view.confidenceFloor);
    if (removed == 0) {
        status_.noteMessage(tr("No annotation lies below the confidence floor"));
        emit statusChanged();
        return;
    }
    if (findByBox(view.annotations, view.selectedRect) == view.annotations.end())
        view.selectedRect = BoundingBox();
    editor_->recordStep(before);
    view.render();
    status_.noteMessage(removed == 1 ? tr("Removed 1 annotation below the confidence floor")
                                     : tr("Removed %1 annotations below the confidence floor").arg(removed));
    refreshUnsavedMark();
}
