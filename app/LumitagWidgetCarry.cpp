// Carrying annotations to the frames beside the open one: the keys' wiring.
// What is carried, how it runs and where it lands is editor/CarryWork's.
#include "app/LumitagWidget.h"

#include "app/ModalDialogs.h"
#include "editor/AnnotationEditor.h"
#include "editor/ImageAnnotationWidget.h"
#include "ui_LumitagWidget.h"

// The target frame is the open frame's index plus step. For example, with the open index at 4, a
// step of +1 and 5 files, the target is 5, which is not below 5, so only the status message is
// shown.
void LumitagWidget::carryAnnotations(int step, bool all)
{
    const Vantor::ImageStream& stream = opening_.stream();
    const int target = stream.currentIndex() + step;
    // A negative current index means no frame is open.
    if (stream.currentIndex() < 0 || target < 0 || target >= stream.fileCount()) {
        showStatusMessage(step > 0 ? tr("No next frame to carry to.") : tr("No previous frame to carry to."));
        return;
    }
    // A single step becomes a range that ends at the target frame. The all flag decides whether
    // every annotation or only the selected one is carried.
    startCarrying(CarryRange { step, target, false }, all);
}

void LumitagWidget::carryRange()
{
    const Vantor::ImageStream& stream = opening_.stream();
    if (stream.currentIndex() < 0 || stream.currentImage().empty())
        return;
    bool ok = false;
    // The dialog shows frame numbers counted from 1, so the open frame is shown as its index plus
    // 1.
    const QString text = modalDialogs().text(this, tr("Carry annotations"),
        tr("Carry every annotation of frame %1 to frame (1 to %2; a smaller number carries backward), "
           "or leave it empty to carry until the track is lost:")
            .arg(stream.currentIndex() + 1)
            .arg(stream.fileCount()),
        QString(), &ok);
    if (!ok)
        return;
    QString error;
    // parseCarryRange turns the typed text into a range. When it fails it fills error, and that
    // text is reported unchanged.
    const std::optional<CarryRange> range = parseCarryRange(text, stream.currentIndex(), stream.fileCount(), &error);
    if (!range) {
        reportFailure(tr("Carry annotations"), error);
        return;
    }
    // A range typed into the dialog always carries every annotation.
    startCarrying(*range, true);
}

void LumitagWidget::startCarrying(const CarryRange& range, bool all)
{
    // One carrying at a time, and not before the frame it would start from is shown.
    if (carry_.active() || opening_.pending()) {
        showStatusMessage(tr("Still carrying: wait until the frame is shown."));
        return;
    }
    const ImageAnnotationWidget& view = *ui_->imageWidget;
    const Vantor::ImageStream& stream = opening_.stream();
    CarryWork::Request request;
    // When one annotation is wanted, it is found by matching the view's selected box. If no box
    // matches, the request stays empty and is refused below.
    const AnnotationList annotations = editor_->imageAnnotations();
    if (all) {
        request.annotations.assign(annotations.begin(), annotations.end());
    } else if (const auto selected = findByBox(annotations, view.selectedRect); selected != annotations.end()) {
        request.annotations.push_back(*selected);
    }
    if (request.annotations.empty()) {
        showStatusMessage(all ? tr("No annotations to carry.")
                              : tr("Select an annotation to carry (> and < carry every annotation)."));
        return;
    }
    // Every file of the stream is listed in stream order, so fromIndex and the range index into
    // this list.
    for (const QString& name : stream.fileNames())
        request.frames << stream.directory() + "/" + name;
    request.fromIndex = stream.currentIndex();
    request.range = range;
    request.fromImage = view.sourceImage();
    request.pixelBudget = stream.pixelBudget();
    // Outlines are made again as Q makes them: with the models loaded and "Quick Segmentation" checked.
    request.resegment = models_.segmenter().modelsLoaded() && quickSegmentationOn();
    // The job runs apart from the window. When it ends, landCarried receives its outcome.
    models_.jobs().submit(carry_.job(std::move(request), models_.encoder(), models_.decoder(),
        [this](const CarryOutcome& outcome) { landCarried(outcome); }));
    showJobState();
}

void LumitagWidget::landCarried(const CarryOutcome& outcome)
{
    ImageAnnotationWidget& view = *ui_->imageWidget;
    for (const CarriedFrame& frame : outcome.frames) {
        // Drag keys are released and any mode is left first, so the snapshot holds the list as it
        // stands. The carried result is then recorded as one step from that snapshot.
        if (frame.imagePath == session_.currentImagePath) {
            // The user went to this frame meanwhile: it lands on the live annotations.
            editor_->releaseDragKeys();
            if (view.editMode != EditMode::Default)
                editor_->leaveMode();
            const EditSnapshot before = editor_->snapshot();
            view.annotations = withCarried(editor_->imageAnnotations(), frame.annotations);
            editor_->recordStep(before);
            view.render();
        } else {
            // Frames that are not open receive their annotations through work_ and the editor
            // histories instead of the view.
            landOnClosedFrame(frame.imagePath, frame.annotations, work_, editorState_.histories);
        }
    }
    // The view moves to the last frame that was landed on, unless that frame is already open.
    if (!outcome.frames.empty() && outcome.frames.back().imagePath != session_.currentImagePath)
        changeImage(outcome.frames.back().imagePath);
    refreshUnsavedMark();
    refreshStatus();
    // A non-empty outcome message is shown as a failure after the landed frames are kept.
    if (const QString message = carryOutcomeMessage(outcome); !message.isEmpty())
        reportFailure(tr("Carry annotations"), message);
}
