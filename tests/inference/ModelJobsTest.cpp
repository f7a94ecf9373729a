// The background job queue and the rules that decide whether a model result
// may still be applied, without models or a window: the jobs' work blocks on
// gates the test opens, so every interleaving below is forced, not timed.
#include "inference/ModelJobs.h"
#include "inference/ModelRequests.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A door a job's work waits at until the test opens it.
class Gate {
public:
    // The flag is set under the lock, and waiters are woken after the lock is released.
    void open()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    // Blocks until open() has been called. The gate never closes again, so later passes return at
    // once.
    void pass()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        opened_.wait(lock, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// Processes events until the condition holds or five seconds passed.
template <typename Condition> bool spinUntil(Condition condition)
{
    // Apply calls reach this thread as queued events, so the loop must process events for them to
    // arrive.
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Checking once more means a condition met just at the timeout still counts as success.
    return condition();
}

struct Log {
    std::vector<std::string> entries;
    void add(const std::string& entry) { entries.push_back(entry); }
};

// The work records its thread and blocks at the gate if one is given. apply and dropped append to
// the log, which is captured by reference and so must outlive the job.
ModelJobs::Job recordedJob(const std::string& name, Log& log, Gate* gate = nullptr,
    std::thread::id* workThread = nullptr, bool keepOnCancel = false)
{
    ModelJobs::Job job;
    job.label = QString::fromStdString(name);
    job.work = [gate, workThread] {
        if (workThread)
            *workThread = std::this_thread::get_id();
        if (gate)
            gate->pass();
    };
    job.apply = [&log, name] { log.add("apply " + name); };
    job.dropped = [&log, name] { log.add("dropped " + name); };
    job.keepOnCancel = keepOnCancel;
    return job;
}

} // namespace

TEST(ModelJobs, WorkRunsOffTheCallersThreadAndApplyOnItInOrder)
{
    ModelJobs jobs;
    Log log;
    Gate gate;
    std::thread::id first;
    std::thread::id second;
    std::thread::id applied;
    jobs.submit(recordedJob("a", log, &gate, &first));
    ModelJobs::Job b = recordedJob("b", log, nullptr, &second);
    b.apply = [&] {
        applied = std::this_thread::get_id();
        log.add("apply b");
    };
    jobs.submit(std::move(b));

    // The caller's thread is free while the work waits.
    EXPECT_TRUE(jobs.busy());
    // Job a is blocked in its work, so it is reported as the running one while nothing is applied
    // yet.
    EXPECT_EQ(jobs.runningLabel(), "a");
    EXPECT_TRUE(log.entries.empty());
    gate.open();
    ASSERT_TRUE(spinUntil([&] { return !jobs.busy(); }));
    EXPECT_EQ(log.entries, (std::vector<std::string> { "apply a", "apply b" }));
    EXPECT_NE(first, std::this_thread::get_id());
    // Both works ran on the same thread, which differs from the test's thread.
    EXPECT_EQ(first, second); // one background thread
    // apply ran on the thread that submitted the job.
    EXPECT_EQ(applied, std::this_thread::get_id());
}

TEST(ModelJobs, NextJobStartsOnlyAfterThePreviousWasApplied)
{
    // A job's apply hands over what the work made (a model, an embedding);
    // the next job must see it.
    ModelJobs jobs;
    int value = 0;
    int seenByWork = -1;
    ModelJobs::Job produce;
    produce.work = [] {};
    produce.apply = [&] { value = 42; };
    ModelJobs::Job consume;
    consume.work = [&] { seenByWork = value; };
    jobs.submit(std::move(produce));
    jobs.submit(std::move(consume));
    // waitIdle applies results on this thread. consume's work sees 42 only if produce's apply ran
    // before that work started.
    ASSERT_TRUE(jobs.waitIdle(5000));
    EXPECT_EQ(seenByWork, 42);
}

TEST(ModelJobs, CancelDropsTheRunningAndWaitingJobsButKeepsLoads)
{
    ModelJobs jobs;
    Log log;
    Gate gate;
    jobs.submit(recordedJob("running", log, &gate));
    jobs.submit(recordedJob("waiting", log));
    // keepOnCancel makes this job survive cancelAll.
    jobs.submit(recordedJob("load", log, nullptr, nullptr, true));
    EXPECT_TRUE(jobs.cancellable());
    // Cancelling drops the waiting job at once. The running job cannot be interrupted, so it is
    // dropped only when its work ends.
    jobs.cancelAll();
    // The waiting job is dropped at once; the running one only when its
    // work has ended, and its label is gone meanwhile.
    EXPECT_EQ(log.entries, (std::vector<std::string> { "dropped waiting" }));
    EXPECT_TRUE(jobs.runningLabel().isEmpty());
    EXPECT_TRUE(jobs.busy());
    // Only the kept load remains, so there is nothing left to cancel.
    EXPECT_FALSE(jobs.cancellable());
    gate.open();
    ASSERT_TRUE(spinUntil([&] { return !jobs.busy(); }));
    // The running job's drop is reported before the kept load is applied.
    EXPECT_EQ(log.entries, (std::vector<std::string> { "dropped waiting", "dropped running", "apply load" }));
}

TEST(ModelJobs, CancelThenNewRequestAppliesOnlyTheNewOne)
{
    ModelJobs jobs;
    Log log;
    Gate gate;
    jobs.submit(recordedJob("old", log, &gate));
    jobs.cancelAll();
    jobs.submit(recordedJob("new", log));
    gate.open();
    ASSERT_TRUE(jobs.waitIdle(5000));
    // The old job's result is dropped even though its work finished after the new job was queued.
    EXPECT_EQ(log.entries, (std::vector<std::string> { "dropped old", "apply new" }));
    // The queued finishing call of the job waitIdle finished is harmless.
    QCoreApplication::processEvents();
    // No entry is added twice by events that were still queued.
    EXPECT_EQ(log.entries.size(), 2u);
}

TEST(ModelJobs, WaitIdleAppliesHereAndTimesOut)
{
    ModelJobs jobs;
    Log log;
    Gate gate;
    jobs.submit(recordedJob("slow", log, &gate));
    // The wait gives up after 50 ms while the work is blocked, and it applies nothing.
    EXPECT_FALSE(jobs.waitIdle(50));
    EXPECT_TRUE(log.entries.empty());
    gate.open();
    EXPECT_TRUE(jobs.waitIdle(5000));
    EXPECT_EQ(log.entries, (std::vector<std::string> { "apply slow" }));
}

TEST(ModelJobs, ApplyMaySubmitAndChangesAreReported)
{
    ModelJobs jobs;
    Log log;
    int changes = 0;
    bool idleSeen = false;
    // onChanged fires on state changes. Recording busy() shows that the last notification comes
    // when idle.
    jobs.onChanged = [&] {
        ++changes;
        idleSeen = !jobs.busy();
    };
    ModelJobs::Job first;
    first.work = [] {};
    // A job's apply may queue a further job.
    first.apply = [&] { jobs.submit(recordedJob("second", log)); };
    jobs.submit(std::move(first));
    ASSERT_TRUE(spinUntil([&] { return !jobs.busy(); }));
    EXPECT_EQ(log.entries, (std::vector<std::string> { "apply second" }));
    // There are at least three notifications: first started, second started, idle.
    EXPECT_GE(changes, 3); // first started, second started, idle
    EXPECT_TRUE(idleSeen);
}

TEST(ModelJobs, DestroyingWaitsForTheRunningWorkAndAppliesNothing)
{
    Log log;
    std::atomic<bool> workEnded { false };
    {
        ModelJobs jobs;
        ModelJobs::Job job = recordedJob("slow", log);
        job.work = [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            workEnded = true;
        };
        jobs.submit(std::move(job));
        // This job never starts, and destruction reports it neither as applied nor as dropped.
        jobs.submit(recordedJob("never", log));
    }
    // The destructor returned only after the sleeping work had finished.
    EXPECT_TRUE(workEnded);
    // Any call queued before destruction must not apply a result afterwards.
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.entries.empty());
}

TEST(ModelJobs, StatusText)
{
    // An empty label gives empty text regardless of the elapsed time.
    EXPECT_EQ(jobStatusText(QString(), 1234), QString());
    EXPECT_EQ(jobStatusText(QString::fromUtf8("Detecting…"), 0), QString::fromUtf8("Detecting… 0.0 s"));
    // The time is given in milliseconds and shown in seconds with one decimal: 2460 becomes 2.5.
    EXPECT_EQ(jobStatusText(QString::fromUtf8("Encoding image…"), 2460), QString::fromUtf8("Encoding image… 2.5 s"));
}

namespace {

// Builds an annotation of fixed size with the one class "cat", whose centre x is the only thing
// that varies.
Annotation boxAt(float x)
{
    Annotation annotation;
    annotation.rect = { x, 0.5f, 0.1f, 0.1f };
    annotation.classes.insert(ClassEntry { "cat", 0.0f, {} });
    return annotation;
}

AnnotationList listOf(std::initializer_list<float> xs)
{
    AnnotationList list;
    for (float x : xs)
        list.insert(boxAt(x));
    return list;
}

} // namespace

TEST(ModelRequests, StalenessRules)
{
    const AnnotationList before = listOf({ 0.2f, 0.4f });
    AnnotationList moved = before;
    // Moving a box is modelled as removing it and inserting a copy at a new x.
    eraseByBox(moved, boxAt(0.4f).rect);
    moved.insert(boxAt(0.45f));
    AnnotationList outlined = before;
    // Gives the first annotation an outline, leaving its box and classes alone.
    outlined.modify(outlined.begin(), [](Annotation& a) { a.contours = { { { 0.1f, 0.1f }, { 0.2f, 0.2f } } }; });
    AnnotationList relabelled = before;
    relabelled.modify(relabelled.begin(), [](Annotation& a) { a.classes.insert(ClassEntry { "dog", 0.0f, {} }); });

    struct Case {
        const char* what;
        std::function<void(ModelRequests&)> meanwhile;
        AnnotationList live;
        Staleness expected;
    };
    const std::vector<Case> cases = {
        { "nothing happened", [](ModelRequests&) {}, before, Staleness::Current },
        { "image changed", [](ModelRequests& r) { r.imageChanged(); }, before, Staleness::ImageChanged },
        { "newer request", [](ModelRequests& r) { (void)r.issue(ModelRequestKind::AutoAnnotation); }, before,
            Staleness::Superseded },
        { "cancelled", [](ModelRequests& r) { r.cancelAll(); }, before, Staleness::Superseded },
        { "box moved", [](ModelRequests&) {}, moved, Staleness::AnnotationsEdited },
        { "outline changed", [](ModelRequests&) {}, outlined, Staleness::AnnotationsEdited },
        { "class added", [](ModelRequests&) {}, relabelled, Staleness::AnnotationsEdited },
        { "all deleted", [](ModelRequests&) {}, AnnotationList(), Staleness::AnnotationsEdited },
        // The image change wins over everything else.
        { "image changed and edited", [](ModelRequests& r) { r.imageChanged(); }, moved, Staleness::ImageChanged },
        // A request of another kind does not make this one stale.
        { "other kind", [](ModelRequests& r) { (void)r.issue(ModelRequestKind::Embedding); }, before,
            Staleness::Current },
    };
    for (const Case& c : cases) {
        ModelRequests requests;
        // The stamp records the annotation list at issue time, and check compares the live list
        // against it. Each case uses fresh requests.
        const RequestStamp stamp = requests.issue(ModelRequestKind::AutoAnnotation, before);
        c.meanwhile(requests);
        EXPECT_EQ(requests.check(stamp, c.live), c.expected) << c.what;
    }
}

TEST(ModelRequests, WithoutBaseEditsDoNotMatter)
{
    // An embedding belongs to the image, whatever the annotations do.
    ModelRequests requests;
    // Issued without an annotation list, so later edits cannot make it stale.
    const RequestStamp stamp = requests.issue(ModelRequestKind::Embedding);
    EXPECT_TRUE(requests.isCurrent(stamp, listOf({ 0.3f })));
    requests.imageChanged();
    // Changing the image still makes it stale, even when no annotations remain.
    EXPECT_EQ(requests.check(stamp, AnnotationList()), Staleness::ImageChanged);
    // Requests made after the change are current again.
    EXPECT_TRUE(requests.isCurrent(requests.issue(ModelRequestKind::Embedding), AnnotationList()));
}
