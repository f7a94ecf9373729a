#pragma once

#include "annotation/Annotation.h"
#include "annotation/FileWrite.h"
#include "editor/FileVersion.h"

#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Writes annotation files on a thread of its own, so that Ctrl+S on an image
// with tens of thousands of annotations does not stop the window while the
// text is made and written. Writes run one at a time in the order asked
// (a second save of a file lands after the first); each file is replaced
// atomically (writeAnnotationFile), so a crash leaves the old file or the new
// one. The list is a copy-on-write copy: editing on meanwhile changes nothing
// that is being written.
//
// Each write's outcome (and the file's version right after it) is handed to
// its callback on the owner's thread (the thread that made the writer), from
// the owner's event loop or from finish(). The destructor waits for every
// write asked for, so leaving the program never loses one; callbacks are not
// called then.
class AnnotationFileWriter {
public:
    struct Outcome {
        QString path;
        FileWriteResult result;
        // The file as the write left it (read right after it).
        FileVersion version;
    };
    using Finished = std::function<void(const Outcome& outcome)>;

    AnnotationFileWriter();
    ~AnnotationFileWriter();
    AnnotationFileWriter(const AnnotationFileWriter&) = delete;
    AnnotationFileWriter& operator=(const AnnotationFileWriter&) = delete;

    // Queues a write of annotations to path (with or without contours).
    void write(const QString& path, AnnotationList annotations, bool withContours, Finished finished);
    // Some write was asked for and its outcome not handed over yet.
    [[nodiscard]] bool busy() const;
    // A write of path was asked for and its outcome not handed over yet.
    [[nodiscard]] bool writing(const QString& path) const;
    // Waits for every write asked for and hands their outcomes over here, in
    // order. Before anything else reads, writes or compares an annotation
    // file, so that it sees the file the writes left.
    void finish();

private:
    struct Job {
        QString path;
        AnnotationList annotations;
        bool withContours = true;
        Finished finished;
    };
    struct Done {
        Outcome outcome;
        Finished finished;
    };
    void run();
    // Hands the finished writes' outcomes over (owner's thread).
    void deliver();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> queue_;
    // Paths asked for and not handed over, in order (owner's thread only).
    std::vector<QString> unfinished_;
    std::vector<Done> done_;
    bool running_ = false;
    bool stopping_ = false;
    // Finished writes come back through the owner's event loop to this object.
    QObject context_;
    std::thread thread_;
};
