#include "annotation/ImageFiles.h"

#include "annotation/PrintablePath.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <dirent.h>
#endif

#include <algorithm>

const QStringList& imageFilePatterns()
{
    static const QStringList patterns { "*.png", "*.bmp", "*.tif", "*.tiff", "*.jpg", "*.jpeg", "*.webp" };
    return patterns;
}

bool isImageFileName(const QString& fileName)
{
    // The patterns are all "*" + suffix: a case-insensitive suffix test gives
    // the names QDir's wildcard filter would, at a third of its cost on large
    // folders.
    static const QStringList suffixes = [] {
        QStringList result;
        for (const QString& pattern : imageFilePatterns())
            result.append(pattern.mid(1));
        return result;
    }();
    return std::any_of(suffixes.begin(), suffixes.end(),
        [&fileName](const QString& suffix) { return fileName.endsWith(suffix, Qt::CaseInsensitive); });
}

QString imageBaseName(const QString& imagePath)
{
    return QFileInfo(imagePath).fileName().section('.', 0, 0);
}

QStringList undecodableImageFileNames(const QString& folder)
{
    QStringList names;
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(folder);
    DIR* dir = ::opendir(native.constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (isDecodableFileName(name))
            continue;
        // The suffix is ASCII, so the lossy text still shows whether it is an image name.
        if (isImageFileName(QFile::decodeName(name)))
            names.append(printableNativePath(native + "/" + name));
    }
    ::closedir(dir);
#else
    Q_UNUSED(folder)
#endif
    return names;
}

static QString besideImage(const QString& imagePath, const char* suffix)
{
    const QFileInfo info(imagePath);
    return info.absolutePath() + "/" + imageBaseName(imagePath) + suffix;
}

QString annotationFilePath(const QString& imagePath)
{
    return besideImage(imagePath, ".anns.json");
}

QString embeddingFilePath(const QString& imagePath)
{
    return besideImage(imagePath, ".embed.bin");
}
