/*
 * Opens the images of the stream's folder through the loader, one index at a time. open remembers
 * the index being decoded, and on delivery holds the annotation file only while onDecoded runs, so
 * takeAnnotationFile returns it only from inside that call. step and openIndex turn an index of
 * the stream's file names into a path, and step goes on from a pending or unreadable image rather
 * than the one shown.
 */
#include "editor/ImageOpening.h"

#include <QFileInfo>
#include <QFileSystemWatcher>

ImageOpening::ImageOpening()
{
    // Folder changes reach the stream, which keeps its file names current.
    QObject::connect(stream_.directoryWatcher(), &QFileSystemWatcher::directoryChanged, &stream_,
        &Vantor::ImageStream::handleDirectoryChanged);
}

void ImageOpening::open(const QString& path, int index, bool byHeldKey)
{
    // Lets step go on from this index while the decode is pending.
    pendingIndex_ = index;
    const Request request { path, index, byHeldKey };
    loader_.load(path, [this, request](ImageLoader::Result& result) {
        pendingIndex_ = -1;
        Request decoded = request;
        decoded.path = result.path;
        annotationFile_ = std::move(result.annotations);
        if (onDecoded)
            onDecoded(decoded, std::move(result.load));
        // Cleared after the callback, so a takeAnnotationFile after it returns an empty snapshot.
        annotationFile_ = AnnotationFileSnapshot();
    });
}

AnnotationFileSnapshot ImageOpening::takeAnnotationFile()
{
    AnnotationFileSnapshot taken = std::move(annotationFile_);
    annotationFile_ = AnnotationFileSnapshot();
    return taken;
}

bool ImageOpening::step(int step, bool byHeldKey)
{
    // Steps go on from the image asked for last, even while it is decoded,
    // and from an image that could not be read, from its place.
    int from = unreadableIndex_ >= 0 ? unreadableIndex_ : stream_.currentIndex();
    // Current image 4 with image 5 still decoding: a step of +1 opens 6, not 5 again.
    if (loader_.pending() && pendingIndex_ >= 0)
        from = pendingIndex_;
    const int index = from + step;
    if (index < 0 || index >= stream_.fileCount())
        return false;
    // The direction nextPath looks in.
    travel_ = step < 0 ? -1 : 1;
    open(stream_.directory() + "/" + stream_.fileNames().value(index), index, byHeldKey);
    return true;
}

bool ImageOpening::openIndex(int index)
{
    if (index < 0 || index >= stream_.fileCount())
        return false;
    open(stream_.directory() + "/" + stream_.fileNames().value(index), index);
    return true;
}

QString ImageOpening::nextPath() const
{
    // No neighbour while an unreadable image is in place or nothing is current.
    if (!unreadablePath_.isEmpty() || stream_.currentPath().isEmpty())
        return QString();
    const int index = stream_.currentIndex() + travel_;
    if (stream_.currentIndex() < 0 || index < 0 || index >= stream_.fileCount())
        return QString();
    return stream_.directory() + "/" + stream_.fileNames().value(index);
}

void ImageOpening::setUnreadable(const QString& path, int index)
{
    unreadablePath_ = path;
    unreadableIndex_ = index;
}

void ImageOpening::clearUnreadable()
{
    unreadablePath_.clear();
    unreadableIndex_ = -1;
}

int ImageOpening::listIndexOf(const QString& path) const
{
    const QFileInfo info(path);
    // An image outside the stream's folder has no index; indexOf also gives -1 for a name not
    // listed.
    if (QFileInfo(stream_.directory()) != QFileInfo(info.absolutePath()))
        return -1;
    return static_cast<int>(stream_.fileNames().indexOf(info.fileName()));
}
