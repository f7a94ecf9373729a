/*
 * Turns the user's frame choice into a carry range, runs the carrying of annotations frame by
 * frame as a background model job, and lands carried annotations on frames that are not open.
 * job() shares one Progress object between the worker, the apply and dropped callbacks, stop() and
 * statusText(). progress_ and active_ follow the latest job, and a callback clears them only while
 * its own Progress is still that one. The worker fills a shared CarryOutcome, which apply later
 * passes to done.
 */
#include "editor/CarryWork.h"

#include "annotation/AnnotationFile.h"
#include "annotation/ImageFiles.h"
#include "annotation/ImageStream.h"
#include "inference/ModelRun.h"
#include "tracking/CarrySegmentation.h"

#include <QFileInfo>

#include <cstdlib>

std::optional<CarryRange> parseCarryRange(const QString& text, int index, int count, QString* error)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        if (index + 1 >= count) {
            *error = QString("This is the last frame of the folder: there is nothing after it to carry to.");
            return std::nullopt;
        }
        // index is 0-based and frame numbers are 1-based. Example: empty text at index 3 of count
        // 10 carries forward with step +1 to last index 9.
        return CarryRange { +1, count - 1, true };
    }
    bool ok = false;
    const int number = trimmed.toInt(&ok);
    if (!ok || number < 1 || number > count) {
        *error = QString("Give a frame number from 1 to %1, or nothing to carry until the track is lost.").arg(count);
        return std::nullopt;
    }
    if (number == index + 1) {
        *error = QString("Frame %1 is the frame shown; give another one.").arg(number);
        return std::nullopt;
    }
    // The step follows the direction of the chosen frame. Example: at index 4 (frame 5), the
    // answer 2 gives step -1 and last index 1.
    return CarryRange { number > index + 1 ? +1 : -1, number - 1, true };
}

QString carryOutcomeMessage(const CarryOutcome& outcome)
{
    if (!outcome.failure.isEmpty())
        return outcome.failure;
    // An empty string means there is nothing to report: no failure and no lost object.
    if (outcome.lost.empty())
        return QString();
    QString text = QString("Carrying stopped at frame %1 (%2):")
                       .arg(outcome.lostAtNumber)
                       .arg(QFileInfo(outcome.lostAtPath).fileName());
    for (const CarryLoss& loss : outcome.lost)
        text += QString("\n%1 was lost: %2.").arg(carriedObjectName(loss), carryLossText(loss.reason));
    return text;
}

AnnotationList landOnClosedFrame(
    const QString& imagePath, const std::vector<Annotation>& carried, UnsavedWork& work, UndoHistories& histories)
{
    UnsavedEdits::Edit edit;
    // The frame's kept unsaved edit is the base when there is one; otherwise the annotation file
    // is read, if it exists. The merged list becomes one undo step of that image and is kept as
    // unsaved work.
    if (const UnsavedEdits::Edit* kept = work.kept().find(imagePath)) {
        edit = *kept;
        edit.byModel = false;
    } else {
        edit.annotationFilePath = annotationFilePath(imagePath);
        edit.fileVersion = fileVersion(edit.annotationFilePath);
        if (edit.fileVersion.exists) {
            AnnotationFileRead read = readAnnotationFile(edit.annotationFilePath);
            edit.annotationFileUnreadable = !read.ok;
            edit.annotations = std::move(read.annotations);
        }
    }
    const EditSnapshot before { edit.annotations, {} };
    edit.annotations = withCarried(edit.annotations, carried);
    histories.of(imagePath).record(before, EditSnapshot { edit.annotations, {} });
    const AnnotationList landed = edit.annotations;
    work.kept().keep(imagePath, std::move(edit));
    return landed;
}

ModelJobs::Job CarryWork::job(
    Request request, SamEncoder& encoder, SamDecoder& decoder, std::function<void(CarryOutcome)> done)
{
    auto progress = std::make_shared<Progress>();
    // total is the number of frames to visit. Example: from index 2 to last index 9 it is 7.
    // frameNumber is the 1-based last frame.
    progress->total = std::abs(request.range.lastIndex - request.fromIndex);
    progress->frameNumber = request.range.lastIndex + 1;
    // Replacing progress_ makes stop() and statusText() act on this newest job.
    progress_ = progress;
    active_ = true;
    auto outcome = std::make_shared<CarryOutcome>();
    auto shared = std::make_shared<Request>(std::move(request));

    ModelJobs::Job job;
    job.label = QStringLiteral("Carrying…");
    // Esc reaches the carrying through stop(); the queue's cancelling would
    // throw away the frames already carried.
    job.keepOnCancel = true;
    job.work = [shared, outcome, progress, &encoder, &decoder] {
        const Request& r = *shared;
        const int step = r.range.step;
        // previous and current start as the shown frame and its annotations, and they advance
        // after each carried frame, so each step carries from the frame just reached.
        cv::Mat previous = r.fromImage;
        std::vector<Annotation> current = r.annotations;
        ImageEmbedding embedding;
        for (int index = r.fromIndex + step; step > 0 ? index <= r.range.lastIndex : index >= r.range.lastIndex;
             index += step) {
            // stop() sets this flag from outside, and it is checked only between frames, so a
            // frame already started runs to its end.
            if (progress->stop) {
                outcome->stopped = true;
                break;
            }
            const QString& path = r.frames[index];
            Vantor::ImageLoad next = Vantor::loadImageFile(path, r.pixelBudget);
            // A frame that cannot be loaded, or whose size differs from the frame before, ends the
            // carrying with a failure message. The frames already carried stay in the outcome.
            if (next.image.empty() || next.image.size() != previous.size()) {
                outcome->failure = QString("Carrying stopped at frame %1 (%2): %3")
                                       .arg(index + 1)
                                       .arg(QFileInfo(path).fileName(),
                                           next.image.empty() ? "the frame cannot be read: " + next.error
                                                              : QString("its size differs from the frame before."));
                break;
            }
            FrameCarryResult result;
            const std::optional<ModelRunFailure> failure = runModelStep([&] {
                CarrySegmenter segmenter;
                // Without resegment, the segmenter stays default-constructed and no embedding is
                // made.
                if (r.resegment) {
                    embedding = encoder.encode(next.image);
                    segmenter = samCarrySegmenter(decoder, embedding, next.image.size());
                }
                result = carryToFrame(previous, next.image, current, {}, segmenter);
            });
            if (failure) {
                outcome->failure = QString("Carrying stopped at frame %1 (%2): %3")
                                       .arg(index + 1)
                                       .arg(QFileInfo(path).fileName(), failure->reason);
                break;
            }
            // With stopAtLoss, the frame where objects were lost is not kept. Otherwise its
            // carried annotations are kept and the loop ends right after.
            if (!result.lost.empty()) {
                outcome->lost = result.lost;
                outcome->lostAtPath = path;
                outcome->lostAtNumber = index + 1;
                if (r.range.stopAtLoss)
                    break;
            }
            // When nothing is left to carry, the loop ends without a failure.
            if (result.carried.empty())
                break;
            outcome->frames.push_back({ path, result.carried });
            ++progress->done;
            if (!outcome->lost.empty())
                break;
            current = std::move(result.carried);
            previous = std::move(next.image);
        }
    };
    job.apply = [this, outcome, progress, done = std::move(done)] {
        // A finished older job must not clear the state of a newer job that replaced progress_.
        if (progress_ == progress) {
            active_ = false;
            progress_.reset();
        }
        done(std::move(*outcome));
    };
    job.dropped = [this, progress] {
        if (progress_ == progress) {
            active_ = false;
            progress_.reset();
        }
    };
    return job;
}

void CarryWork::stop()
{
    if (progress_)
        progress_->stop = true;
}

QString CarryWork::statusText() const
{
    if (!active_ || !progress_)
        return QString();
    return QString("Carrying to frame %1: %2 of %3 frames (Esc stops)")
        .arg(progress_->frameNumber.load())
        .arg(progress_->done.load())
        .arg(progress_->total.load());
}
