// Images that share their annotation file (names that agree up to the first
// dot): the status bar names the other images, the first such image of a
// folder explains the rule in a box, and "Always" asks before it writes a
// shared file whose annotations may be another image's.
#include "app/LumitagWidget.h"

#include "annotation/ImageFiles.h"
#include "app/ModalDialogs.h"
#include "editor/SharedAnnotationFile.h"

#include <QFileInfo>

void LumitagWidget::noteSharedAnnotationFile(bool fileExistedAtLoad)
{
    const QFileInfo image(session_.currentImagePath);
    sharedWith_ = imagesSharingAnnotationFile(imageStream_.fileNames(), image.fileName());
    sharedFileExistedAtLoad_ = fileExistedAtLoad;
    status_.setSharedWith(sharedWith_);
    emit statusChanged();
    if (sharedWith_.isEmpty() || sharedExplainedFolders_.contains(image.absolutePath()))
        return;
    sharedExplainedFolders_.insert(image.absolutePath());
    modalDialogs().message(this, QMessageBox::Information, "Lumitag",
        sharedAnnotationFileText(QFileInfo(session_.annotationFilePath).fileName(), image.fileName(), sharedWith_));
}

SaveSettings LumitagWidget::sharedFileSaveSettings(SaveSettings settings, QString* question) const
{
    const bool ask = settings.policy == OverwritePolicy::Always
        && askBeforeWritingSharedFile(!sharedWith_.isEmpty(), sharedFileExistedAtLoad_,
            sharedFileWriters_.value(session_.annotationFilePath), session_.currentImagePath);
    if (ask) {
        settings.policy = OverwritePolicy::Ask;
        *question = sharedAnnotationFileQuestion(QFileInfo(session_.annotationFilePath).fileName(), sharedWith_);
    }
    return settings;
}
