#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Model work off the window's thread: one background thread runs the jobs one
// after the other, in the order they were submitted. A job has two halves:
// - work runs on the background thread; it may use the model sessions, which
//   the window's thread leaves alone while a job runs (so one session is never
//   used by two threads at once);
// - apply runs afterwards on the thread that owns the queue (the window's
//   thread), and only then does the next job start. Whatever the job made is
//   handed over there, when no job runs.
// A cancelled job still runs its work to the end (a model run cannot be cut
// short), but its apply is not called; dropped is called instead.
class ModelJobs {
public:
    struct Job {
        // What the job does, for the status bar ("Detecting…").
        QString label;
        std::function<void()> work;
        std::function<void()> apply;
        // Called instead of apply when the job was cancelled before it ended
        // (queued jobs that are cancelled never run their work).
        std::function<void()> dropped;
        // Loading a model is not given up: cancelAll leaves such a job
        // running or waiting.
        bool keepOnCancel = false;
    };

    ModelJobs();
    // Waits for the running job's work to end; applies nothing.
    ~ModelJobs();
    ModelJobs(const ModelJobs&) = delete;
    ModelJobs& operator=(const ModelJobs&) = delete;

    // Queues a job; it starts at once when nothing runs.
    void submit(Job job);

    // Cancels the running job and every queued one (but see keepOnCancel).
    void cancelAll();

    // Some running or waiting job would be stopped by cancelAll.
    [[nodiscard]] bool cancellable() const;
    // A job runs or waits.
    [[nodiscard]] bool busy() const { return running_ || !queue_.empty(); }
    // How many jobs wait behind the running one.
    [[nodiscard]] std::size_t waiting() const { return queue_.size(); }
    // The label of the running job; empty when none runs, or when it was
    // cancelled and only its work is still to end.
    [[nodiscard]] QString runningLabel() const { return running_ && !runningCancelled_ ? runningLabel_ : QString(); }
    // How long the running job has run, in milliseconds.
    [[nodiscard]] qint64 runningMs() const { return running_ ? clock_.elapsed() : 0; }

    // Runs the jobs to their end on the calling thread's behalf: waits for each
    // running job's work and applies it here. Returns false when timeoutMs
    // passed first (a negative timeout waits for ever).
    bool waitIdle(int timeoutMs = -1);

    // Called on the owner's thread when a job starts or the queue runs empty.
    std::function<void()> onChanged;

private:
    void startNext();
    void finish(std::uint64_t serial);
    void threadMain();

    // The owner's side.
    std::deque<Job> queue_;
    bool running_ = false;
    bool runningCancelled_ = false;
    Job current_;
    QString runningLabel_;
    QElapsedTimer clock_;
    std::uint64_t serial_ = 0;
    // Finishing calls come back through the owner's event loop to this object.
    QObject context_;

    // Shared with the background thread.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::function<void()> handedWork_;
    std::uint64_t handedSerial_ = 0;
    std::uint64_t doneSerial_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

// The status bar's text for a running job: its label and the time it has run
// ("Detecting… 2.4 s"); empty when no job runs (empty label).
[[nodiscard]] QString jobStatusText(const QString& label, qint64 elapsedMs);
