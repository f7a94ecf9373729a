#include "annotation/EmbeddingCache.h"

#include "annotation/EmbeddingFile.h"
#include "annotation/ImageFiles.h"
#include "annotation/RegularFile.h"

#include <QFile>
#include <QFileInfo>

QString embeddingSizeRecordPath(const QString& embeddingPath)
{
    QString path = embeddingPath;
    if (path.endsWith(QLatin1String(".bin")))
        path.chop(4);
    return path + QStringLiteral(".size");
}

std::optional<cv::Size> readEmbeddingSizeRecord(const QString& embeddingPath)
{
    QFile file;
    if (!openRegularFile(file, embeddingSizeRecordPath(embeddingPath)).isEmpty())
        return std::nullopt;
    const QList<QByteArray> parts = file.read(64).simplified().split(' ');
    if (parts.size() != 2)
        return std::nullopt;
    bool widthOk = false;
    bool heightOk = false;
    const int width = parts[0].toInt(&widthOk);
    const int height = parts[1].toInt(&heightOk);
    if (!widthOk || !heightOk || width <= 0 || height <= 0)
        return std::nullopt;
    return cv::Size(width, height);
}

namespace {

// The cache at embeddingPath belongs to an image of another size than imageSize.
bool madeForOtherImage(const QString& embeddingPath, cv::Size imageSize)
{
    if (imageSize.empty())
        return false;
    const std::optional<cv::Size> recorded = readEmbeddingSizeRecord(embeddingPath);
    return recorded && *recorded != imageSize;
}

} // namespace

CachedEmbedding readEmbeddingCache(const QString& imagePath, cv::Size imageSize, std::size_t expectedLength)
{
    CachedEmbedding cached;
    const QString path = embeddingFilePath(imagePath);
    if (!QFileInfo(path).isFile())
        return cached;
    if (madeForOtherImage(path, imageSize)) {
        cached.otherImage = true;
        return cached;
    }
    cached.embedding = readEmbeddingFile(path, expectedLength);
    return cached;
}

std::optional<FileWriteResult> writeEmbeddingCache(
    const QString& imagePath, cv::Size imageSize, const ImageEmbedding& embedding)
{
    const QString path = embeddingFilePath(imagePath);
    if (QFileInfo(path).isFile() && madeForOtherImage(path, imageSize))
        return std::nullopt;
    // The old record goes first and the new one comes after the cache: a
    // failure on the way leaves a cache without a record (used as before
    // records existed), never one whose record names the wrong image.
    const QString recordPath = embeddingSizeRecordPath(path);
    if (QFileInfo::exists(recordPath) && !QFile::remove(recordPath))
        return FileWriteResult { false, QStringLiteral("Cannot replace %1").arg(recordPath), QString() };
    const FileWriteResult written = writeEmbeddingFile(path, embedding);
    if (!written.ok || imageSize.empty())
        return written;
    const QByteArray record = QByteArray::number(imageSize.width) + ' ' + QByteArray::number(imageSize.height) + '\n';
    return writeFileAtomically(recordPath, record, FileMode::Text);
}
