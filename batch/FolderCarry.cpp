/*
 * Carries the annotations of each key frame through the frames up to the next key frame and writes
 * an annotation file for each frame reached. The constructor marks which frames already have
 * annotation files, and planFolderCarry turns that into one track per key frame. run walks the
 * tracks in order, carrying from each frame to the next. It reports every frame through the
 * progress callback and tallies a FolderCarrySummary. The free functions format that summary and
 * the lines about lost objects.
 */
#include "batch/FolderCarry.h"

#include "annotation/AnnotationFile.h"
#include "annotation/ImageFiles.h"
#include "annotation/ImageStream.h"
#include "annotation/PrintablePath.h"
#include "inference/ModelRun.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <utility>

QList<CarryTrack> planFolderCarry(const QList<bool>& hasAnnotations, const FolderCarrySettings& settings)
{
    QList<CarryTrack> tracks;
    const int count = hasAnnotations.size();
    const int step = settings.backward ? -1 : 1;
    // The frame number given counts from 1; a number past either end is the end.
    const int limit = settings.toFrame ? *settings.toFrame - 1 : (settings.backward ? 0 : count - 1);
    for (int key = 0; key < count; ++key) {
        if (!hasAnnotations[key])
            continue;
        CarryTrack track;
        track.keyFrame = key;
        // For example, going forward with no toFrame and annotation files on frames [yes, no, no,
        // yes, no]: key 0 gets targets 1 and 2 and stops at the annotated 3, and key 3 gets 4.
        // Going backward, key 3 gets 2 then 1, and key 0 gets none. A key frame with no targets
        // still gets a track.
        for (int target = key + step; target >= 0 && target < count && !hasAnnotations[target]; target += step) {
            if (settings.backward ? target < limit : target > limit)
                break;
            track.targets.append(target);
        }
        tracks.append(track);
    }
    return tracks;
}

QString folderCarrySummaryText(const FolderCarrySummary& s)
{
    QString text;
    if (s.interrupted)
        text += QString("Interrupted: %1 of %2 frames not reached.\n").arg(s.total - s.seen).arg(s.total);
    // Frames written per second; a time of zero gives 0 rather than a division by zero.
    const double rate = s.seconds > 0.0 ? s.carried / s.seconds : 0.0;
    text += QString("Key frames:           %1\n"
                    "Frames carried to:    %2\n"
                    "Frames left out:      %3 (their track ended before them)\n"
                    "Objects lost:         %4\n"
                    "Failed:               %5\n"
                    "Annotations written:  %6\n")
                .arg(s.keyFrames)
                .arg(s.carried)
                .arg(s.notReached)
                .arg(s.objectsLost)
                .arg(s.failed)
                .arg(s.annotationsWritten);
    text += QString("Time:                 %1 s (%2 frames/s)\n").arg(s.seconds, 0, 'f', 1).arg(rate, 0, 'f', 2);
    return text;
}

QString carryLossLine(const QString& frame, const CarryLoss& loss, const QString& keyFrame)
{
    return QString("%1: %2 lost: %3 (carried from %4)")
        .arg(printablePath(QFileInfo(frame).fileName()), carriedObjectName(loss), carryLossText(loss.reason),
            printablePath(QFileInfo(keyFrame).fileName()));
}

FolderCarry::FolderCarry(QStringList frames, FolderCarrySettings settings, SegmenterFor segmenterFor)
    : frames_(std::move(frames))
    , settings_(settings)
    , segmenterFor_(std::move(segmenterFor))
{
    // Which frames have annotation files is read once here; run checks again before each frame,
    // since files may appear meanwhile.
    QList<bool> hasAnnotations;
    for (const QString& frame : frames_)
        hasAnnotations.append(QFileInfo::exists(annotationFilePath(frame)));
    tracks_ = planFolderCarry(hasAnnotations, settings_);
}

FolderCarrySummary FolderCarry::run(const std::function<bool()>& stopRequested, const Progress& progress)
{
    QElapsedTimer clock;
    clock.start();
    FolderCarrySummary summary;
    summary.keyFrames = tracks_.size();
    for (const CarryTrack& track : tracks_)
        summary.total += track.targets.size();

    // Each report adds to seen the frames it accounts for, so at the end of an uninterrupted run
    // seen equals total. A written frame or a failed target frame counts itself, plus notReached
    // for the rest of its track. A failed key frame has its image path equal to keyFrame, so only
    // its targets count, through notReached.
    const auto tell = [&](const CarryFrameReport& report) {
        const bool handled = report.outcome == CarryFrameOutcome::Written
            || (report.outcome == CarryFrameOutcome::Failed && report.image.imagePath != report.keyFrame);
        summary.seen += (handled ? 1 : 0) + report.notReached;
        summary.notReached += report.notReached;
        summary.seconds = clock.elapsed() / 1000.0;
        if (report.outcome == CarryFrameOutcome::Failed)
            ++summary.failed;
        if (progress)
            progress(report, summary);
    };
    // A key frame that cannot be read: its frames are left out.
    const auto keyFrameFailed = [&](const CarryTrack& track, const QString& why) {
        CarryFrameReport report;
        report.image.imagePath = frames_[track.keyFrame];
        report.image.message = why;
        report.keyFrame = frames_[track.keyFrame];
        report.notReached = track.targets.size();
        tell(report);
    };

    for (const CarryTrack& track : tracks_) {
        if (track.targets.isEmpty())
            continue;
        const QString keyPath = frames_[track.keyFrame];
        const AnnotationFileRead read = readAnnotationFile(annotationFilePath(keyPath));
        if (!read.ok) {
            keyFrameFailed(track, "cannot read its annotation file: " + QString::fromStdString(read.error));
            continue;
        }
        // A key frame with no annotations has nothing to carry: its targets count as seen, with no
        // report sent.
        if (read.annotations.empty()) {
            summary.seen += track.targets.size();
            continue;
        }
        // previous holds the frame carried from; it starts as the key frame and moves on to each
        // frame written.
        Vantor::ImageLoad previous = Vantor::loadImageFile(keyPath, settings_.pixelBudget);
        if (previous.image.empty()) {
            keyFrameFailed(track, "cannot read or decode the key frame: " + previous.error);
            continue;
        }
        std::vector<Annotation> current(read.annotations.begin(), read.annotations.end());

        for (int i = 0; i < track.targets.size(); ++i) {
            if (stopRequested && stopRequested()) {
                summary.interrupted = true;
                summary.seconds = clock.elapsed() / 1000.0;
                return summary;
            }
            // rest is how many targets follow this one: with 5 targets, i = 1 leaves 3.
            const int rest = track.targets.size() - 1 - i;
            CarryFrameReport report;
            report.keyFrame = keyPath;
            report.image.imagePath = frames_[track.targets[i]];
            const QString annotationPath = annotationFilePath(report.image.imagePath);
            if (QFileInfo::exists(annotationPath)) {
                // Annotated meanwhile by someone else: a key frame now, never written over.
                report.outcome = CarryFrameOutcome::FoundAnnotated;
                report.image.outcome = BatchImageOutcome::SkippedExisting;
                // This frame and every later one in the track are left out, hence rest + 1.
                report.notReached = rest + 1;
                tell(report);
                break;
            }
            Vantor::ImageLoad next = Vantor::loadImageFile(report.image.imagePath, settings_.pixelBudget);
            // Carrying compares the frame before with this one, so a frame that cannot be read or
            // has another size ends the track. This frame counts as handled (Failed), and only the
            // rest count as not reached.
            if (next.image.empty() || next.image.size() != previous.image.size()) {
                report.image.message = next.image.empty() ? "cannot read or decode the frame: " + next.error
                                                          : QString("the frame's size differs from the frame before");
                report.notReached = rest;
                tell(report);
                break;
            }
            FrameCarryResult result;
            // The segmenter is built inside the model step, so a failure in segmenterFor_ ends the
            // track in the same way as a failure in carrying.
            const std::optional<ModelRunFailure> failure = runModelStep([&] {
                const CarrySegmenter segmenter = segmenterFor_ ? segmenterFor_(next.image) : CarrySegmenter {};
                result = carryToFrame(previous.image, next.image, current, {}, segmenter);
            });
            if (failure) {
                report.image.message = "carrying failed: " + failure->reason;
                report.notReached = rest;
                tell(report);
                break;
            }
            report.lost = result.lost;
            summary.objectsLost += static_cast<int>(result.lost.size());
            // Without untilLost, lost objects drop out of current and carrying goes on; it stops
            // anyway once no object is left.
            if ((settings_.untilLost && !result.lost.empty()) || result.carried.empty()) {
                // Nothing written here: the track ends where an object was lost.
                report.outcome = CarryFrameOutcome::StoppedByLoss;
                report.notReached = rest + 1;
                tell(report);
                break;
            }
            AnnotationList list;
            for (const Annotation& annotation : result.carried)
                list.insert(annotation);
            const FileWriteResult written = writeAnnotationFile(annotationPath, list, settings_.withContours);
            if (!written) {
                report.image.message = written.error;
                report.notReached = rest;
                tell(report);
                break;
            }
            report.outcome = CarryFrameOutcome::Written;
            report.image.outcome = BatchImageOutcome::Annotated;
            report.image.annotations = static_cast<int>(list.size());
            ++summary.carried;
            summary.annotationsWritten += report.image.annotations;
            tell(report);
            // The next frame is carried from this one with the annotations as carried, not from
            // the key frame.
            current = std::move(result.carried);
            previous = std::move(next);
        }
    }
    summary.seconds = clock.elapsed() / 1000.0;
    return summary;
}
