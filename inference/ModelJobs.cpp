#include "inference/ModelJobs.h"

#include <QMetaObject>

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <chrono>
#include <utility>

namespace {

#ifdef __linux__
// Niceness 5: about a third of the window thread's share when both want the
// processor.
constexpr int kBackgroundNice = 5;
#endif

} // namespace

ModelJobs::ModelJobs()
    : thread_([this] { threadMain(); })
{
}

ModelJobs::~ModelJobs()
{
    queue_.clear();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void ModelJobs::submit(Job job)
{
    queue_.push_back(std::move(job));
    if (!running_)
        startNext();
}

void ModelJobs::cancelAll()
{
    std::deque<Job> cancelled;
    std::deque<Job> kept;
    for (Job& job : queue_)
        (job.keepOnCancel ? kept : cancelled).push_back(std::move(job));
    queue_.swap(kept);
    if (running_ && !current_.keepOnCancel)
        runningCancelled_ = true;
    for (Job& job : cancelled) {
        if (job.dropped)
            job.dropped();
    }
    if (onChanged)
        onChanged();
}

bool ModelJobs::cancellable() const
{
    if (running_ && !runningCancelled_ && !current_.keepOnCancel)
        return true;
    for (const Job& job : queue_) {
        if (!job.keepOnCancel)
            return true;
    }
    return false;
}

void ModelJobs::startNext()
{
    if (queue_.empty()) {
        if (onChanged)
            onChanged();
        return;
    }
    current_ = std::move(queue_.front());
    queue_.pop_front();
    running_ = true;
    runningCancelled_ = false;
    runningLabel_ = current_.label;
    clock_.start();
    const std::uint64_t serial = ++serial_;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handedWork_ = std::move(current_.work);
        handedSerial_ = serial;
    }
    wake_.notify_all();
    if (onChanged)
        onChanged();
}

void ModelJobs::finish(std::uint64_t serial)
{
    // waitIdle may have finished this job already.
    if (!running_ || serial != serial_)
        return;
    Job job = std::move(current_);
    current_ = Job();
    const bool cancelled = runningCancelled_;
    running_ = false;
    runningCancelled_ = false;
    if (cancelled) {
        if (job.dropped)
            job.dropped();
    } else if (job.apply) {
        job.apply();
    }
    // apply may have started a job of its own (through submit).
    if (!running_)
        startNext();
}

bool ModelJobs::waitIdle(int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (running_) {
        const std::uint64_t serial = serial_;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            const auto ended = [&] { return doneSerial_ >= serial; };
            if (timeoutMs < 0) {
                done_.wait(lock, ended);
            } else {
                const qint64 left = timeoutMs - waited.elapsed();
                if (left <= 0 || !done_.wait_for(lock, std::chrono::milliseconds(left), ended))
                    return false;
            }
        }
        finish(serial);
    }
    return true;
}

void ModelJobs::threadMain()
{
#ifdef __linux__
    // Model work yields to the window: this thread, and the runtime's worker
    // threads that the model loads made here start (they inherit it), run at
    // a lower scheduling priority than the window's thread, so on a busy
    // machine the window still gets the processor when it needs it.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kBackgroundNice);
#endif
    for (;;) {
        std::function<void()> work;
        std::uint64_t serial = 0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || handedWork_ || handedSerial_ > doneSerial_; });
            if (handedSerial_ <= doneSerial_ && stopping_)
                return;
            work = std::move(handedWork_);
            handedWork_ = nullptr;
            serial = handedSerial_;
        }
        // A job's work catches what it expects itself; anything else must not
        // take the program down from a thread nobody watches.
        try {
            if (work)
                work();
        } catch (...) {
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            doneSerial_ = serial;
        }
        done_.notify_all();
        QMetaObject::invokeMethod(
            &context_, [this, serial] { finish(serial); }, Qt::QueuedConnection);
    }
}

QString jobStatusText(const QString& label, qint64 elapsedMs)
{
    if (label.isEmpty())
        return QString();
    return QStringLiteral("%1 %2 s").arg(label).arg(static_cast<double>(elapsedMs) / 1000.0, 0, 'f', 1);
}
