// What keeps edits from being lost without a word: keys that act anywhere in
// the window, a drag edit ended when the view loses the keyboard, key
// releases that are really auto-repeat (editor/HeldKeyReleases), the edits of
// images left without writing them (editor/UnsavedWork), and the question
// before the window closes.
#include "app/LumitagWidget.h"

#include "annotation/ProgramName.h"
#include "editor/ImageList.h"

#include "app/ModalDialogs.h"
#include "app/PanelEditorHost.h"
#include "editor/AnnotationEditor.h"
#include "editor/ImageAnnotationWidget.h"
#include "editor/KeyMap.h"
#include "ui_LumitagWidget.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTextEdit>

namespace {

// Widgets where the window-wide keys have a meaning of their own (Ctrl+Z
// undoes typing, PgUp steps a value).
bool editsText(const QObject* object)
{
    if (qobject_cast<const QLineEdit*>(object) || qobject_cast<const QAbstractSpinBox*>(object)
        || qobject_cast<const QTextEdit*>(object) || qobject_cast<const QPlainTextEdit*>(object))
        return true;
    const auto* combo = qobject_cast<const QComboBox*>(object);
    return combo && combo->isEditable();
}

QString imageList(const QStringList& paths)
{
    QStringList names;
    for (const QString& path : paths)
        names << "  " + QFileInfo(path).fileName();
    return names.join('\n');
}

} // namespace

bool LumitagWidget::routeWindowEvent(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        if (watched == ui_->imageWidget || !watched->isWidgetType())
            return false;
        const auto* widget = static_cast<QWidget*>(watched);
        if (widget->window() != window() || editsText(widget))
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (windowKeyRule(key->key(), key->modifiers()).action == ViewKeyAction::None)
            return false;
        keyReleases_.flush();
        editor_->handleWindowKey(key->key(), key->modifiers(), key->isAutoRepeat());
        refreshUnsavedMark();
        return true;
    }
    case QEvent::FocusOut:
        // The keyboard went elsewhere (the name list, a dialog, another
        // window): the releases of the drag keys will not reach the view.
        if (watched == ui_->imageWidget)
            endDragEdit();
        return false;
    case QEvent::WindowDeactivate:
        if (watched == window())
            endDragEdit();
        return false;
    case QEvent::Show:
        if (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow() && watched != window()
            && qobject_cast<QDialog*>(watched))
            endDragEdit();
        return false;
    default:
        return false;
    }
}

void LumitagWidget::endDragEdit()
{
    keyReleases_.discard();
    ImageAnnotationWidget& view = *ui_->imageWidget;
    if (!view.editing && !view.drag.anyDragKeyHeld())
        return;
    editor_->releaseDragKeys();
    view.render();
    refreshUnsavedMark();
}

void LumitagWidget::viewKeyPress(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat)
{
    // An image opened by a held key is likely passed over at once.
    const PanelEditorHost::KeyPress press(*editorHost_, autoRepeat);
    // The press half of a release-press pair is auto-repeat: the key was
    // held all along.
    editor_->handleKeyPress(key, modifiers, keyReleases_.press(key, autoRepeat));
    refreshUnsavedMark();
}

void LumitagWidget::deliverKeyRelease(int key)
{
    editor_->handleKeyRelease(key, false);
    refreshUnsavedMark();
}

void LumitagWidget::showStatusMessage(const QString& text)
{
    if (auto* mainWindow = qobject_cast<QMainWindow*>(window()))
        mainWindow->statusBar()->showMessage(text, 10000);
}

QStringList LumitagWidget::imagesWithUnsavedEdits() const
{
    return work_.images(session_.currentImagePath, editor_->imageAnnotations());
}

void LumitagWidget::keepUnsavedEdits(const AnnotationList& annotations, bool wrote)
{
    const QString& image = session_.currentImagePath;
    if (image.isEmpty())
        return;
    if (wrote || saveSettings().policy != OverwritePolicy::Never) {
        work_.kept().forget(image);
        return;
    }
    UnsavedEdits::Edit edit;
    edit.annotationFilePath = session_.annotationFilePath;
    edit.annotationFileUnreadable = session_.annotationFileUnreadable;
    edit.fileVersion = session_.annotationFileVersion;
    work_.leave(image, annotations, std::move(edit));
}

void LumitagWidget::refreshUnsavedMark()
{
    // The title's mark ("[*]" shows as "*" while the window is modified).
    QWidget* top = window();
    const QStringList unsavedImages = imagesWithUnsavedEdits();
    const bool unsaved = !unsavedImages.isEmpty();
    imageList_->setUnsavedImages(unsavedImages);
    if (unsaved && !top->windowTitle().contains("[*]"))
        top->setWindowTitle(top->windowTitle() + "[*]");
    top->setWindowModified(unsaved);
    status_.setOtherUnsavedImages(static_cast<int>(work_.kept().images().size()));
    refreshStatus();
}

bool LumitagWidget::confirmClose()
{
    // A save waiting for the auto-annotation is finished first.
    settleModelWork(false);
    settleEditing();
    // Saves still being written land first; a failure among them is shown
    // and keeps its image unsaved for the question below.
    writer_.finish();
    const AnnotationList annotations = editor_->imageAnnotations();
    // The current image first, under its policy ("Ask" may ask, and Cancel
    // there keeps the program running too).
    const SavePolicyOutcome outcome = ::applySavePolicy(
        session_, annotations, saveSettings(),
        [this] {
            return modalDialogs().message(this, QMessageBox::Question, programName,
                "Save/Overwrite current annotations?", QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                QMessageBox::NoButton);
        },
        [this] { return askAboutOutsideChange(session_.currentImagePath, session_.annotationFilePath); });
    if (!outcome.write.ok) {
        showWriteFailure(outcome.write);
        return false;
    }
    if (!outcome.mayLeave)
        return false;
    if (outcome.reloaded)
        work_.kept().forget(session_.currentImagePath);
    else
        keepUnsavedEdits(annotations, outcome.wrote);
    if (!work_.kept().empty() && !askAboutKeptEdits())
        return false;
    work_.settle();
    return true;
}

bool LumitagWidget::askAboutKeptEdits()
{
    const QStringList images = work_.kept().images();
    const QMessageBox::StandardButton answer = modalDialogs().message(this, QMessageBox::Question, programName,
        QString("These images have edits that are not saved:\n%1\n\nSave them before closing?").arg(imageList(images)),
        QMessageBox::SaveAll | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::NoButton);
    if (answer == QMessageBox::SaveAll) {
        const UnsavedEdits::SaveAllOutcome saved
            = work_.kept().saveAll(saveSettings().withContours, [this](const QString& imagePath) {
                  const UnsavedEdits::Edit* edit = work_.kept().find(imagePath);
                  return askAboutOutsideChange(imagePath, edit ? edit->annotationFilePath : QString());
              });
        const std::vector<UnsavedEdits::Failure>& failures = saved.failures;
        if (saved.cancelled) {
            // What was not written stays; the current image's edits are live only.
            work_.kept().forget(session_.currentImagePath);
            refreshUnsavedMark();
            return false;
        }
        if (!failures.empty()) {
            QString text = "Could not save annotations file:";
            for (const UnsavedEdits::Failure& failure : failures)
                text += "\n" + failure.imagePath + (failure.write.error.isEmpty() ? "" : ": " + failure.write.error);
            modalDialogs().message(this, QMessageBox::Warning, programName, text);
            refreshUnsavedMark();
            return false;
        }
    } else if (answer == QMessageBox::Discard) {
        work_.kept() = UnsavedEdits();
    } else {
        // Everything as it was: the current image's edits are live only.
        work_.kept().forget(session_.currentImagePath);
        return false;
    }
    return true;
}
