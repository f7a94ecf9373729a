#pragma once

#include "batch/BatchAnnotator.h"
#include "tracking/FrameCarry.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Carrying the annotations of a folder of video frames without a window. The
// frames are the folder's images in natural order; a key frame is a frame
// that has an annotation file. The annotations of every key frame are carried
// frame by frame through the frames that follow it (with backward: that
// precede it), up to the next key frame, and each carried frame gets an
// annotation file. Carrying never writes over an annotation file: a frame
// that has one is a key frame, which is also why a run that was stopped goes
// on where it ended when started again.

struct FolderCarrySettings {
    std::optional<int> toFrame; // the frame number (from 1, in folder order) carrying goes no further than
    bool untilLost = false; // a key frame's carrying ends at the first object lost; else the lost one drops out
    bool backward = false;
    bool withContours = true;
    qint64 pixelBudget = 0; // the most pixels a frame may declare; 0: no limit
};

// The frames one key frame is carried to, in the order they are visited
// (indexes into the folder's frames).
struct CarryTrack {
    int keyFrame = 0;
    QList<int> targets;
};

// The tracks of a folder whose frames with an annotation file are marked.
[[nodiscard]] QList<CarryTrack> planFolderCarry(const QList<bool>& hasAnnotations, const FolderCarrySettings& settings);

enum class CarryFrameOutcome {
    Written,
    Failed, // the frame (or the key frame) could not be read, carried or written
    StoppedByLoss, // nothing written: the track ends here (an object lost, or none left)
    FoundAnnotated, // the frame got an annotation file meanwhile: the track ends before it
};

// What became of one frame carried to, or of a key frame that could not be read.
struct CarryFrameReport {
    CarryFrameOutcome outcome = CarryFrameOutcome::Failed;
    BatchImageReport image; // for the progress lines: Annotated with the number written, or Failed
    QString keyFrame; // the frame carried from
    std::vector<CarryLoss> lost; // objects lost on the way to this frame
    int notReached = 0; // frames of the track left out (this one too when nothing was written)
};

struct FolderCarrySummary {
    int keyFrames = 0;
    int total = 0; // frames planned
    int seen = 0; // frames handled or left out so far
    int carried = 0; // frames written
    int notReached = 0; // left out because their track stopped
    int annotationsWritten = 0;
    int objectsLost = 0;
    int failed = 0; // frames (or key frames) that could not be read or written
    double seconds = 0.0;
    bool interrupted = false;
};

// The closing summary of lumitag carry, one figure per line.
[[nodiscard]] QString folderCarrySummaryText(const FolderCarrySummary& summary);

// "clip_f000038.jpg: #4 (car) lost: it left the picture (carried from clip_f000000.jpg)".
[[nodiscard]] QString carryLossLine(const QString& frame, const CarryLoss& loss, const QString& keyFrame);

class FolderCarry {
public:
    // Gives the segmenter for a frame carried to (re-segmentation), or an
    // empty one; may throw what a model step throws.
    using SegmenterFor = std::function<CarrySegmenter(const cv::Mat& frame)>;
    using Progress = std::function<void(const CarryFrameReport&, const FolderCarrySummary&)>;

    FolderCarry(QStringList frames, FolderCarrySettings settings, SegmenterFor segmenterFor = {});

    [[nodiscard]] const QList<CarryTrack>& tracks() const { return tracks_; }

    // Carries every track. stopRequested is asked before every frame.
    FolderCarrySummary run(const std::function<bool()>& stopRequested, const Progress& progress);

private:
    QStringList frames_;
    FolderCarrySettings settings_;
    SegmenterFor segmenterFor_;
    QList<CarryTrack> tracks_;
};
