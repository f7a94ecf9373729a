/*
 * Keeps the process-wide data root folder and the rules for recognising one. A folder is a root
 * when it holds a marker file named after the application. selectDataRoot first tries the stored
 * setting, then the default location, then asks the user for the marker file. Whatever it accepts
 * becomes dataRoot(), which resolveDataPath uses to turn relative paths into absolute ones.
 */
#include "app/DataRoot.h"

#include "app/ModalDialogs.h"
#include "app/SettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString& storedRoot()
{
    // A function-local static, so the string is created on first use.
    static QString root;
    return root;
}

QString applicationName()
{
    // The name falls back to "Lumitag" when the application has not set one, so the marker name is
    // never just ".data".
    return QCoreApplication::applicationName().isEmpty() ? QStringLiteral("Lumitag")
                                                         : QCoreApplication::applicationName();
}

} // namespace

const QString& dataRoot()
{
    return storedRoot();
}

void setDataRoot(const QString& path)
{
    storedRoot() = path;
}

QString dataRootMarkerName()
{
    return applicationName() + ".data";
}

bool isDataRoot(const QString& folder)
{
    // The folder must be a directory, and the marker must exist inside it as a regular file. An
    // empty folder string is rejected before any file check.
    return !folder.isEmpty() && QFileInfo(folder).isDir() && QFileInfo(folder + "/" + dataRootMarkerName()).isFile();
}

QString defaultDataRootLocation()
{
    // The second configuration location is the system-wide one where the
    // platform has it. Where the list is shorter, the per-user application
    // data folder serves (on Linux ~/.local/share/Vantor/Lumitag).
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::AppConfigLocation);
    QString base
        = locations.size() >= 2 ? locations.at(1) : QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return base + "/Data";
}

QString selectDataRoot()
{
    setDataRoot(SettingsStore::value("DataRoot").toString());
    if (isDataRoot(dataRoot()))
        return dataRoot();

    const QString defaultFolder = defaultDataRootLocation();
    QString candidate = defaultFolder + "/" + dataRootMarkerName();
    // The first test is the default folder's marker, so an existing default root is accepted
    // without a dialog. Afterwards any existing file the user picks ends the loop; its name is not
    // checked again.
    while (!QFileInfo(candidate).isFile()) {
        candidate = modalDialogs().openFileName(
            nullptr, QObject::tr("Open Data Root Directory File"), defaultFolder, dataRootMarkerName());
        // An empty name means the file dialog was cancelled. Choosing Ok in the message asks
        // again, and anything else gives up.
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
    // The root is the folder that contains the picked marker file.
    setDataRoot(QFileInfo(candidate).absolutePath());
    SettingsStore::setValue("DataRoot", dataRoot());
    return dataRoot();
}

QString resolveDataPath(const QString& relativePath)
{
    QString path = relativePath;
    // Each pair of slashes becomes one in a single left-to-right pass. Example: "a///b" becomes
    // "a//b", not "a/b".
    path.replace("//", "/");
    // The path is always prefixed with the root, even when it is already absolute.
    return QFileInfo(dataRoot() + "/" + path).absoluteFilePath();
}
