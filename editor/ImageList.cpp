/*
 * Lists an image folder on a worker thread and fills the row table in two passes: the paths as one
 * Listing, then each image's review figures in Chunks. Each result is posted back as a queued call
 * tagged with its reading's generation, and any whose generation no longer matches is dropped, so
 * a restart discards stale work. The model shows rows_ in the order filter_ and sort_ give; saves,
 * review marks and unsaved marks update single rows through a separate reader on the window's
 * thread.
 */
#include "editor/ImageList.h"

#include "annotation/ImageFiles.h"
#include "editor/ImageListModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QThread>

#include <utility>

namespace {

// A chunk of figures goes to the window when it holds this many rows or when
// this long has passed since the last one: the window redraws a few times a
// second while a large folder is read, not once a file.
constexpr std::size_t kChunkRows = 4096;
// A folder whose files read fast goes out in 4096-row chunks; a slow one goes out every 100 ms
// whatever the count.
constexpr qint64 kChunkMs = 100;
// The figures are kept for the next time only when reading them took a
// while: a small folder is read again in no time.
constexpr int kFilesWorthCaching = 500;

} // namespace

struct ImageList::Listing {
    int generation = 0;
    ImageListListing images;
};

struct ImageList::Chunk {
    int generation = 0;
    std::vector<std::pair<int, ImageReviewRow>> rows;
};

ImageList::ImageList(QObject* parent)
    : QObject(parent)
    , cacheFolder_(defaultReviewStatusCacheFolder())
    , model_(new ImageListModel(rows_, this))
{
    // A sort asked for through the model goes through setSort, so sort_ stays the one later
    // reorders use.
    model_->onSort = [this](const ImageListSort& sort) { setSort(sort); };
}

ImageList::~ImageList()
{
    // The worker thread captures this, so it must be stopped and joined before the members go.
    stopReading();
}

const std::vector<int>& ImageList::order() const
{
    return model_->order();
}

void ImageList::setFolder(const QString& folder, bool recursive)
{
    const QString absolute = folder.isEmpty() ? QString() : QFileInfo(folder).absoluteFilePath();
    // The same folder and depth are not read again; refresh() forces a new reading.
    if (absolute == folder_ && recursive == recursive_ && !folder_.isEmpty())
        return;
    folder_ = absolute;
    recursive_ = recursive;
    startReading();
}

void ImageList::refresh()
{
    startReading();
}

void ImageList::stopReading()
{
    if (stop_)
        *stop_ = true;
    if (thread_.joinable())
        thread_.join();
    stop_.reset();
    reading_ = false;
}

void ImageList::startReading()
{
    stopReading();
    // Bumping the generation turns every queued result of an earlier reading into a no-op when it
    // arrives.
    ++generation_;
    rows_.clear();
    model_->reset({});
    listingError_.clear();
    problems_.clear();
    windowReader_.reset();
    // Without a folder nothing is read, but listeners still learn that progress and classes
    // changed.
    if (folder_.isEmpty()) {
        emit progressChanged();
        emit classesChanged();
        return;
    }
    reading_ = true;
    emit progressChanged();
    emit classesChanged();
    // The flag is shared with the thread, so it stays valid after stopReading resets stop_.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    stop_ = stop;
    // The thread works on copies of these members, so a later setFolder cannot change a reading
    // under way.
    const int generation = generation_;
    const QString folder = folder_;
    const bool recursive = recursive_;
    const QString cacheFolder = cacheFolder_;
    // Results travel back as queued calls on this object: they run on the
    // window's thread, and none runs once the object is gone (the thread is
    // joined first, and the calls still waiting are dropped with it).
    thread_ = std::thread([this, stop, generation, folder, recursive, cacheFolder] {
        auto listing = std::make_shared<Listing>();
        listing->generation = generation;
        listing->images = listImageListFolder(folder, recursive);
        if (*stop)
            return;
        QMetaObject::invokeMethod(
            this, [this, listing] { applyListing(*listing); }, Qt::QueuedConnection);
        ReviewStatusReader reader(cacheFolder);
        // Images that share an annotation file are read once.
        QHash<QString, ImageReviewRow> byAnnotationFile;
        auto chunk = std::make_shared<Chunk>();
        chunk->generation = generation;
        QElapsedTimer sinceSent;
        sinceSent.start();
        const QStringList& paths = listing->images.paths;
        for (int i = 0; i < paths.size(); ++i) {
            if (*stop)
                return;
            const QString annotationFile = annotationFilePath(paths[i]);
            ImageReviewRow row;
            // A reused row takes this image's path in place of the one it was read for; everything
            // else comes from the shared annotation file.
            if (const auto known = byAnnotationFile.constFind(annotationFile); known != byAnnotationFile.constEnd()) {
                row = known.value();
                row.image = paths[i];
            } else {
                row = reader.read(paths[i]);
                byAnnotationFile.insert(annotationFile, row);
            }
            chunk->rows.emplace_back(i, std::move(row));
            // A full chunk is handed to the posted call and replaced by a fresh one, so the thread
            // never touches rows the window is applying.
            if (chunk->rows.size() >= kChunkRows || sinceSent.elapsed() >= kChunkMs) {
                QMetaObject::invokeMethod(
                    this, [this, chunk] { applyChunk(*chunk); }, Qt::QueuedConnection);
                chunk = std::make_shared<Chunk>();
                chunk->generation = generation;
                sinceSent.restart();
            }
        }
        if (!chunk->rows.empty())
            QMetaObject::invokeMethod(
                this, [this, chunk] { applyChunk(*chunk); }, Qt::QueuedConnection);
        // filesRead() counts annotation files actually read, not images, since images sharing a
        // file were read once.
        if (reader.filesRead() >= kFilesWorthCaching)
            reader.saveCaches();
        const QStringList problems = reader.problems();
        QMetaObject::invokeMethod(
            this,
            [this, generation, problems] {
                // The end notice checks the generation itself, so reading_ is cleared only for the
                // current reading.
                if (generation == generation_)
                    readingEnded(problems);
            },
            Qt::QueuedConnection);
    });
}

void ImageList::applyListing(const Listing& listing)
{
    if (listing.generation != generation_)
        return;
    listingError_ = listing.images.error;
    rows_.setImages(listing.images.paths, listing.images.names);
    model_->reset(rows_.ordered(filter_, sort_));
    emit progressChanged();
}

void ImageList::applyChunk(const Chunk& chunk)
{
    if (chunk.generation != generation_)
        return;
    // The class count before is compared afterwards, so classesChanged fires only when this chunk
    // brought a new class name.
    const std::size_t classesBefore = rows_.classNames().size();
    std::vector<int> changed;
    changed.reserve(chunk.rows.size());
    for (const auto& [index, read] : chunk.rows) {
        if (rows_.setFigures(index, read, false))
            changed.push_back(index);
    }
    // Filters and sorts that look at the figures place the rows anew; the
    // natural order of every row stays as it is.
    const bool figuresPlace
        = filter_.state || filter_.classId >= 0 || filter_.lowestBelow || sort_.key != ImageListSortKey::Name;
    // A name-ordered, unfiltered list keeps its rows in place, so repainting the changed ones is
    // enough.
    if (figuresPlace)
        reorder();
    else
        model_->rowsChanged(changed);
    if (rows_.classNames().size() != classesBefore)
        emit classesChanged();
    emit progressChanged();
}

void ImageList::readingEnded(const QStringList& problems)
{
    reading_ = false;
    problems_ = problems;
    emit progressChanged();
}

// Runs the event loop until the end notice clears reading_, returning false once timeoutMs has
// passed.
bool ImageList::waitForReading(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (reading_) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Events posted to this object are sent as well, so the queued results are applied inside
        // the loop.
        QCoreApplication::sendPostedEvents(this);
        if (reading_)
            QThread::msleep(2);
    }
    return true;
}

void ImageList::reorder()
{
    model_->reorder(rows_.ordered(filter_, sort_));
}

void ImageList::setFilter(const ImageListFilter& filter)
{
    filter_ = filter;
    reorder();
}

void ImageList::setSort(const ImageListSort& sort)
{
    sort_ = sort;
    reorder();
}

ReviewStatusReader& ImageList::windowReader()
{
    // Created on first use and dropped at each new reading, this reader serves the window-thread
    // reads.
    if (!windowReader_)
        windowReader_ = std::make_unique<ReviewStatusReader>(QString());
    return *windowReader_;
}

void ImageList::readNow(int index)
{
    rows_.setFigures(index, windowReader().read(rows_.row(index).path), true);
}

void ImageList::setUnsavedImages(const QStringList& images)
{
    const std::vector<int> changed = rows_.setUnsaved(images);
    if (changed.empty())
        return;
    // The unsaved mark affects ordering only through the state filter or state sort; otherwise the
    // changed rows are just repainted.
    if (filter_.state || sort_.key == ImageListSortKey::State)
        reorder();
    else
        model_->rowsChanged(changed);
}

void ImageList::annotationFileWritten(const QString& image)
{
    const QString annotationFile = annotationFilePath(image);
    const QFileInfo info(annotationFile);
    const QString folder = info.absolutePath();
    // For example, frame.anns.json gives the base frame, so frame.0001.png in that folder becomes
    // a candidate.
    const QString base = info.fileName().chopped(int(qstrlen(".anns.json")));
    // The images whose annotation file this is: the image itself, and the
    // frames that share it (frame.0001.png for frame.anns.json) of its folder.
    std::vector<int> changed;
    for (int i = 0; i < rows_.size(); ++i) {
        const QString& path = rows_.row(i).path;
        // The prefix test is a quick first pass; the annotation path must still match exactly, so
        // a name that merely starts with the base is not taken.
        if (path != image && !(path.startsWith(folder + '/' + base) && annotationFilePath(path) == annotationFile))
            continue;
        readNow(i);
        changed.push_back(i);
    }
    if (changed.empty())
        return;
    reorder();
    emit progressChanged();
}

Result<bool> ImageList::markReviewed(const QString& image)
{
    const QFileInfo info(annotationFilePath(image));
    // The review log of the annotation file's folder records the file name; on failure nothing in
    // the list changes.
    Result<bool> marked = windowReader().reviewLog(info.absolutePath()).markReviewed(info.fileName());
    if (!marked)
        return marked;
    // Every row of this annotation file is reviewed now.
    const QString annotationFile = info.absoluteFilePath();
    const QString base = info.fileName().chopped(int(qstrlen(".anns.json")));
    for (int i = 0; i < rows_.size(); ++i) {
        const QString& path = rows_.row(i).path;
        if (path == image
            || (path.startsWith(info.absolutePath() + '/' + base) && annotationFilePath(path) == annotationFile))
            rows_.setReview(i, ReviewState::Reviewed);
    }
    reorder();
    emit progressChanged();
    return marked;
}

QString ImageList::nextNotReviewed(const QString& image, int direction)
{
    const int from = rows_.indexOf(QFileInfo(image).absoluteFilePath());
    // Each candidate is read again before its review state is trusted, so a row is judged by its
    // file as it is now.
    const int next = ::nextNotReviewed(rows_, order(), from, direction, [this](int index) {
        readNow(index);
        return rows_.row(index).review == ReviewState::Reviewed;
    });
    return next < 0 ? QString() : rows_.row(next).path;
}

QString ImageList::progressText() const
{
    // No text without a folder, or after a reading that found no images.
    if (folder_.isEmpty() || (rows_.size() == 0 && !reading_))
        return QString();
    QString text = reviewProgressText(rows_.reviewedRows(), rows_.size());
    if (reading_)
        text += QString::fromUtf8(" (reading…)");
    return text;
}
