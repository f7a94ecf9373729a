#pragma once

#include "annotation/ImageStream.h"
#include "editor/AnnotationFileSnapshot.h"

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>

// Decodes image files away from the window's thread, so that the window keeps
// painting and taking keys while a large image is read. The image's
// annotation file is read there too, right after the image.
//
// One load is current at a time. Its result is handed to the caller on the
// owner's thread (the thread that made the loader) when the decode ends,
// unless a newer load or cancel() came first: then it is never handed over
// (a decode that has not started yet is not even run). So only the image the
// user asked for last is ever shown.
//
// One more file can be decoded ahead (prefetch). It is kept, at most one at a
// time, until load() asks for it (then no second decode runs: a prefetch that
// is still running becomes the current load, a finished one is handed over at
// once, inside load()), until another prefetch replaces it, or until a load of
// another file discards it. A finished prefetch whose file changed on disk
// since is decoded again.
//
// Decodes run on threads of their own, never behind model work: loads on one
// pool, decodes ahead on another, at a lower scheduling priority, so that a
// load never waits for a decode ahead and the window's thread wins the
// processor over it.
class ImageLoader {
public:
    struct Result {
        QString path;
        Vantor::ImageLoad load;
        // The image's annotation file, read on the decode thread after the
        // image (empty path when the image could not be decoded).
        AnnotationFileSnapshot annotations;
    };
    using Delivery = std::function<void(Result& result)>;

    ImageLoader();
    // Waits for running decodes to end; hands nothing over.
    ~ImageLoader();
    ImageLoader(const ImageLoader&) = delete;
    ImageLoader& operator=(const ImageLoader&) = delete;

    // The most pixels an image may declare (see Vantor::loadImageFile).
    void setPixelBudget(qint64 pixels) { pixelBudget_ = pixels; }

    // Decodes path and calls deliver with the result on the owner's thread
    // (at once when a finished prefetch of path is at hand).
    void load(const QString& path, Delivery deliver);
    // The current load's result will not be handed over.
    void cancel();
    // A load was asked for and its result is not handed over yet.
    [[nodiscard]] bool pending() const { return current_ != nullptr; }
    [[nodiscard]] QString pendingPath() const;
    // Waits for the current load's decode and hands the result over here.
    // False when timeoutMs passed first (a negative timeout waits for ever).
    bool wait(int timeoutMs = -1);

    // Decodes path ahead of a load, replacing an earlier prefetch. Nothing
    // happens when path is being loaded or prefetched already.
    void prefetch(const QString& path);
    void dropPrefetch();
    // The file decoded ahead (empty when none), and whether its decode ended.
    [[nodiscard]] QString prefetchPath() const;
    [[nodiscard]] bool prefetchDone() const;
    // The image decoded ahead (shares its pixels; empty until the decode
    // ended or when the file could not be decoded).
    [[nodiscard]] cv::Mat prefetchedImage() const;
    // Called on the owner's thread when a prefetch's decode ended.
    std::function<void()> onPrefetchDone;
    // The number of decodes started (run or reused counts are not), for tests
    // and measurements.
    [[nodiscard]] int decodesStarted() const { return decodesStarted_; }

private:
    struct Task;
    std::shared_ptr<Task> start(const QString& path, bool ahead);
    void finished(const std::shared_ptr<Task>& task);
    void deliverCurrent();

    qint64 pixelBudget_;
    std::shared_ptr<Task> current_;
    Delivery deliver_;
    std::shared_ptr<Task> prefetch_;
    int decodesStarted_ = 0;
    // Finished decodes come back through the owner's event loop to this object.
    QObject context_;
    // Declared last: destroyed (and waited for) first.
    QThreadPool loads_;
    QThreadPool ahead_;
};
