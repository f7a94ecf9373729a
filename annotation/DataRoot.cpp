/*
 * Keeps this run's data root in a function-local static and builds the marker file name from the
 * application name. isDataRoot tests a folder for that marker, and checkDataRootOption applies the
 * test to an explicit folder, giving a normalized absolute path or a message. resolveDataPath
 * builds absolute paths under the stored root, which setDataRoot has to fill first; before that,
 * the paths hang off an empty root.
 */
#include "annotation/DataRoot.h"
#include "annotation/ProgramName.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString& storedRoot()
{
    // It is created on the first call, so it exists before any caller reads it, whatever the order
    // of static initialization.
    static QString root;
    return root;
}

QString applicationName()
{
    // programName serves while Qt has no application name set, so the marker name never loses its
    // stem.
    return QCoreApplication::applicationName().isEmpty() ? QString(programName) : QCoreApplication::applicationName();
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

QString resolveDataPath(const QString& relativePath)
{
    QString path = relativePath;
    // Each non-overlapping "//" becomes "/": "models//a.bin" becomes "models/a.bin".
    path.replace("//", "/");
    return QFileInfo(dataRoot() + "/" + path).absoluteFilePath();
}

Result<QString> checkDataRootOption(const QString& folder)
{
    // cleanPath removes "." and ".." parts and trailing separators, so both the accepted path and
    // the message show one normal form.
    const QString absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (isDataRoot(absolute))
        return absolute;
    return Result<QString>::failure(QString("The folder %1 is not a Lumitag data root: it holds no file named %2.")
                                        .arg(QDir::toNativeSeparators(absolute), dataRootMarkerName()));
}
