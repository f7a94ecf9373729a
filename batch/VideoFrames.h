#pragma once

#include "batch/VideoDecoder.h"

#include <QString>

#include <functional>
#include <optional>

// Writing the frames of a video as images, for lumitag frames and for the
// window's "open a video". Frame i of video clip.mp4 becomes
// clip_f<i, six digits at least>.jpg: the number is the frame's place in the
// video, so frames of one video never share a name (nor an annotation file:
// the name has no dot before the number) and the natural file order is the
// frame order. An extraction that stops (a signal, a cut file, a full disk)
// can be run again: frames whose file is there and whole are not written
// again.

// Which frames to write. Times are seconds from the video's start.
struct FrameSelection {
    int every = 1; // every N-th frame of the range
    std::optional<double> fps; // about this many frames per second of video instead
    double start = 0.0; // the first frame at or after this time
    std::optional<double> end; // frames before this time only

    // Whether the selection needs the video's frame rate to place times.
    [[nodiscard]] bool usesTime() const { return fps.has_value() || start > 0.0 || end.has_value(); }
};

// The stem of a video's frame names: its name without the last suffix, dots
// made underscores (the annotation file of an image is named after the name
// up to its first dot, which would give every frame the same file).
[[nodiscard]] QString videoFrameStem(const QString& videoPath);
// "<stem>_f000042.jpg".
[[nodiscard]] QString videoFrameName(const QString& stem, qint64 frame);
// The folder the window extracts a video into: "<stem>_frames" beside it.
[[nodiscard]] QString videoFramesFolder(const QString& videoPath);
// The marker that says the frames of the video in folder are not all there:
// written before the first frame, removed when the extraction is complete.
[[nodiscard]] QString incompleteMarkerPath(const QString& folder, const QString& stem);

// Whether frame number frame (from 0) of a video of videoFps frames per
// second is selected. videoFps may be 0 only when the selection uses no time.
[[nodiscard]] bool frameSelected(const FrameSelection& selection, double videoFps, qint64 frame);

// The frames the selection takes from a video of frameCount frames.
[[nodiscard]] qint64 selectedFrameCount(const FrameSelection& selection, double videoFps, qint64 frameCount);

struct FramesRequest {
    QString video;
    QString outDir;
    FrameSelection selection;
    qint64 pixelBudget = 0; // the most pixels a frame may have; 0: no limit
    int jpegQuality = 95;
};

enum class FramesFailure {
    None,
    // Nothing could be extracted: not a video, no frames, frames too large,
    // a selection that takes no frame, an output folder that cannot be made.
    Input,
    // The extraction stopped part way: the video is cut short or broken
    // there, or a frame could not be written.
    Partial,
};

struct FramesSummary {
    VideoInfo info;
    QString stem;
    qint64 toWrite = 0; // frames the selection takes (from the declared count)
    qint64 decoded = 0; // frames of the video passed
    qint64 written = 0;
    qint64 existing = 0; // selected frames whose file was there and whole
    QString firstFrame; // path of the first selected frame, once it is there
    bool interrupted = false;
    FramesFailure failure = FramesFailure::None;
    QString error; // the user's sentence for a failure
    double seconds = 0.0;

    [[nodiscard]] bool complete() const { return failure == FramesFailure::None && !interrupted; }
    [[nodiscard]] qint64 done() const { return written + existing; }
};

// Called after each selected frame: its path, whether it was written now
// (false: it was there), and the counts so far.
using FrameDone = std::function<void(const QString& path, bool written, const FramesSummary& sofar)>;

// Writes the selected frames of request.video into request.outDir (made when
// missing). Each frame is encoded in memory, written to "<name>.partial" and
// renamed to its name when whole, so a name never holds part of a frame;
// partial files a killed run left are removed first. stop is asked after
// every frame: true ends the extraction there (interrupted). The marker of
// incompleteMarkerPath stays unless every selected frame is there.
[[nodiscard]] FramesSummary extractFrames(
    const FramesRequest& request, const std::function<bool()>& stop = {}, const FrameDone& done = {});
