#include "annotation/FileWrite.h"

#include <QSaveFile>

FileWriteResult writeFileAtomically(const QString& path, const QByteArray& bytes, FileMode mode)
{
    QSaveFile file(path);
    QIODevice::OpenMode openMode = QIODevice::WriteOnly;
    if (mode == FileMode::Text)
        openMode |= QIODevice::Text;
    if (!file.open(openMode))
        return { false, QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()) };
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return { false, QStringLiteral("Cannot write %1: %2").arg(path, reason) };
    }
    if (!file.commit())
        return { false, QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()) };
    return {};
}
