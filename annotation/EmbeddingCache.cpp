#include "annotation/EmbeddingCache.h"

#include "annotation/EmbeddingFile.h"
#include "annotation/ImageFiles.h"
#include "annotation/RegularFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

QString embeddingSizeRecordPath(const QString& embeddingPath)
{
    QString path = embeddingPath;
    if (path.endsWith(QLatin1String(".bin")))
        path.chop(4);
    return path + QStringLiteral(".size");
}

std::optional<ImageFileStamp> imageFileStamp(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    const QDateTime modified = info.lastModified();
    if (!modified.isValid())
        return std::nullopt;
    return ImageFileStamp { info.size(), modified.toMSecsSinceEpoch() };
}

std::optional<EmbeddingRecord> readEmbeddingRecord(const QString& embeddingPath)
{
    QFile file;
    if (!openRegularFile(file, embeddingSizeRecordPath(embeddingPath)).isEmpty())
        return std::nullopt;
    // A file name is at most a few hundred bytes; anything longer is not a record.
    const QByteArray text = file.read(8192);
    const int lineEnd = text.indexOf('\n');
    const QList<QByteArray> parts = (lineEnd < 0 ? text : text.left(lineEnd)).simplified().split(' ');
    if (parts.size() != 2)
        return std::nullopt;
    bool widthOk = false;
    bool heightOk = false;
    const int width = parts[0].toInt(&widthOk);
    const int height = parts[1].toInt(&heightOk);
    if (!widthOk || !heightOk || width <= 0 || height <= 0)
        return std::nullopt;
    EmbeddingRecord record { cv::Size(width, height), QString(), std::nullopt };
    if (lineEnd >= 0) {
        const QByteArray rest = text.mid(lineEnd + 1);
        const int nameEnd = rest.indexOf('\n');
        record.imageName = QString::fromUtf8(nameEnd < 0 ? rest : rest.left(nameEnd));
        if (nameEnd >= 0) {
            // The stamp line; one that cannot be read leaves the record stale.
            const QList<QByteArray> stamp = rest.mid(nameEnd + 1).trimmed().split(' ');
            bool bytesOk = false;
            bool timeOk = false;
            if (stamp.size() == 2) {
                const qint64 bytes = stamp[0].toLongLong(&bytesOk);
                const qint64 modified = stamp[1].toLongLong(&timeOk);
                if (bytesOk && timeOk && bytes >= 0)
                    record.stamp = ImageFileStamp { bytes, modified };
            }
        }
    }
    return record;
}

namespace {

// The cache at embeddingPath was computed for another image than imagePath
// (of imageSize): one of another name, or by a record of the size alone one
// of another size.
bool madeForOtherImage(const std::optional<EmbeddingRecord>& record, const QString& imagePath, cv::Size imageSize)
{
    if (!record)
        return false;
    if (!imageSize.empty() && record->size != imageSize)
        return true;
    return !record->imageName.isEmpty() && record->imageName != QFileInfo(imagePath).fileName();
}

// The image a cache was computed for is still beside it (a record of the
// size alone cannot tell, and counts as yes).
bool recordedImageIsThere(const EmbeddingRecord& record, const QString& embeddingPath)
{
    return record.imageName.isEmpty() || QFileInfo::exists(QFileInfo(embeddingPath).dir().filePath(record.imageName));
}

} // namespace

CachedEmbedding readEmbeddingCache(const QString& imagePath, cv::Size imageSize, std::size_t expectedLength)
{
    CachedEmbedding cached;
    const QString path = embeddingFilePath(imagePath);
    if (!QFileInfo(path).isFile())
        return cached;
    const std::optional<EmbeddingRecord> record = readEmbeddingRecord(path);
    if (madeForOtherImage(record, imagePath, imageSize)) {
        cached.otherImage = true;
        return cached;
    }
    // Same name and size, but maybe other pixels: the file must be the one
    // the cache was computed from.
    if (record && (!record->stamp || !(record->stamp == imageFileStamp(imagePath)))) {
        cached.stale = true;
        return cached;
    }
    cached.embedding = readEmbeddingFile(path, expectedLength);
    return cached;
}

std::optional<FileWriteResult> writeEmbeddingCache(
    const QString& imagePath, cv::Size imageSize, const ImageEmbedding& embedding)
{
    const QString path = embeddingFilePath(imagePath);
    if (QFileInfo(path).isFile()) {
        const std::optional<EmbeddingRecord> record = readEmbeddingRecord(path);
        // A cache of this image's own name is this image's, whatever size or
        // pixels it had then: it is replaced.
        const bool ownName
            = record && !record->imageName.isEmpty() && record->imageName == QFileInfo(imagePath).fileName();
        if (!ownName && madeForOtherImage(record, imagePath, imageSize) && recordedImageIsThere(*record, path))
            return std::nullopt;
    }
    // The old record goes first and the new one comes after the cache: a
    // failure on the way leaves a cache without a record (used as before
    // records existed), never one whose record names the wrong image.
    const QString recordPath = embeddingSizeRecordPath(path);
    if (QFileInfo::exists(recordPath) && !QFile::remove(recordPath))
        return FileWriteResult { false, QStringLiteral("Cannot replace %1").arg(recordPath), QString() };
    const FileWriteResult written = writeEmbeddingFile(path, embedding);
    if (!written.ok || imageSize.empty())
        return written;
    // An image whose stamp cannot be read gets a record without one, which
    // reads as stale: such a cache is never used for other pixels.
    const std::optional<ImageFileStamp> stamp = imageFileStamp(imagePath);
    QByteArray record = QByteArray::number(imageSize.width) + ' ' + QByteArray::number(imageSize.height) + '\n'
        + QFileInfo(imagePath).fileName().toUtf8() + '\n';
    if (stamp)
        record += QByteArray::number(stamp->bytes) + ' ' + QByteArray::number(stamp->modifiedMs) + '\n';
    return writeFileAtomically(recordPath, record, FileMode::Text);
}
