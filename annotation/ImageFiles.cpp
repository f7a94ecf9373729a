#include "annotation/ImageFiles.h"

#include <QFileInfo>

const QStringList& imageFilePatterns()
{
    static const QStringList patterns{"*.png", "*.bmp", "*.tif", "*.tiff", "*.jpg", "*.jpeg"};
    return patterns;
}

QString imageBaseName(const QString& imagePath)
{
    return QFileInfo(imagePath).fileName().section('.', 0, 0);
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
