/*
 * Writes chosen frames of a video as numbered JPEG files in a folder, so that a stopped or failed
 * run can be resumed. extractFrames opens the video and rejects it before touching the disk when
 * its size, rate or range cannot work. It then decodes frames in order, asks frameSelected which
 * to keep, and writes each kept frame through a .partial file that is renamed into place. A marker
 * file stays in the folder until the summary counts as complete, and whole frame files already
 * present are kept rather than written again.
 */
#include "batch/VideoFrames.h"

#include "annotation/FileWrite.h"
#include "annotation/ImageCodecs.h"
#include "annotation/ImageCompleteness.h"
#include "annotation/ImageHeader.h"
#include "annotation/PrintablePath.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Times are compared with this much slack, so that a frame whose time is
// exactly a boundary (frame 50 at 25 frames/s is 2.0 s) falls on the side
// the decimal numbers say.
constexpr double kTimeSlack = 1e-6;

double frameTime(qint64 frame, double videoFps)
{
    return static_cast<double>(frame) / videoFps;
}

// The first frame of the range.
qint64 firstFrameOf(const FrameSelection& selection, double videoFps)
{
    if (selection.start <= 0.0 || videoFps <= 0.0)
        return 0;
    // Example: start 2.0 s at 25 frames/s gives 50 - 0.000025 = 49.999975, and ceil gives 50, so
    // frame 50, whose time is exactly 2.0 s, is the first frame of the range.
    return static_cast<qint64>(std::ceil(selection.start * videoFps - kTimeSlack * videoFps));
}

// Which of the F-per-second slots of the range the frame falls in.
qint64 slotOf(const FrameSelection& selection, double videoFps, qint64 frame)
{
    // Example: start 0, 2 frames/s wanted, video at 25. Frame 12 is at 0.48 s, slot 0; frame 13 is
    // at 0.52 s, slot 1, so frame 13 starts a new slot.
    return static_cast<qint64>(std::floor((frameTime(frame, videoFps) - selection.start) * *selection.fps + 1e-6));
}

bool inRange(const FrameSelection& selection, double videoFps, qint64 frame)
{
    if (frame < firstFrameOf(selection, videoFps))
        return false;
    // The end is exclusive: with end 2.0 s at 25 frames/s, frame 49 is in the range and frame 50
    // is not.
    return !selection.end || frameTime(frame, videoFps) < *selection.end - kTimeSlack;
}

bool pastRange(const FrameSelection& selection, double videoFps, qint64 frame)
{
    // Unlike inRange, this is never true without a frame rate.
    return selection.end && videoFps > 0.0 && frameTime(frame, videoFps) >= *selection.end - kTimeSlack;
}

// Whether the file at path is a whole image: one that ends before its picture
// (a copy cut short) is written again.
bool wholeFrameFile(const QString& path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    const ImageHeader header = readImageHeader(file);
    if (!header.known())
        return false;
    // Reading the header moved the file position, so it is rewound before the completeness check
    // reads the file from the start.
    file.seek(0);
    return !imageEndsEarly(file, header.format);
}

QString megapixelText(qint64 pixels)
{
    return QString::number(static_cast<double>(pixels) / 1e6, 'g', 3);
}

QString partialPath(const QString& path)
{
    return path + ".partial";
}

void removeLeftoverPartials(const QString& folder, const QString& stem)
{
    QDir dir(folder);
    // The pattern matches only this stem's frame names, so partials of other videos in the same
    // folder stay.
    for (const QString& name : dir.entryList({ stem + "_f*.partial" }, QDir::Files | QDir::Hidden))
        dir.remove(name);
}

// Encodes the frame and puts it under its name; empty when done, else why not.
QString writeFrame(const cv::Mat& frame, const QString& path, int quality)
{
    std::vector<unsigned char> bytes;
    const std::string encoded = Vantor::encodeImage(".jpg", frame, { cv::IMWRITE_JPEG_QUALITY, quality }, bytes);
    if (!encoded.empty())
        return QString("cannot encode frame %1: %2").arg(printablePath(path), QString::fromStdString(encoded));
    const QString partial = partialPath(path);
    QFile file(partial);
    // The bytes go to the .partial file first; if that fails, the partial is removed and any file
    // already under the final name is left as it was.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()))
            != static_cast<qint64>(bytes.size())
        || !file.flush()) {
        const QString reason = file.errorString();
        file.close();
        QFile::remove(partial);
        return QString("cannot write %1: %2").arg(printablePath(partial), reason);
    }
    file.close();
    // rename() replaces a cut file of the same name in one step.
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(path).constData()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(partial);
        return QString("cannot rename %1 to %2: %3").arg(printablePath(partial), printablePath(path), reason);
    }
    return QString();
}

QString markerText(const FramesRequest& request)
{
    return QString("The frames of %1 in this folder are not all written yet: the extraction was stopped or failed.\n"
                   "Run lumitag frames again with the same video and folder to finish it; frames already here are "
                   "kept.\n")
        .arg(QFileInfo(request.video).absoluteFilePath());
}

// Why the video cannot be extracted at all, checked before any file is made.
QString inputProblem(const FramesRequest& request, const VideoInfo& info)
{
    const QString video = printablePath(request.video);
    if (info.width <= 0 || info.height <= 0)
        return QString("%1: the video declares no frame size; it cannot be read.").arg(video);
    const qint64 pixels = static_cast<qint64>(info.width) * info.height;
    // A pixelBudget of 0 or less means no limit. Example: 3840 x 2160 = 8,294,400 pixels exceeds a
    // budget of 8,000,000, which is shown as "8" megapixels.
    if (request.pixelBudget > 0 && pixels > request.pixelBudget)
        return QString("%1: its frames are %2 x %3 pixels, more than the limit of %4 megapixels an image may have "
                       "(--max-megapixels, or the setting MaxImageMegapixels).")
            .arg(video)
            .arg(info.width)
            .arg(info.height)
            .arg(megapixelText(request.pixelBudget));
    if (request.selection.usesTime() && info.fps <= 0.0)
        return QString("%1: the video does not declare its frame rate, so --fps, --start and --end cannot place "
                       "its frames; use --every.")
            .arg(video);
    // This is checked only when the frame count is known; with a count of 0, the selection is not
    // counted ahead.
    if (info.frameCount > 0 && selectedFrameCount(request.selection, info.fps, info.frameCount) == 0)
        return QString("%1: no frame of its %2 lies in the range asked for.")
            .arg(video, info.frameCount == 1 ? QString("1 frame") : QString("%1 frames").arg(info.frameCount));
    return QString();
}

} // namespace

QString videoFrameStem(const QString& videoPath)
{
    QString stem = QFileInfo(videoPath).completeBaseName();
    // Example: "clip.v2.mp4" has the complete base name "clip.v2", which becomes "clip_v2".
    stem.replace('.', '_');
    return stem.isEmpty() ? QStringLiteral("video") : stem;
}

QString videoFrameName(const QString& stem, qint64 frame)
{
    // Frame numbers are padded with zeros to six digits, so the names sort in frame order: stem
    // "clip" and frame 42 give clip_f000042.jpg.
    return QString("%1_f%2.jpg").arg(stem).arg(frame, 6, 10, QChar('0'));
}

QString videoFramesFolder(const QString& videoPath)
{
    const QFileInfo info(videoPath);
    return info.absolutePath() + "/" + videoFrameStem(videoPath) + "_frames";
}

QString incompleteMarkerPath(const QString& folder, const QString& stem)
{
    return folder + "/" + stem + ".frames-incomplete";
}

bool frameSelected(const FrameSelection& selection, double videoFps, qint64 frame)
{
    if (frame < 0 || !inRange(selection, videoFps, frame))
        return false;
    const qint64 first = firstFrameOf(selection, videoFps);
    if (selection.fps) {
        // When the wanted rate is at least the video's own, every frame in the range is kept; the
        // range's first frame is always kept.
        if (*selection.fps >= videoFps || frame == first)
            return true;
        return slotOf(selection, videoFps, frame) != slotOf(selection, videoFps, frame - 1);
    }
    // An every below 1 is treated as 1. With every 5 and a first frame of 50, frames 50, 55 and 60
    // are kept.
    return (frame - first) % std::max(1, selection.every) == 0;
}

qint64 selectedFrameCount(const FrameSelection& selection, double videoFps, qint64 frameCount)
{
    qint64 count = 0;
    // Walks frame numbers with the same tests the extraction uses, starting at the range's first
    // frame and stopping at its end.
    for (qint64 frame = firstFrameOf(selection, videoFps); frame < frameCount; ++frame) {
        if (pastRange(selection, videoFps, frame))
            break;
        count += frameSelected(selection, videoFps, frame) ? 1 : 0;
    }
    return count;
}

FramesSummary extractFrames(const FramesRequest& request, const std::function<bool()>& stop, const FrameDone& done)
{
    QElapsedTimer clock;
    clock.start();
    FramesSummary summary;
    summary.stem = videoFrameStem(request.video);
    auto failed = [&summary, &clock](FramesFailure failure, const QString& error) {
        summary.failure = failure;
        summary.error = error;
        summary.seconds = clock.elapsed() / 1000.0;
        return summary;
    };
    const Result<std::shared_ptr<VideoDecoder>> opened = VideoDecoder::open(request.video);
    if (!opened)
        return failed(FramesFailure::Input,
            QString("%1 cannot be read as a video: %2.").arg(printablePath(request.video), opened.error()));
    VideoDecoder& video = *opened.value();
    summary.info = video.info();
    if (const QString problem = inputProblem(request, summary.info); !problem.isEmpty())
        return failed(FramesFailure::Input, problem);
    // toWrite is 0 when the frame count is unknown, because the loop then has no frames to walk.
    summary.toWrite = selectedFrameCount(request.selection, summary.info.fps, summary.info.frameCount);

    // The first frame decides whether there is a video at all before the
    // output folder and its marker are made.
    QString error;
    VideoDecoder::Step step = video.grab(&error);
    if (step == VideoDecoder::Step::Failed)
        return failed(FramesFailure::Input,
            QString("%1: its first frame cannot be decoded: %2.").arg(printablePath(request.video), error));
    if (step == VideoDecoder::Step::End)
        return failed(FramesFailure::Input, QString("%1 holds no frames.").arg(printablePath(request.video)));

    if (!QDir().mkpath(request.outDir) || !QFileInfo(request.outDir).isDir())
        return failed(
            FramesFailure::Input, QString("Cannot make the output folder %1.").arg(printablePath(request.outDir)));
    removeLeftoverPartials(request.outDir, summary.stem);
    const QString marker = incompleteMarkerPath(request.outDir, summary.stem);
    // The marker is written before any frame, so a run cut off at any later point leaves it in the
    // folder.
    const FileWriteResult marked = writeFileAtomically(marker, markerText(request).toUtf8(), FileMode::Text);
    if (!marked)
        return failed(FramesFailure::Input, marked.error);

    const double fps = summary.info.fps;
    bool reachedEnd = false;
    for (qint64 frame = 0;; ++frame) {
        // Frame 0 was grabbed above. Frame numbers count every decoded frame, chosen or not, so
        // they match the names.
        if (frame > 0)
            step = video.grab(&error);
        if (step == VideoDecoder::Step::End) {
            reachedEnd = true;
            break;
        }
        if (step == VideoDecoder::Step::Failed)
            return failed(FramesFailure::Partial,
                QString("%1: frame %2 cannot be decoded: %3.").arg(printablePath(request.video)).arg(frame).arg(error));
        summary.decoded = frame + 1;
        if (pastRange(request.selection, fps, frame))
            break;
        if (!frameSelected(request.selection, fps, frame))
            continue;
        const QString path = request.outDir + "/" + videoFrameName(summary.stem, frame);
        bool written = false;
        // An existing whole file is kept without calling retrieve, so a resumed run only grabs,
        // cheaply, up to where it stopped.
        if (wholeFrameFile(path)) {
            ++summary.existing;
        } else {
            const cv::Mat image = video.retrieve(&error);
            if (image.empty())
                return failed(FramesFailure::Partial,
                    QString("%1: frame %2 cannot be decoded: %3.")
                        .arg(printablePath(request.video))
                        .arg(frame)
                        .arg(error));
            // The size is checked again for each frame, since a decoded frame may differ from the
            // size the container declared.
            if (request.pixelBudget > 0 && static_cast<qint64>(image.cols) * image.rows > request.pixelBudget)
                return failed(FramesFailure::Partial,
                    QString("%1: frame %2 is %3 x %4 pixels, more than the limit of %5 megapixels.")
                        .arg(printablePath(request.video))
                        .arg(frame)
                        .arg(image.cols)
                        .arg(image.rows)
                        .arg(megapixelText(request.pixelBudget)));
            const QString problem = writeFrame(image, path, request.jpegQuality);
            if (!problem.isEmpty())
                return failed(FramesFailure::Partial, problem[0].toUpper() + problem.mid(1) + ".");
            ++summary.written;
            written = true;
        }
        if (summary.firstFrame.isEmpty())
            summary.firstFrame = path;
        summary.seconds = clock.elapsed() / 1000.0;
        if (done)
            done(path, written, summary);
        // stop is asked after each kept frame is finished, so an interrupted run ends with that
        // frame written.
        if (stop && stop()) {
            summary.interrupted = true;
            break;
        }
    }
    summary.seconds = clock.elapsed() / 1000.0;
    // A container declares its frame count in its header; a file cut short
    // keeps the header and loses frames. One frame of slack: some containers
    // only give a duration, which rounds.
    if (reachedEnd && summary.info.frameCount > 0 && summary.decoded + 1 < summary.info.frameCount)
        return failed(FramesFailure::Partial,
            QString("%1 ends after %2 frames, though it declares %3: the file is cut short or broken there.")
                .arg(printablePath(request.video))
                .arg(summary.decoded)
                .arg(summary.info.frameCount));
    // Otherwise the marker stays, so an interrupted run still tells the next run to finish the
    // job.
    if (summary.complete())
        QFile::remove(marker);
    return summary;
}
