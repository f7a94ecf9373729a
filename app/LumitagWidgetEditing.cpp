// Image change actions of the editor panel: opening an image, the save policy,
// and the four buttons of the "Current Image" group. The rules are in
// editor/ImageSession and editor/AnnotationEditor; this file connects them to
// the image stream, the view and the panel's controls.
#include "app/LumitagWidget.h"

#include "annotation/AnnotationFile.h"
#include "annotation/ImageHeader.h"
#include "annotation/ProgramName.h"
#include "annotation/SettingsKeys.h"
#include "annotation/SettingsStore.h"
#include "app/ImageListPanel.h"
#include "app/ModalDialogs.h"
#include "editor/AnnotationEditor.h"
#include "editor/ImageAnnotationWidget.h"
#include "editor/ImageList.h"
#include "editor/KeepPrevious.h"
#include "ui_LumitagWidget.h"

#include <QFileInfo>
#include <QFileSystemModel>
#include <QSignalBlocker>
#include <QTimer>

ImageAnnotationWidget* LumitagWidget::imageWidget() const
{
    return ui_->imageWidget;
}

void LumitagWidget::changeImage(const QString& path)
{
    opening_.open(path);
}

void LumitagWidget::stepImage(int step, bool byHeldKey)
{
    opening_.step(step, byHeldKey);
}

bool LumitagWidget::quickSegmentationOn() const
{
    return ui_->groupBox_Proc_QuickSegmentation->isChecked();
}

void LumitagWidget::loadCurrentImage(bool byHeldKey)
{
    const Vantor::ImageStream& stream = opening_.stream();
    if (stream.currentPath().isEmpty() || stream.currentImage().empty())
        return;
    ImageAnnotationWidget& view = *ui_->imageWidget;
    // Model work of the image left behind is dropped; its results could
    // only land on the wrong image.
    models_.imageChanged();
    cancelModelWork();
    opening_.clearUnreadable();
    editor_->releaseDragKeys();
    editor_->leaveMode();
    // What the image left held, for "Keep previous annotations".
    PreviousFrame previous;
    if (keepPrevious_ && !shownImagePath_.isEmpty()) {
        previous.index = opening_.listIndexOf(shownImagePath_);
        previous.annotations = editor_->imageAnnotations();
    }
    view.annotations.clear();
    session_.storedAnnotations.clear();
    {
        const QSignalBlocker blocker(ui_->spinBox_ImageNumber);
        ui_->spinBox_ImageNumber->setMinimum(1 - stream.fileCount());
        ui_->spinBox_ImageNumber->setValue(-stream.currentIndex());
    }
    const AnnotationFileSnapshot readAhead = std::move(readAhead_);
    readAhead_ = AnnotationFileSnapshot();
    const ImageSession::Loaded loaded = session_.load(stream.currentPath(), stream.currentImage().size(), &readAhead);
    if (loaded.readFailed)
        reportFailure(programName, annotationFileFailureMessage(session_.annotationFilePath));
    editorState_.histories.setCurrentImage(session_.currentImagePath);
    view.annotations = session_.storedAnnotations;
    work_.setFileAnnotations(session_.storedAnnotations);
    const bool autoAnnotationPolicy = ui_->radioButton_AutoAnnotateAlways->isChecked()
        || (ui_->radioButton_AutoAnnotateOnEmpty->isChecked() && session_.storedAnnotations.empty());
    // Edits kept from an earlier visit come back instead of the file's
    // content; while the image is open they are its live annotations. Kept
    // results of an earlier opening's auto-annotation that the user did not
    // touch are made afresh when the policy annotates this opening.
    const UnsavedEdits::Edit* keptEdit = work_.kept().find(session_.currentImagePath);
    bool kept = keptEdit && !(keptEdit->byModel && autoAnnotationPolicy);
    bool keptByModel = false;
    if (kept) {
        view.annotations = keptEdit->annotations;
        keptByModel = keptEdit->byModel;
        // The edits were made on the file as it was then: a change on disk
        // since is asked about before they are written.
        session_.annotationFileVersion = keptEdit->fileVersion;
    }
    work_.kept().forget(session_.currentImagePath);
    if (const std::optional<AnnotationList> carried
        = annotationsFromPrevious(keepPrevious_, previous, stream.currentIndex(), loaded.annotationFileExists, kept)) {
        view.annotations = *carried;
        kept = true; // shown as they are, never replaced by the auto-annotation policy
    }
    trackIds_.setFolder(QFileInfo(session_.currentImagePath).absolutePath());
    shownImagePath_ = stream.currentPath();
    classList_->uncheckClasses();
    classList_->addUnknownClasses(editor_->liveClassNames());
    const QModelIndex entry = workingDirModel_->index(session_.currentImagePath);
    ui_->treeView_WorkingDir->setCurrentIndex(entry);
    ui_->treeView_WorkingDir->scrollTo(entry, QAbstractItemView::EnsureVisible);
    imageListPanel_->showCurrent(session_.currentImagePath);
    // Wheel turns still waiting were meant for the image left.
    wheelZoomSteps_.clear();
    view.showImage(stream.currentImage());
    const bool autoAnnotate = !kept && autoAnnotationPolicy;
    models_.stopWaitingToAnnotate();
    // Work done ahead on this image (see LumitagWidgetPrefetch.cpp) counts as
    // done now. While PgUp/PgDown is held, the detector waits until an image
    // stays on the screen for a moment; images only passed over are never
    // detected.
    const bool annotatedAhead = usePreparedWork(autoAnnotate);
    if (autoAnnotate && !annotatedAhead && byHeldKey)
        models_.annotateWhenStayed();
    else if (autoAnnotate && !annotatedAhead)
        autoAnnotateCurrent();
    else if (!autoAnnotate && (loaded.annotationFileExists || kept))
        view.render();
    status_.setImage(stream.currentPath(), stream.currentIndex(), stream.fileCount());
    work_.setOpenedAnnotations(kept && !keptByModel ? session_.storedAnnotations : editor_->imageAnnotations());
    refreshUnsavedMark();
    refreshStatus();
    noteSharedAnnotationFile(loaded.annotationFileExists);
    prefetchNextImage();
}

SaveSettings LumitagWidget::saveSettings() const
{
    SaveSettings settings;
    if (ui_->radioButton_AskOverwrite->isChecked())
        settings.policy = OverwritePolicy::Ask;
    else if (ui_->radioButton_AlwaysOverwriteAnnotations->isChecked())
        settings.policy = OverwritePolicy::Always;
    else
        settings.policy = OverwritePolicy::Never;
    settings.withContours = ui_->checkBox_Proc_SaveWithContours->isChecked();
    settings.autoSaveEmbedding = ui_->checkBox_Proc_AutoSaveImageEmbedding->isChecked();
    return settings;
}

void LumitagWidget::showWriteFailure(const FileWriteResult& result)
{
    QString text = "Could not save annotations file:\n" + session_.annotationFilePath;
    if (!result.error.isEmpty())
        text += "\n\n" + result.error;
    reportFailure(programName, text);
}

bool LumitagWidget::applySavePolicy()
{
    settleModelWork(false);
    // A save still being written (also one that waited for the model work
    // just settled) lands before the image is left: the comparisons below
    // and the next image's file see what it wrote.
    writer_.finish();
    // A drag key held during an image change: the held annotation goes back
    // into this image's list before the list is compared or saved.
    editor_->releaseDragKeys();
    const AnnotationList annotations = editor_->imageAnnotations();
    QString question = "Save/Overwrite current annotations?";
    const SaveSettings settings = sharedFileSaveSettings(saveSettings(), &question);
    const SavePolicyOutcome outcome = ::applySavePolicy(
        session_, annotations, settings,
        [this, &question] {
            return modalDialogs().message(this, QMessageBox::Question, programName, question,
                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::NoButton);
        },
        [this] { return askAboutOutsideChange(session_.currentImagePath, session_.annotationFilePath); });
    if (outcome.reloaded) {
        // The file as it is now wins; nothing of the image is kept.
        work_.setFileAnnotations(session_.storedAnnotations);
        work_.kept().forget(session_.currentImagePath);
        return true;
    }
    if (!outcome.write.ok) {
        showWriteFailure(outcome.write);
    } else if (outcome.wrote) {
        sharedFiles_.wrote(session_.annotationFilePath, session_.currentImagePath);
        imageList_->annotationFileWritten(session_.currentImagePath);
        work_.setFileAnnotations(annotations);
        status_.noteSaved(session_.annotationFilePath);
        refreshStatus();
    }
    if (outcome.mayLeave)
        keepUnsavedEdits(annotations, outcome.wrote);
    return outcome.mayLeave;
}

void LumitagWidget::saveAnnotations()
{
    // An image that could not be read has no annotations of its own to save.
    if (opening_.unreadableOpen())
        return;
    // An earlier save lands first: the check for a change by another program
    // below looks at the file it left.
    writer_.finish();
    if (autoAnnotationPending()) {
        // The boxes about to be shown belong in the file: the save waits for
        // them. An image reached by a held key is annotated at once.
        models_.annotateNowIfWaiting();
        models_.setSaveWaiting(true);
        status_.noteMessage(tr("Saving when the auto-annotation ends…"));
        emit statusChanged();
        return;
    }
    models_.setSaveWaiting(false);
    writeCurrentAnnotations();
}

bool LumitagWidget::writeCurrentAnnotations()
{
    settleModelWork(false);
    if (session_.annotationFileChangedOnDisk()) {
        switch (askAboutOutsideChange(session_.currentImagePath, session_.annotationFilePath)) {
        case OutsideChangeAnswer::Overwrite:
            break;
        case OutsideChangeAnswer::Reload:
            reloadAnnotationFile();
            return false;
        case OutsideChangeAnswer::Cancel:
            return false;
        }
    }
    const AnnotationList annotations = editor_->imageAnnotations();
    const bool withContours = ui_->checkBox_Proc_SaveWithContours->isChecked();
    if (const FileWriteResult kept = session_.keepUnreadableFile(); !kept.ok) {
        showWriteFailure(kept);
        return false;
    }
    // The text is made and written on the writer's thread: the window goes
    // on meanwhile. The list is a copy-on-write copy, so edits made during
    // the write do not reach it. Until the write lands the image counts as
    // unsaved; anything that touches the file first waits for it.
    const QString imagePath = session_.currentImagePath;
    status_.noteMessage(tr("Saving %1…").arg(QFileInfo(session_.annotationFilePath).fileName()));
    emit statusChanged();
    writer_.write(session_.annotationFilePath, annotations, withContours,
        [this, imagePath, annotations, withContours](const AnnotationFileWriter::Outcome& outcome) {
            savedInBackground(imagePath, annotations, withContours, outcome);
        });
    return true;
}

void LumitagWidget::savedInBackground(const QString& imagePath, const AnnotationList& annotations, bool withContours,
    const AnnotationFileWriter::Outcome& outcome)
{
    // Every change of image, reload and exit lets the writes land first, so
    // the image written is still the one open.
    if (imagePath != session_.currentImagePath || outcome.path != session_.annotationFilePath)
        return;
    if (!outcome.result.ok) {
        showWriteFailure(outcome.result);
        refreshUnsavedMark();
        return;
    }
    session_.wrote(annotations, withContours, outcome.version);
    work_.setFileAnnotations(annotations);
    work_.kept().forget(imagePath);
    sharedFiles_.wrote(outcome.path, imagePath);
    imageList_->annotationFileWritten(imagePath);
    status_.noteSaved(outcome.path);
    refreshUnsavedMark();
}

OutsideChangeAnswer LumitagWidget::askAboutOutsideChange(const QString& imagePath, const QString& annotationFilePath)
{
    return outsideChangeAnswer(modalDialogs().message(this, QMessageBox::Question, programName,
        outsideChangeQuestion(annotationFilePath, imagePath), kOutsideChangeButtons, QMessageBox::Cancel));
}

void LumitagWidget::reloadAnnotationFile()
{
    writer_.finish();
    settleEditing();
    const EditSnapshot before = editor_->snapshot();
    const ImageSession::Loaded loaded = session_.reloadAnnotations();
    if (loaded.readFailed)
        reportFailure(programName, annotationFileFailureMessage(session_.annotationFilePath));
    ui_->imageWidget->annotations = session_.storedAnnotations;
    work_.setFileAnnotations(session_.storedAnnotations);
    work_.setOpenedAnnotations(session_.storedAnnotations);
    editor_->recordStep(before);
    classList_->addUnknownClasses(editor_->liveClassNames());
    ui_->imageWidget->render();
    status_.noteMessage(tr("Reloaded %1").arg(QFileInfo(session_.annotationFilePath).fileName()));
    refreshUnsavedMark();
}

void LumitagWidget::settleEditing()
{
    editor_->releaseDragKeys();
    if (ui_->imageWidget->editMode == EditMode::Segmentation) {
        // The outline the guides ask for first, then the fold-back.
        settleModelWork(false);
        editor_->leaveMode();
    }
}

void LumitagWidget::revertAnnotations()
{
    settleEditing();
    const EditSnapshot before = editor_->snapshot();
    ui_->imageWidget->annotations = session_.storedAnnotations;
    editor_->recordStep(before);
    ui_->imageWidget->render();
    refreshUnsavedMark();
}

void LumitagWidget::clearAnnotations()
{
    settleEditing();
    const EditSnapshot before = editor_->snapshot();
    ui_->imageWidget->annotations.clear();
    editor_->recordStep(before);
    ui_->imageWidget->render();
    classList_->uncheckClasses();
    refreshUnsavedMark();
}

void LumitagWidget::newClassEntry()
{
    editor_->newClassEntry();
}

void LumitagWidget::cleanClassList()
{
    editor_->cleanClassList();
}
