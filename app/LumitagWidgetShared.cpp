// Images that share their annotation file (names that agree up to the first
// dot): the status bar names the other images, the first such image of a
// folder explains the rule in a box, and "Always" asks before it writes a
// shared file whose annotations may be another image's.
#include "app/LumitagWidget.h"

#include "annotation/ProgramName.h"
#include "app/ModalDialogs.h"

void LumitagWidget::noteSharedAnnotationFile(bool fileExistedAtLoad)
{
    const QString explanation = sharedFiles_.imageOpened(
        opening_.stream().fileNames(), session_.currentImagePath, session_.annotationFilePath, fileExistedAtLoad);
    status_.setSharedWith(sharedFiles_.sharedWith());
    emit statusChanged();
    if (!explanation.isEmpty())
        modalDialogs().message(this, QMessageBox::Information, programName, explanation);
}

SaveSettings LumitagWidget::sharedFileSaveSettings(SaveSettings settings, QString* question) const
{
    if (settings.policy != OverwritePolicy::Always)
        return settings;
    const QString shared = sharedFiles_.questionBeforeWriting(session_.currentImagePath, session_.annotationFilePath);
    if (!shared.isEmpty()) {
        settings.policy = OverwritePolicy::Ask;
        *question = shared;
    }
    return settings;
}
