/*
 * Runs one worker thread that takes write jobs from a queue guarded by a mutex, in the order
 * asked, and writes each file with the lock released. Each outcome goes into done_, and a call
 * queued through context_ brings deliver() onto the owner's thread, which removes the path from
 * unfinished_ and calls the job's callback. Only the owner's thread touches unfinished_, so busy()
 * and writing() need no lock. finish() waits until the queue is empty and no job runs, then
 * delivers at once.
 */
#include "editor/AnnotationFileWriter.h"

#include "annotation/AnnotationFile.h"

#include <algorithm>

AnnotationFileWriter::AnnotationFileWriter()
    : thread_([this] { run(); })
{
}

AnnotationFileWriter::~AnnotationFileWriter()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // The thread writes everything queued before it ends.
    thread_.join();
}

void AnnotationFileWriter::write(const QString& path, AnnotationList annotations, bool withContours, Finished finished)
{
    // The path is recorded before the job is queued, so busy() and writing(path) are true from
    // this call until deliver() hands the outcome over.
    unfinished_.push_back(path);
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(Job { path, std::move(annotations), withContours, std::move(finished) });
    }
    changed_.notify_all();
}

bool AnnotationFileWriter::busy() const
{
    return !unfinished_.empty();
}

bool AnnotationFileWriter::writing(const QString& path) const
{
    return std::find(unfinished_.begin(), unfinished_.end(), path) != unfinished_.end();
}

void AnnotationFileWriter::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // When woken with stopping_ set, the loop still drains the queue. It returns only once
        // nothing is left, which is why the destructor's join waits for every queued write.
        if (queue_.empty())
            return;
        Job job = std::move(queue_.front());
        queue_.pop_front();
        // running_ stays set while the lock is released for the write, so finish() does not take
        // an empty queue for a finished one.
        running_ = true;
        lock.unlock();
        Done done;
        done.outcome.path = job.path;
        done.outcome.result = writeAnnotationFile(job.path, job.annotations, job.withContours);
        done.outcome.version = fileVersion(job.path);
        done.finished = std::move(job.finished);
        // The list goes here, on this thread, not on the window's.
        job.annotations.clear();
        lock.lock();
        running_ = false;
        done_.push_back(std::move(done));
        changed_.notify_all();
        // A call queued to the context is discarded when the context goes.
        QMetaObject::invokeMethod(
            &context_, [this] { deliver(); }, Qt::QueuedConnection);
    }
}

void AnnotationFileWriter::deliver()
{
    std::vector<Done> done;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        done.swap(done_);
    }
    for (Done& each : done) {
        // Only the first matching path is removed, so two queued writes of one file keep
        // writing(path) true until both have been delivered.
        const auto pos = std::find(unfinished_.begin(), unfinished_.end(), each.outcome.path);
        if (pos != unfinished_.end())
            unfinished_.erase(pos);
        if (each.finished)
            each.finished(each.outcome);
    }
}

void AnnotationFileWriter::finish()
{
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return queue_.empty() && !running_; });
    }
    deliver();
}
