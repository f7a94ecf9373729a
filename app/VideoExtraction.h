#pragma once

#include "batch/VideoFrames.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>

class QProgressDialog;
class QWidget;

// Opening a video file in the window (command line, or the trees): asks
// whether to write its frames into "<stem>_frames" beside it, writes them on
// a thread of its own while a progress dialog shows how far it got (Cancel
// stops after the frame at hand; the frames written stay, and opening the
// video again finishes the work), then hands the first frame over to be
// opened. Failures are said through ModalDialogs.
class VideoExtraction : public QObject {
    Q_OBJECT

public:
    explicit VideoExtraction(QWidget* window);
    ~VideoExtraction() override;

    // Whether path names a video file by its suffix (mp4, avi, mov, mkv, ...).
    [[nodiscard]] static bool isVideoPath(const QString& path);

    // Asks, and starts the extraction when the answer is yes; false when the
    // user declined or an extraction runs already.
    bool offer(const QString& videoPath);
    [[nodiscard]] bool running() const { return worker_.joinable(); }
    // Stops the running extraction after its current frame.
    void cancel() { stop_ = true; }
    // The pixel budget of a frame (the image budget of the window).
    void setPixelBudget(qint64 pixels) { pixelBudget_ = pixels; }

signals:
    // The extraction ended with frames written: the first one, to be opened.
    void firstFrameReady(const QString& path);

private:
    void progress(qint64 done, qint64 total);
    void finish(const FramesSummary& summary, const QString& folder);

    QWidget* window_;
    qint64 pixelBudget_ = 0;
    std::thread worker_;
    std::atomic<bool> stop_ { false };
    QPointer<QProgressDialog> dialog_;
};
