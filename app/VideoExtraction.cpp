/*
 * Offers to write a video's frames into a folder, runs the extraction on a worker thread and
 * reports back on the window's thread. offer asks through a modal question, opens a progress
 * dialog and starts the thread. The thread posts progress and finish as queued calls to this
 * object, so the dialog and the signal are only touched on the owner's thread. The atomic stop_ is
 * shared: the extraction polls it, and cancel and the destructor set it. running() stays true from
 * the start of the thread until finish joins it.
 */
#include "app/VideoExtraction.h"

#include "annotation/PrintablePath.h"
#include "app/ModalDialogs.h"

#include <QFileInfo>
#include <QProgressDialog>
#include <QWidget>

#include <algorithm>
#include <limits>

bool VideoExtraction::isVideoPath(const QString& path)
{
    // The suffix after the last dot is compared in lower case, so "Clip.MP4" and "a.b.mkv" match,
    // and a name without a dot never does.
    static const QStringList suffixes
        = { "mp4", "m4v", "mov", "avi", "mkv", "webm", "mpg", "mpeg", "ts", "mts", "m2ts", "wmv", "flv", "ogv" };
    return suffixes.contains(QFileInfo(path).suffix().toLower());
}

VideoExtraction::VideoExtraction(QWidget* window)
    : QObject(window)
    , window_(window)
{
}

VideoExtraction::~VideoExtraction()
{
    // Set before joining so that the extraction ends after its current frame instead of running to
    // the end while the destructor waits.
    stop_ = true;
    if (worker_.joinable())
        worker_.join();
}

bool VideoExtraction::offer(const QString& videoPath)
{
    // The worker is joinable until finish joins it, so an offer made after the thread ended but
    // before its queued finish ran is still refused.
    if (running())
        return false;
    const QString folder = videoFramesFolder(videoPath);
    const QString stem = videoFrameStem(videoPath);
    // The marker left by an unfinished run picks the resume wording; the extraction started below
    // is the same either way.
    const bool resume = QFileInfo::exists(incompleteMarkerPath(folder, stem));
    const QString question = resume
        ? QObject::tr("%1 is a video. Its frames in %2 are not all written yet.\n\nWrite the missing frames and open "
                      "the first one?")
              .arg(printablePath(QFileInfo(videoPath).fileName()), printablePath(folder))
        : QObject::tr("%1 is a video. Write its frames as images into %2 and open the first one?\n\nEvery frame is "
                      "written (lumitag frames --every or --fps writes fewer).")
              .arg(printablePath(QFileInfo(videoPath).fileName()), printablePath(folder));
    if (modalDialogs().message(window_, QMessageBox::Question, QObject::tr("Open Video"), question,
            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
        != QMessageBox::Yes)
        return false;

    // A range of 0 to 0 shows a busy bar until the first progress call sets a maximum.
    dialog_ = new QProgressDialog(QObject::tr("Writing the frames of %1…").arg(QFileInfo(videoPath).fileName()),
        QObject::tr("Cancel"), 0, 0, window_);
    dialog_->setObjectName("videoExtractionProgress");
    dialog_->setWindowTitle(QObject::tr("Open Video"));
    dialog_->setWindowModality(Qt::WindowModal);
    dialog_->setMinimumDuration(0);
    // Without these two settings, reaching the maximum would hide or reset the dialog; finish
    // alone takes it away.
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    // Cancel only raises the stop flag; the dialog stays until the worker's finish arrives.
    connect(dialog_, &QProgressDialog::canceled, this, [this] { cancel(); });
    dialog_->show();

    FramesRequest request;
    request.video = videoPath;
    request.outDir = folder;
    request.pixelBudget = pixelBudget_;
    // Cleared before the thread starts, so an earlier cancel does not stop this run at once.
    stop_ = false;
    // The worker hands its progress and its end to the window's thread; this
    // object outlives it (the destructor joins it).
    worker_ = std::thread([this, request, folder] {
        const FramesSummary summary = extractFrames(
            request, [this] { return stop_.load(); },
            [this](const QString&, bool, const FramesSummary& sofar) {
                // Read on the worker thread and captured by value, so the queued call does not
                // read the summary after it changes.
                const qint64 done = sofar.done();
                const qint64 total = sofar.toWrite;
                QMetaObject::invokeMethod(
                    this, [this, done, total] { progress(done, total); }, Qt::QueuedConnection);
            });
        QMetaObject::invokeMethod(
            this, [this, summary, folder] { finish(summary, folder); }, Qt::QueuedConnection);
    });
    return true;
}

void VideoExtraction::progress(qint64 done, qint64 total)
{
    // finish clears the pointer, so a progress call delivered after it does nothing.
    if (!dialog_)
        return;
    dialog_->setLabelText(QObject::tr("%1 of %2 frames written").arg(done).arg(total));
    // Last: setValue of a modal progress dialog handles pending events, the
    // end of the extraction among them, which takes the dialog away.
    if (total > 0 && total <= std::numeric_limits<int>::max()) {
        dialog_->setMaximum(static_cast<int>(total));
        dialog_->setValue(static_cast<int>(std::min(done, total)));
    }
}

void VideoExtraction::finish(const FramesSummary& summary, const QString& folder)
{
    // The worker's last step is posting this call, so the join returns promptly, and running()
    // becomes false.
    if (worker_.joinable())
        worker_.join();
    if (dialog_)
        dialog_->deleteLater();
    // Cleared at once, while deletion waits for the event loop, so later progress calls stop at
    // the null check.
    dialog_.clear();
    if (summary.failure != FramesFailure::None) {
        QString text = summary.error;
        if (summary.failure == FramesFailure::Partial && !summary.firstFrame.isEmpty())
            text += QObject::tr("\n\nThe frames before the break are in %1; it is marked incomplete.")
                        .arg(printablePath(folder));
        modalDialogs().message(window_, QMessageBox::Warning, QObject::tr("Open Video"), text);
    }
    // Sent even after a failure or a cancel, whenever at least one frame was written.
    if (!summary.firstFrame.isEmpty())
        emit firstFrameReady(summary.firstFrame);
}
