#include "editor/ImageLoader.h"

#include "annotation/ImageHeader.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRunnable>

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

// The scheduling priority (nice value) of decodes ahead.
[[maybe_unused]] constexpr int kAheadNice = 5;

// What a decoded file looked like when it was read: a prefetched image is used
// only while the file is still the one that was decoded.
struct FileStamp {
    qint64 size = -1;
    QDateTime modified;
    bool operator==(const FileStamp& other) const { return size == other.size && modified == other.modified; }
};

FileStamp stampOf(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    return { info.size(), info.lastModified() };
}

} // namespace

struct ImageLoader::Task {
    QString path;
    qint64 budget = 0;
    // Set by the owner when the result is no longer wanted; a decode that has
    // not started then does not run.
    std::atomic<bool> dropped { false };

    std::mutex mutex;
    std::condition_variable doneChanged;
    bool done = false;
    Vantor::ImageLoad load;
    AnnotationFileSnapshot annotations;
    FileStamp stamp;
};

ImageLoader::ImageLoader()
    : pixelBudget_(pixelBudget(kDefaultMaxImageMegapixels))
{
    // One decode at a time in each pool; an idle thread ends after a while
    // and the next decode starts another.
    for (QThreadPool* pool : { &loads_, &ahead_ }) {
        pool->setMaxThreadCount(1);
        pool->setExpiryTimeout(30000);
    }
}

ImageLoader::~ImageLoader()
{
    if (current_)
        current_->dropped = true;
    if (prefetch_)
        prefetch_->dropped = true;
    for (QThreadPool* pool : { &loads_, &ahead_ }) {
        pool->clear();
        pool->waitForDone();
    }
}

std::shared_ptr<ImageLoader::Task> ImageLoader::start(const QString& path, bool ahead)
{
    auto task = std::make_shared<Task>();
    task->path = path;
    task->budget = pixelBudget_;
    ++decodesStarted_;
    QObject* context = &context_;
    QThreadPool& pool = ahead ? ahead_ : loads_;
    pool.start(QRunnable::create([this, task, context, ahead] {
#ifdef __linux__
        // Decoding ahead yields to the window and to the decode of the image
        // the user asked for (this pool's threads do nothing else).
        if (ahead)
            setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kAheadNice);
#else
        (void)ahead;
#endif
        Vantor::ImageLoad load;
        AnnotationFileSnapshot annotations;
        FileStamp stamp;
        if (!task->dropped) {
            stamp = stampOf(task->path);
            load = Vantor::loadImageFile(task->path, task->budget);
            if (!load.image.empty() && !task->dropped)
                annotations = readAnnotationFileSnapshot(task->path);
            // Dropped meanwhile: the pixels go now, not when the call below arrives.
            if (task->dropped) {
                load.image.release();
                annotations = AnnotationFileSnapshot();
            }
        }
        {
            const std::lock_guard<std::mutex> lock(task->mutex);
            task->load = std::move(load);
            task->annotations = std::move(annotations);
            task->stamp = stamp;
            task->done = true;
        }
        task->doneChanged.notify_all();
        // The loader outlives every decode (its destructor waits for them), and
        // a call queued to the context is discarded when the context goes.
        QMetaObject::invokeMethod(
            context, [this, task] { finished(task); }, Qt::QueuedConnection);
    }));
    return task;
}

void ImageLoader::finished(const std::shared_ptr<Task>& task)
{
    if (task == current_)
        deliverCurrent();
    else if (task == prefetch_ && onPrefetchDone)
        onPrefetchDone();
}

void ImageLoader::deliverCurrent()
{
    std::shared_ptr<Task> task = std::move(current_);
    current_.reset();
    Delivery deliver = std::move(deliver_);
    deliver_ = nullptr;
    Result result;
    result.path = task->path;
    {
        const std::lock_guard<std::mutex> lock(task->mutex);
        result.load = std::move(task->load);
        task->load = Vantor::ImageLoad();
        result.annotations = std::move(task->annotations);
        task->annotations = AnnotationFileSnapshot();
    }
    if (deliver)
        deliver(result);
}

void ImageLoader::load(const QString& path, Delivery deliver)
{
    cancel();
    std::shared_ptr<Task> ahead = std::move(prefetch_);
    prefetch_.reset();
    if (ahead && ahead->path == path) {
        bool done = false;
        FileStamp stamp;
        {
            const std::lock_guard<std::mutex> lock(ahead->mutex);
            done = ahead->done;
            stamp = ahead->stamp;
        }
        if (!done || stamp == stampOf(path)) {
            current_ = std::move(ahead);
            deliver_ = std::move(deliver);
            if (done)
                deliverCurrent();
            return;
        }
    }
    // The user went elsewhere: what was decoded ahead is of no use now.
    if (ahead)
        ahead->dropped = true;
    ahead.reset();
    current_ = start(path, false);
    deliver_ = std::move(deliver);
}

void ImageLoader::cancel()
{
    if (current_)
        current_->dropped = true;
    current_.reset();
    deliver_ = nullptr;
}

QString ImageLoader::pendingPath() const
{
    return current_ ? current_->path : QString();
}

bool ImageLoader::wait(int timeoutMs)
{
    if (!current_)
        return true;
    const std::shared_ptr<Task> task = current_;
    {
        std::unique_lock<std::mutex> lock(task->mutex);
        if (timeoutMs < 0)
            task->doneChanged.wait(lock, [&] { return task->done; });
        else if (!task->doneChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return task->done; }))
            return false;
    }
    // The delivery may start another load (its result is not waited for).
    if (task == current_)
        deliverCurrent();
    return true;
}

void ImageLoader::prefetch(const QString& path)
{
    if ((current_ && current_->path == path) || (prefetch_ && prefetch_->path == path))
        return;
    dropPrefetch();
    prefetch_ = start(path, true);
}

void ImageLoader::dropPrefetch()
{
    if (prefetch_)
        prefetch_->dropped = true;
    prefetch_.reset();
}

QString ImageLoader::prefetchPath() const
{
    return prefetch_ ? prefetch_->path : QString();
}

bool ImageLoader::prefetchDone() const
{
    if (!prefetch_)
        return false;
    const std::lock_guard<std::mutex> lock(prefetch_->mutex);
    return prefetch_->done;
}

cv::Mat ImageLoader::prefetchedImage() const
{
    if (!prefetch_)
        return {};
    const std::lock_guard<std::mutex> lock(prefetch_->mutex);
    return prefetch_->done ? prefetch_->load.image : cv::Mat();
}
