/*
 * Finds the data root at start-up. The stored setting is taken when it names a folder with the
 * marker file. Otherwise the default folder's marker is taken when present. Otherwise the user
 * picks a file until one exists or they decline the retry. The chosen root is stored under
 * SettingsKeys::DataRoot.
 */
#include "app/DataRootDialog.h"

#include "annotation/DataRoot.h"
#include "annotation/SettingsKeys.h"
#include "annotation/SettingsStore.h"
#include "app/ModalDialogs.h"

#include <QFileInfo>

QString selectDataRoot()
{
    setDataRoot(SettingsStore::value(SettingsKeys::DataRoot).toString());
    if (isDataRoot(dataRoot()))
        return dataRoot();

    const QString defaultFolder = defaultDataRootLocation();
    QString candidate = defaultFolder + "/" + dataRootMarkerName();
    // The loop ends only on an existing file. An empty pick followed by anything but Ok clears the
    // root and returns an empty string.
    while (!QFileInfo(candidate).isFile()) {
        candidate = modalDialogs().openFileName(
            nullptr, QObject::tr("Open Data Root Directory File"), defaultFolder, dataRootMarkerName());
        if (candidate.isEmpty()) {
            const auto answer = modalDialogs().message(nullptr, QMessageBox::NoIcon, QString(),
                QObject::tr("Specification root data directory is required to start the application. It is "
                            "specified by selecting a file named \"%1\". The file can be empty.")
                    .arg(dataRootMarkerName()),
                QMessageBox::Ok | QMessageBox::Close);
            if (answer != QMessageBox::Ok) {
                setDataRoot(QString());
                return QString();
            }
        }
    }
    // The root is the picked file's folder, made absolute.
    setDataRoot(QFileInfo(candidate).absolutePath());
    SettingsStore::setValue(SettingsKeys::DataRoot, dataRoot());
    return dataRoot();
}
