// The editor panel's part of the status bar: what it says about the image
// being edited (editor/StatusSummary), kept up to date from the panel's state.
#include "app/LumitagWidget.h"

#include "app/ModalDialogs.h"
#include "editor/AnnotationEditor.h"
#include "editor/ImageAnnotationWidget.h"
#include "editor/SavePolicy.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>

void LumitagWidget::refreshStatus()
{
    if (!opening_.stream().currentImage().empty() && !status_.imageUnreadable()) {
        status_.setImage(
            opening_.stream().currentPath(), opening_.stream().currentIndex(), opening_.stream().fileCount());
        status_.setImageIncomplete(opening_.stream().lastLoad().incomplete);
        const AnnotationList live = editor_->imageAnnotations();
        status_.setAnnotations(static_cast<int>(live.size()), work_.differsFromFile(live));
        status_.setZoomPercent(imageWidget()->zoomPercent());
        status_.setModeText(editor_->modeText());
    } else if (!status_.imageUnreadable()) {
        status_.clearImage();
        status_.setModeText({});
    }
    emit statusChanged();
}

void LumitagWidget::reportFailure(const QString& title, const QString& text)
{
    modalDialogs().message(this, QMessageBox::Warning, title, text);
    // Noted after the box: the press that closes it is not the next action.
    status_.noteFailure(text);
    emit statusChanged();
}

void LumitagWidget::noteUserAction(const QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::MouseButtonPress)
        return;
    if (type == QEvent::KeyPress && static_cast<const QKeyEvent*>(event)->isAutoRepeat())
        return;
    if (QApplication::activeModalWidget() || status_.noteText().isEmpty())
        return;
    status_.clearNote();
    emit statusChanged();
}
