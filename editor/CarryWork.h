#pragma once

#include "annotation/Annotation.h"
#include "editor/UndoHistory.h"
#include "editor/UnsavedWork.h"
#include "inference/ModelJobs.h"
#include "inference/SamDecoder.h"
#include "inference/SamEncoder.h"
#include "tracking/FrameCarry.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Carrying annotations of the open frame to the frames beside it, in the
// window: . and , (the selected annotation) and > and < (all of them) carry to
// the next or previous frame; Ctrl+. carries all of them over a range, to a
// frame number or until the track is lost. The frames are the images of the
// open image's folder in their order. The carrying runs as a job on the model
// thread (it may run the segment-anything models to make the outlines again),
// frame after frame, so the window never waits on it; Esc stops a range after
// the frame it works on. What was carried lands on each frame as an edit of
// that frame under the save rules (kept like any edit of an image left
// without saving), one undo step on that frame, and the window then shows the
// last frame carried to. Where an object is lost the carrying stops and says
// at which frame and which id.

// How far a carrying goes.
struct CarryRange {
    int step = 1; // +1 forward, -1 backward
    int lastIndex = 0; // the farthest frame (index into the frames), in the direction of step
    bool stopAtLoss = true; // a range ends at the first object lost; a single step keeps the others
};

// What the range dialog's text means, for the frame at index of count frames:
// a frame number (from 1; below the current one carries backward) or empty
// text for "until the track is lost" (forward to the last frame). Nothing for
// text that is neither, or the current frame's own number; why in error.
[[nodiscard]] std::optional<CarryRange> parseCarryRange(const QString& text, int index, int count, QString* error);

// A frame carried to and what it got.
struct CarriedFrame {
    QString imagePath;
    std::vector<Annotation> annotations;
};

// What a carrying did, once its job ended.
struct CarryOutcome {
    std::vector<CarriedFrame> frames; // in the order carried
    QString lostAtPath; // the frame where objects were lost; empty when none was
    int lostAtNumber = 0; // its number, from 1
    std::vector<CarryLoss> lost;
    QString failure; // a frame that could not be read, a model error: the sentence for the user
    bool stopped = false; // Esc
};

// "Carrying stopped at frame 38 (clip_f000038.jpg): #4 (car) was lost: it left the picture."
// (several lost objects each on a line of their own), or the failure; empty when nothing went wrong.
[[nodiscard]] QString carryOutcomeMessage(const CarryOutcome& outcome);

// Lands carried annotations on a frame that is not open: on the edits kept
// for it, else on its annotation file's annotations (withCarried), as one
// undo step of that frame, the result kept as its unsaved edit. Returns the
// frame's annotations after the landing.
AnnotationList landOnClosedFrame(
    const QString& imagePath, const std::vector<Annotation>& carried, UnsavedWork& work, UndoHistories& histories);

class CarryWork {
public:
    struct Request {
        QStringList frames; // paths, in the folder's order
        int fromIndex = 0;
        CarryRange range;
        cv::Mat fromImage; // the open frame's picture
        std::vector<Annotation> annotations; // what is carried
        qint64 pixelBudget = 0;
        bool resegment = false; // the segment-anything models are loaded: outlines made again
    };

    // The job that carries; done is called with the outcome on the window's
    // thread (not when the job was dropped). The models are used on the
    // model thread only while the job runs.
    [[nodiscard]] ModelJobs::Job job(
        Request request, SamEncoder& encoder, SamDecoder& decoder, std::function<void(CarryOutcome)> done);

    // A carrying runs or waits.
    [[nodiscard]] bool active() const { return active_; }
    // Esc: the running carrying ends after the frame it works on and lands what it did.
    void stop();
    // "Carrying to frame 12 of 40 (3/28)… Esc stops"; empty while none runs.
    [[nodiscard]] QString statusText() const;

private:
    struct Progress {
        std::atomic<int> done { 0 };
        std::atomic<int> total { 0 };
        std::atomic<int> frameNumber { 0 };
        std::atomic<bool> stop { false };
    };
    std::shared_ptr<Progress> progress_;
    bool active_ = false;
};
