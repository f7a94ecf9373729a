/*
 * Runs the "Names to Meta File" tool. askNamesToMetaFiles collects both paths in one quick
 * selection dialog. runNamesToMeta then passes them to convertNamesToMeta and warns about a failed
 * write or an unreadable names file.
 */
#include "app/NamesToMetaDialog.h"

#include "annotation/NamesToMeta.h"
#include "app/ModalDialogs.h"
#include "app/QuickSelectionDialog.h"

#include <QCoreApplication>

namespace {

QString tr(const char* text)
{
    // Uses the LumitagWidget translation context, so these strings are translated together with
    // the panel's own.
    return QCoreApplication::translate("LumitagWidget", text);
}

} // namespace

std::optional<NamesToMetaFiles> askNamesToMetaFiles(QWidget* parent)
{
    NamesToMetaFiles files;
    Vantor::QuickSelectionDialog dialog("Coco Annotations to Vantor Annotations", parent);
    // The entries are bound to the fields of files, which the dialog fills in before it is
    // accepted.
    dialog.addOpenFileEntry("Input Names File", "*.names *.txt", &files.namesPath, true, true);
    dialog.addSaveFileEntry("Output Meta File", "*.meta.json", &files.metaPath, true, true);
    // Any result but Accepted, closing included, counts as a cancel.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return files;
}

void runNamesToMeta(QWidget* parent)
{
    const std::optional<NamesToMetaFiles> files = askNamesToMetaFiles(parent);
    if (!files)
        return;
    const NamesToMetaResult result = convertNamesToMeta(files->namesPath, files->metaPath);
    // The write failure is checked first, so when both steps fail only the write warning is shown;
    // an unreadable names file still leaves a meta file written without classes.
    if (!result.write) {
        modalDialogs().message(parent, QMessageBox::Warning, tr("Names to Meta File"),
            tr("Could not write the meta file \"%1\": %2").arg(files->metaPath, result.write.error));
    } else if (!result.namesOpened) {
        modalDialogs().message(parent, QMessageBox::Warning, tr("Names to Meta File"),
            tr("Could not read the names file \"%1\". The meta file \"%2\" was written without "
               "classes.")
                .arg(files->namesPath, files->metaPath));
    }
}
