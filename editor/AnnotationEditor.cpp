/*
 * Turns mouse, wheel and key input on the image view into edits of the shown image's annotations,
 * and hands each event to the handler of the current edit mode, held one per mode in handlers_.
 * Mouse presses start a box draw or a click action, and a release ends it. Drag keys open a drag
 * cycle: startEditing takes the selected annotation out of the list into view_.heldAnnotation, the
 * handler moves it, and finishEditing puts it back when the last drag key is let go. Each user
 * action is one undo step: a snapshot is taken before the action and recorded after it, into the
 * guide history in Segmentation mode or the shown image's history otherwise. All state lives in
 * the shared view_, state_, names_ and host_ objects, so the handlers and the host see every
 * change at once.
 */
#include "editor/AnnotationEditor.h"

#include "annotation/OutlineEditing.h"
#include "annotation/Outlines.h"
#include "editor/CursorControl.h"
#include "editor/DefaultModeHandler.h"
#include "editor/GuideNames.h"
#include "editor/KeypointModeHandler.h"
#include "editor/PaintModeHandler.h"
#include "editor/PolygonModeHandler.h"
#include "editor/SegmentationModeHandler.h"
#include "editor/Selection.h"
#include "editor/TrackIds.h"
#include "editor/VertexModeHandler.h"
#include "view/ViewGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>

namespace {

// Collects the names of the annotation's class entries in the order the classes container keeps
// them; syncClassChecks uses it to check those names in the class list.
QStringList classNamesOf(const Annotation& annotation)
{
    QStringList names;
    for (const ClassEntry& entry : annotation.classes)
        names << QString::fromStdString(entry.name);
    return names;
}

} // namespace

// Fills one handler slot per edit mode, indexed by the enum value. Brush and Eraser share the
// PaintModeHandler type, and the last argument is true only for the eraser. handler() dereferences
// the slot of the current mode, so a new EditMode value needs its slot filled here.
AnnotationEditor::AnnotationEditor(ViewState& view, EditorState& state, ClassList& names, EditorHost& host)
    : view_(view)
    , state_(state)
    , names_(names)
    , host_(host)
{
    const EditorParts parts { view, state, names, host };
    handlers_[static_cast<std::size_t>(EditMode::Default)] = std::make_unique<DefaultModeHandler>(*this, parts);
    handlers_[static_cast<std::size_t>(EditMode::Keypoint)] = std::make_unique<KeypointModeHandler>(*this, parts);
    handlers_[static_cast<std::size_t>(EditMode::Segmentation)]
        = std::make_unique<SegmentationModeHandler>(*this, parts);
    handlers_[static_cast<std::size_t>(EditMode::Vertex)] = std::make_unique<VertexModeHandler>(*this, parts);
    handlers_[static_cast<std::size_t>(EditMode::Polygon)] = std::make_unique<PolygonModeHandler>(*this, parts);
    handlers_[static_cast<std::size_t>(EditMode::Brush)] = std::make_unique<PaintModeHandler>(*this, parts, false);
    handlers_[static_cast<std::size_t>(EditMode::Eraser)] = std::make_unique<PaintModeHandler>(*this, parts, true);
}

AnnotationEditor::~AnnotationEditor() = default;

// No null check: the slot for view_.editMode must have been filled by the constructor.
EditModeHandler& AnnotationEditor::handler() const
{
    return *handlers_[static_cast<std::size_t>(view_.editMode)];
}

// Maps the last mouse position, in displayed-image pixels, to coordinates relative to the
// displayed image's size.
QPointF AnnotationEditor::mouseRelative() const
{
    const DisplayedImage shown = host_.displayedImage();
    const cv::Point2f point = displayedToRelative(state_.mousePos, shown.displayedCols, shown.displayedRows);
    return { point.x, point.y };
}

// During a drag cycle the selection stays on the held annotation and is not moved. Otherwise the
// nearest box wins, with the handler deciding whether segmentation carriers are skipped, and boxes
// below the confidence floor are left out. The class checks are only synced when the selection
// really changes.
BoundingBox AnnotationEditor::selectNearest(float x, float y)
{
    if (view_.editing)
        return view_.heldAnnotation.rect;
    const BoundingBox best
        = nearestBox(view_.annotations, x, y, handler().skipsSegmentationCarriers(), view_.confidenceFloor);
    if (best != view_.selectedRect) {
        view_.selectedRect = best;
        syncClassChecks();
    }
    return best;
}

BoundingBox AnnotationEditor::selectAtMouse()
{
    const QPointF mouse = mouseRelative();
    return selectNearest(static_cast<float>(mouse.x()), static_cast<float>(mouse.y()));
}

// Checked in this order: a pointer drag held by an outline handler takes the move first, then a
// pending left press that may become a drawn box, and only then the drag-cycle step or hover. Each
// path ends with a render.
void AnnotationEditor::handleMouseMove(const QPoint& pos)
{
    if (host_.displayedImage().empty())
        return;
    state_.mousePos = pos;
    host_.focusView();
    if (handler().pointerHeld()) {
        handler().pointerDrag();
        host_.renderView();
        return;
    }
    if (state_.pressAt && !view_.editing) {
        const QPoint travel = pos - *state_.pressAt;
        // The travel is measured as the larger of the two axis distances: a move of (3, -15)
        // counts as 15. Once drawingBox is set it stays set until the release, even if the pointer
        // comes back near the press point.
        if (std::max(std::abs(travel.x()), std::abs(travel.y())) > drawThreshold)
            state_.drawingBox = true;
        if (state_.drawingBox) {
            showDrawnBox(boxFromPress(pos));
            host_.renderView();
            return;
        }
    }
    if (view_.editing)
        handler().dragStep();
    else
        handler().hover();
    host_.renderView();
}

// Runs the move handling again at the last position, so hover and drag state follow annotations or
// a view that just changed under a still mouse.
void AnnotationEditor::replayMouseMove()
{
    handleMouseMove(state_.mousePos);
}

// Common end of an action: hover is refreshed, the view is redrawn and the class checks follow the
// selection.
void AnnotationEditor::tail()
{
    replayMouseMove();
    host_.renderView();
    syncClassChecks();
}

namespace {

// Actions that never change the annotations themselves, or that record their
// own steps (image changes leave the image whose history is current).
bool recordsNoStep(ViewKeyAction action)
{
    switch (action) {
    case ViewKeyAction::None:
    case ViewKeyAction::RollKeysForward:
    case ViewKeyAction::RollKeysBack:
    case ViewKeyAction::PreviousImage:
    case ViewKeyAction::NextImage:
    case ViewKeyAction::SaveAnnotations:
    case ViewKeyAction::Undo:
    case ViewKeyAction::Redo:
    case ViewKeyAction::QuickSegment: // recorded when its result lands
    case ViewKeyAction::ZoomIn:
    case ViewKeyAction::ZoomOut:
    case ViewKeyAction::FitView:
    case ViewKeyAction::ActualSize:
    case ViewKeyAction::PanLeft:
    case ViewKeyAction::PanRight:
    case ViewKeyAction::PanUp:
    case ViewKeyAction::PanDown:
    // Carrying records its steps on the frames it lands on.
    case ViewKeyAction::CarrySelectedForward:
    case ViewKeyAction::CarrySelectedBack:
    case ViewKeyAction::CarryAllForward:
    case ViewKeyAction::CarryAllBack:
    case ViewKeyAction::CarryRange:
        return true;
    default:
        return false;
    }
}

// Records the user action of its scope as one undo step when the scope ends,
// from the snapshot taken when it began (nothing when not wanted).
class StepScope {
public:
    // The mode is noted at the start, so the destructor can tell whether the action crossed the
    // Segmentation boundary. The snapshot is only taken when a step is wanted.
    StepScope(AnnotationEditor& editor, bool wanted)
        : editor_(editor)
        , segmenting_(editor.segmenting())
    {
        if (wanted)
            before_ = editor.snapshot();
    }
    // An action that entered or left Segmentation mode (Space, Esc) records
    // nothing here: the two sides are different lists, and leaving records
    // the fold-back itself.
    ~StepScope()
    {
        // recordStep also checks recordable() again at this point, so an action that opened a drag
        // cycle records nothing here; the cycle records itself when it finishes.
        if (before_ && editor_.segmenting() == segmenting_)
            editor_.recordStep(*before_);
    }
    StepScope(const StepScope&) = delete;
    StepScope& operator=(const StepScope&) = delete;

private:
    AnnotationEditor& editor_;
    bool segmenting_;
    std::optional<EditSnapshot> before_;
};

} // namespace

// Inside a drag cycle nothing is recorded step by step; finishEditing records the whole cycle from
// state_.cycleStart.
bool AnnotationEditor::recordable() const
{
    return !view_.editing;
}

bool AnnotationEditor::segmenting() const
{
    return view_.editMode == EditMode::Segmentation;
}

// Segmentation mode keeps its own history of guide edits, apart from the per-image history, so
// undo there only walks guide edits.
UndoHistory& AnnotationEditor::history()
{
    return segmenting() ? state_.segmentationHistory : state_.histories.current();
}

// During a drag cycle the held annotation is outside the list, so the snapshot puts it back. If an
// equal annotation already sits there, so that the set insert fails, the pre-cycle copy is used
// instead, the same choice putBackHeld makes.
EditSnapshot AnnotationEditor::snapshot() const
{
    EditSnapshot shot { view_.annotations, view_.selectedRect };
    if (view_.editing && handler().holdsAnnotation() && !shot.annotations.insert(view_.heldAnnotation).second)
        shot.annotations.insert(state_.heldBefore);
    return shot;
}

void AnnotationEditor::recordStep(const EditSnapshot& before)
{
    if (recordable())
        history().record(before, snapshot());
}

void AnnotationEditor::recordLandedSegmentation(const EditSnapshot& before, const BoundingBox& box)
{
    // The pending continuation is copied and cleared before it is checked, so it serves at most
    // one landing, whether it matches or not.
    const std::optional<EditorState::ContinuedStep> continued = state_.continuedStep;
    state_.continuedStep.reset();
    // The outline of a box drawn just before: the step that drew the box
    // takes it in, unless another step came between them.
    if (continued && !segmenting() && continued->box == box && continued->imagePath == state_.histories.currentImage()
        && continued->revision == state_.histories.current().revision())
        return;
    recordStep(before);
}

// Replaces the live list and selection as a whole; the redraw and class sync follow, so the view
// never shows the old selection.
void AnnotationEditor::restore(const EditSnapshot& snapshot)
{
    view_.annotations = snapshot.annotations;
    view_.selectedRect = snapshot.selectedRect;
    // The outline follows the guides brought back (the one kept with them
    // may be older than they are when it waited for the embedding).
    if (segmenting())
        host_.updateSegmentation();
    host_.renderView();
    syncClassChecks();
}

// True while a left press waits for its release or while an outline handler holds the pointer;
// mode changes and simplifying wait for it to end.
bool AnnotationEditor::pressPending() const
{
    return state_.pressAt.has_value() || handler().pointerHeld();
}

// Drag keys are released first, so an open drag cycle finishes and records its own step before the
// undo walks back. The current state goes to the history, which returns the state to restore, or
// nothing when there is none.
void AnnotationEditor::undo()
{
    releaseDragKeys();
    if (const auto previous = history().undo(snapshot()))
        restore(*previous);
    else if (segmenting())
        host_.showStatusMessage("No guide edit to undo. Esc folds the outline back; Ctrl+Z then undoes the whole "
                                "segmentation.");
    else
        host_.showStatusMessage("Nothing to undo.");
}

// Same order as undo: any drag cycle is closed first, then the history returns the state to
// restore or nothing.
void AnnotationEditor::redo()
{
    releaseDragKeys();
    if (const auto next = history().redo(snapshot()))
        restore(*next);
    else
        host_.showStatusMessage(segmenting() ? "No guide edit to redo." : "Nothing to redo.");
}

// The point is converted to widget coordinates before zooming, because the zoom changes the image
// offset. It is then converted back with the new offset and replayed as a move. Example: pos (100,
// 50) with offset (20, 10) is widget (120, 60); with a new offset of (-30, -5) the replayed
// position is (150, 65).
void AnnotationEditor::zoomView(const QPoint& pos, double factor)
{
    const QPoint widget = pos + host_.displayedImage().imageOffset;
    host_.zoomView(widget, factor);
    if (!host_.displayedImage().empty())
        handleMouseMove(widget - host_.displayedImage().imageOffset);
}

// The mouse stays at the same widget point while the image moves under it, so the replayed move
// gives its new image position.
void AnnotationEditor::panView(const QPoint& delta)
{
    const QPoint widget = state_.mousePos + host_.displayedImage().imageOffset;
    host_.panView(delta);
    if (!host_.displayedImage().empty())
        handleMouseMove(widget - host_.displayedImage().imageOffset);
}

// As in panView, the mouse's widget point is kept and mapped back onto the refitted image.
void AnnotationEditor::fitView()
{
    const QPoint widget = state_.mousePos + host_.displayedImage().imageOffset;
    host_.fitView();
    if (!host_.displayedImage().empty())
        handleMouseMove(widget - host_.displayedImage().imageOffset);
}

// The mouse's widget point is also handed to the host as the point the actual size is taken
// around.
void AnnotationEditor::actualSizeView()
{
    const QPoint widget = state_.mousePos + host_.displayedImage().imageOffset;
    host_.actualSizeView(widget);
    if (!host_.displayedImage().empty())
        handleMouseMove(widget - host_.displayedImage().imageOffset);
}

// windowKeyRule picks the keys taken at window level; they are handled like view keys. True is
// returned even when handleKeyPress then ignores an auto-repeat.
bool AnnotationEditor::handleWindowKey(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat)
{
    const ViewKeyRule rule = windowKeyRule(key, modifiers);
    if (rule.action == ViewKeyAction::None)
        return false;
    handleKeyPress(key, modifiers, autoRepeat);
    return true;
}

// True means the action was handled here, and handleKeyPress stops without its tail. PanLeft
// passes a positive x delta and PanRight a negative one, in the direction panView takes its delta.
bool AnnotationEditor::handleSharedKey(ViewKeyAction action)
{
    switch (action) {
    case ViewKeyAction::RollKeysForward:
        names_.rollKeys(+1);
        return true;
    case ViewKeyAction::RollKeysBack:
        names_.rollKeys(-1);
        return true;
    case ViewKeyAction::PreviousImage:
        stepImage(-1);
        return true;
    case ViewKeyAction::NextImage:
        stepImage(+1);
        return true;
    case ViewKeyAction::Undo:
        undo();
        return true;
    case ViewKeyAction::Redo:
        redo();
        return true;
    case ViewKeyAction::ZoomIn:
        zoomView(state_.mousePos, zoomStep);
        return true;
    case ViewKeyAction::ZoomOut:
        zoomView(state_.mousePos, 1.0 / zoomStep);
        return true;
    case ViewKeyAction::FitView:
        fitView();
        return true;
    case ViewKeyAction::ActualSize:
        actualSizeView();
        return true;
    case ViewKeyAction::PanLeft:
        panView({ arrowPanStep, 0 });
        return true;
    case ViewKeyAction::PanRight:
        panView({ -arrowPanStep, 0 });
        return true;
    case ViewKeyAction::PanUp:
        panView({ 0, arrowPanStep });
        return true;
    case ViewKeyAction::PanDown:
        panView({ 0, -arrowPanStep });
        return true;
    case ViewKeyAction::CarrySelectedForward:
    case ViewKeyAction::CarrySelectedBack:
    case ViewKeyAction::CarryAllForward:
    case ViewKeyAction::CarryAllBack:
        // Only in Default mode and between drag cycles: in the other modes
        // the live list holds guides or a keypoint edit.
        if (view_.editMode == EditMode::Default && !view_.editing) {
            const bool forward
                = action == ViewKeyAction::CarrySelectedForward || action == ViewKeyAction::CarryAllForward;
            const bool all = action == ViewKeyAction::CarryAllForward || action == ViewKeyAction::CarryAllBack;
            host_.carryAnnotations(forward ? +1 : -1, all);
        }
        // The carry keys count as handled even when the mode blocks them, so they never reach the
        // mode switch in handleKeyPress.
        return true;
    case ViewKeyAction::CarryRange:
        if (view_.editMode == EditMode::Default && !view_.editing)
            host_.carryRange();
        return true;
    default:
        return false;
    }
}

// Auto-repeats only act when the rule allows them, which keeps held keys from repeating one-shot
// actions.
void AnnotationEditor::handleKeyPress(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat)
{
    const ViewKeyRule rule = viewKeyRule(key, modifiers);
    if (rule.action == ViewKeyAction::None || (autoRepeat && !rule.actsOnRepeat))
        return;
    // The scope is built before any handling, so its snapshot is the state before the key. It
    // records when the function leaves by any return, also the early ones.
    const StepScope step(*this, recordable() && !recordsNoStep(rule.action));
    if (handleSharedKey(rule.action))
        return;
    switch (rule.action) {
    case ViewKeyAction::DeleteSelected:
        deleteKey();
        return;
    case ViewKeyAction::QuickSegment:
        // Cleared so an outline landing from this Q is recorded as a step of its own and not
        // folded into an earlier drawn box.
        state_.continuedStep.reset();
        handler().quickSegment();
        return;
    case ViewKeyAction::EnterSegmentation:
        handler().enterSegmentation();
        break;
    case ViewKeyAction::BindSelectedToKey1:
        // When the handler declines, the function returns without the tail.
        if (!handler().bindSelectedToKey1())
            return;
        break;
    case ViewKeyAction::NumberKey:
        numberKey(digitOfKey(key), view_.selectedRect, modifiers);
        break;
    case ViewKeyAction::NewClassEntry:
        newClassEntry();
        break;
    case ViewKeyAction::SaveAnnotations:
        host_.saveAnnotations();
        break;
    case ViewKeyAction::DragWhole:
        view_.drag.dragWhole = true;
        startEditing();
        break;
    case ViewKeyAction::DragTop:
    case ViewKeyAction::DragLeft:
    case ViewKeyAction::DragBottom:
    case ViewKeyAction::DragRight:
        *dragFlagForKey(view_.drag, key) = true;
        // In modes whose edge keys do not hold, the flag alone is set and no drag cycle starts.
        if (handler().edgeKeysHold())
            startEditing();
        break;
    case ViewKeyAction::LeaveMode:
        leaveMode();
        break;
    case ViewKeyAction::VertexMode:
        enterOutlineMode(EditMode::Vertex, false);
        break;
    case ViewKeyAction::PolygonMode:
        // With Shift, polygon mode adds a contour to the selected annotation instead of drawing a
        // new outline.
        enterOutlineMode(EditMode::Polygon, modifiers & Qt::ShiftModifier);
        break;
    case ViewKeyAction::BrushMode:
        enterOutlineMode(EditMode::Brush, false);
        break;
    case ViewKeyAction::EraserMode:
        enterOutlineMode(EditMode::Eraser, false);
        break;
    case ViewKeyAction::SimplifyOutline:
        simplifyOutline();
        break;
    case ViewKeyAction::Confirm:
        handler().confirmKey();
        break;
    case ViewKeyAction::RemoveLast:
        handler().backspaceKey();
        break;
    case ViewKeyAction::GiveTrackId:
        giveTrackId();
        break;
    case ViewKeyAction::ClearTrackId:
        clearTrackId();
        break;
    default: // TailOnly
        break;
    }
    // The cases that break come here; those that return above skip the tail.
    if (rule.tail)
        tail();
}

void AnnotationEditor::deleteKey()
{
    // Delete while a drag key is held would pull the held annotation out
    // from under the edit.
    if (view_.editing || !handler().deleteKey())
        return;
    // Hover is refreshed at once, because the deleted annotation may have been the one under the
    // mouse.
    replayMouseMove();
    host_.renderView();
}

void AnnotationEditor::stepImage(int step)
{
    host_.stepImage(step);
    // Whether or not the image changed, the annotation under the last mouse
    // position becomes the selection.
    view_.selectedRect = selectAtMouse();
    replayMouseMove();
}

// Auto-repeat releases are ignored, so a held drag key does not end its cycle with the first
// repeat. The cycle finishes only when no drag key is left held.
void AnnotationEditor::handleKeyRelease(int key, bool autoRepeat)
{
    if (autoRepeat)
        return;
    if (bool* flag = dragFlagForKey(view_.drag, key)) {
        *flag = false;
        host_.renderView();
    }
    if (view_.editing && !view_.drag.anyDragKeyHeld())
        finishEditing();
}

// Closes every kind of drag before undo, redo or leaving a mode: an outline pointer drag, the drag
// key flags, and an open drag cycle with its recorded step.
void AnnotationEditor::releaseDragKeys()
{
    // A mouse drag of an outline mode ends as if the button were let go.
    if (handler().pointerHeld())
        handler().mouseRelease(Qt::LeftButton);
    view_.drag.releaseAllDragKeys();
    if (view_.editing)
        finishEditing();
}

// Nothing happens while already editing, with an empty list, when the handler cannot hold, or when
// the selected box is not in the list.
void AnnotationEditor::startEditing()
{
    if (view_.editing || view_.annotations.empty())
        return;
    if (!handler().canHold())
        return;
    const auto selected = findByBox(view_.annotations, view_.selectedRect);
    if (selected == view_.annotations.end())
        return;
    // The whole cycle, from this key to the last release, is one undo step
    // (of the guide edits in Segmentation mode).
    state_.cycleStart = snapshot();
    // The annotation as it was is kept for putBackHeld and snapshot, which fall back to it when
    // the moved copy collides.
    state_.heldBefore = *selected;
    view_.editing = true;
    // The cursor is parked at the panel centre and hidden. Its actual position after the move is
    // kept as the anchor, since it may differ from the point asked for.
    CursorControl& cursor = cursorControl();
    cursor.setPos(host_.panelCentreGlobal());
    state_.cursorAnchor = cursor.pos();
    cursor.hide();
    // Only holding handlers take the annotation out of the list; the others leave the list whole
    // during the cycle.
    if (handler().holdsAnnotation()) {
        view_.heldAnnotation = *selected;
        eraseByBox(view_.annotations, view_.selectedRect);
    }
}

void AnnotationEditor::putBackHeld()
{
    // The set insert fails when an equal annotation is already there.
    if (view_.annotations.insert(view_.heldAnnotation).second)
        return;
    // Released onto an annotation it equals (the same box and confidence),
    // the held one would vanish into it: it goes back to where it was.
    view_.annotations.insert(state_.heldBefore);
    view_.selectedRect = state_.heldBefore.rect;
    host_.showStatusMessage("The box went back to where it was: at the new place it would have been the same as "
                            "another annotation (same box and confidence).");
}

// editing is cleared first so that recordStep, which checks recordable(), records the cycle at the
// end.
void AnnotationEditor::finishEditing()
{
    view_.editing = false;
    if (handler().holdsAnnotation())
        putBackHeld();
    const DisplayedImage shown = host_.displayedImage();
    // The handler's release point, in relative coordinates, is turned into displayed pixels, then
    // widget and global coordinates, so the cursor reappears where the edit left the annotation.
    const QPointF target = handler().releasePoint();
    const cv::Point displayed = relativeToDisplayed(
        static_cast<float>(target.x()), static_cast<float>(target.y()), shown.displayedCols, shown.displayedRows);
    CursorControl& cursor = cursorControl();
    cursor.setPos(host_.viewToGlobal(QPoint(displayed.x, displayed.y) + shown.imageOffset));
    cursor.restore();
    handler().afterRelease();
    if (state_.cycleStart) {
        recordStep(*state_.cycleStart);
        state_.cycleStart.reset();
    }
}

void AnnotationEditor::insertDroppedCopy(const Annotation& copy)
{
    // The annotation set refuses an annotation equal to one already there.
    if (!view_.annotations.insert(copy).second) {
        host_.showStatusMessage("The copy was not dropped: an annotation with the same box and confidence is "
                                "already there.");
        return;
    }
    // The drop is a step of its own; the rest of the drag cycle is the next.
    if (state_.cycleStart) {
        const EditSnapshot now = snapshot();
        history().record(*state_.cycleStart, now);
        state_.cycleStart = now;
    }
}

// Handlers that take the mouse get the press directly but ignore it during a drag cycle. In all
// other modes mouseAction decides from the button, the mode, the quick-segmentation switch and the
// editing state.
void AnnotationEditor::handleMousePress(Qt::MouseButton button, const QPoint& click, Qt::KeyboardModifiers modifiers)
{
    // Without a shown image a click has no image position to work on.
    if (host_.displayedImage().empty())
        return;
    if (handler().takesMouse()) {
        if (view_.editing)
            return;
        state_.mousePos = click;
        handler().mousePress(button, click, modifiers);
        host_.renderView();
        syncClassChecks();
        return;
    }
    const MouseAction action = mouseAction(button, view_.editMode, host_.quickSegmentationChecked(), view_.editing);
    const bool creates = action == MouseAction::Create || action == MouseAction::CreateSegmented
        || action == MouseAction::ObjectGuide || action == MouseAction::BackgroundGuide;
    // A click in the margin around the image creates nothing: a box there
    // would be cut down to a sliver on the border.
    if (creates && !host_.displayedImage().contains(click))
        return;
    // A left-button create only stores the press and a snapshot; handleMouseMove and
    // handleMouseRelease carry it on, and the release records the step.
    if (button == Qt::LeftButton && (action == MouseAction::Create || action == MouseAction::CreateSegmented)) {
        // A click or the start of a drawn box: the release decides.
        state_.pressAt = click;
        state_.drawingBox = false;
        state_.pressBefore = snapshot();
        return;
    }
    // Every other action is one step, recorded when the scope ends after the tail.
    const StepScope step(*this, recordable());
    switch (action) {
    case MouseAction::None:
        return;
    case MouseAction::TailOnly:
        break;
    case MouseAction::PlaceKeypoint:
        // The keypoint of key 1 at the click, as key 1 places it.
        handler().numberKey(1, view_.selectedRect, Qt::NoModifier);
        // The key bindings then roll forward by one, as the roll key does.
        names_.rollKeys(+1);
        break;
    case MouseAction::ObjectGuide:
    case MouseAction::BackgroundGuide:
        addAnnotationAt(
            click, false, action == MouseAction::ObjectGuide ? GuideNames::Object : GuideNames::Background, 0.0f, 0.0f);
        // The segmentation follows the new guide before the guide under the mouse is selected.
        host_.updateSegmentation();
        view_.selectedRect = selectAtMouse();
        break;
    case MouseAction::DropCopy:
        insertDroppedCopy(view_.heldAnnotation);
        break;
    case MouseAction::DropSegmentedCopy:
        host_.dropSegmentedCopy();
        break;
    // Only reached with a button other than the left one, which returns above; a 0.1 by 0.1
    // relative box is placed at the click.
    case MouseAction::Create:
    case MouseAction::CreateSegmented:
        addAnnotationAt(click, action == MouseAction::CreateSegmented, names_.className(1), 0.1f, 0.1f);
        giveNewAnnotationTrackId(view_.selectedRect);
        break;
    }
    tail();
}

// Needs a pending press. Both corners are clamped to the image, 0 to 1, before the centre and size
// are taken. Example: press (0.2, 0.3) and pos (-0.1, 0.5) give left 0, right 0.2, top 0.3, bottom
// 0.5, so centre (0.1, 0.4) and size 0.2 by 0.2.
BoundingBox AnnotationEditor::boxFromPress(const QPoint& pos) const
{
    const DisplayedImage shown = host_.displayedImage();
    const cv::Point2f a = displayedToRelative(*state_.pressAt, shown.displayedCols, shown.displayedRows);
    const cv::Point2f b = displayedToRelative(pos, shown.displayedCols, shown.displayedRows);
    const float left = std::clamp(std::min(a.x, b.x), 0.0f, 1.0f);
    const float right = std::clamp(std::max(a.x, b.x), 0.0f, 1.0f);
    const float top = std::clamp(std::min(a.y, b.y), 0.0f, 1.0f);
    const float bottom = std::clamp(std::max(a.y, b.y), 0.0f, 1.0f);
    return { (left + right) * 0.5f, (top + bottom) * 0.5f, right - left, bottom - top };
}

// The preview from the last call is removed by its box first; nullopt only removes it.
void AnnotationEditor::showDrawnBox(const std::optional<BoundingBox>& box)
{
    if (state_.drawnBox)
        eraseByBox(view_.annotations, *state_.drawnBox);
    state_.drawnBox.reset();
    if (!box)
        return;
    Annotation drawn;
    drawn.rect = *box;
    const QString className = names_.className(1);
    if (!className.isEmpty())
        drawn.classes.insert(ClassEntry { className.toStdString(), 0.0f, {} });
    // drawnBox is only kept when the insert succeeded, so an equal annotation that was already
    // there is never erased as a preview later. The selection moves to the box either way.
    if (view_.annotations.insert(drawn).second)
        state_.drawnBox = *box;
    view_.selectedRect = *box;
}

// An outline handler's pointer drag ends here, with the last travel passed on first.
void AnnotationEditor::handleMouseRelease(Qt::MouseButton button, const QPoint& pos)
{
    if (handler().pointerHeld()) {
        // The last travel first, in case no move reported it.
        if (pos != state_.mousePos)
            handleMouseMove(pos);
        handler().mouseRelease(button);
        tail();
        return;
    }
    if (button != Qt::LeftButton || !state_.pressAt)
        return;
    // The press state is copied and cleared before anything else, so every return below leaves no
    // pending press behind.
    const QPoint press = *state_.pressAt;
    const bool drawing = state_.drawingBox;
    const BoundingBox box = boxFromPress(pos);
    const std::optional<EditSnapshot> before = state_.pressBefore;
    showDrawnBox(std::nullopt);
    state_.pressAt.reset();
    state_.drawingBox = false;
    state_.pressBefore.reset();
    if (view_.editing || !handler().drawsBoxes())
        return;
    // A drawn box with zero width or height, such as one dragged along a single axis or clamped
    // flat against the border, adds nothing; the step recorded at the end then covers no change.
    if (drawing) {
        if (box.width > 0.0f && box.height > 0.0f) {
            showDrawnBox(box);
            giveNewAnnotationTrackId(box);
            // The drawn box stays; with "Quick Segmentation" its outline
            // comes from the box as prompt, as Q does. Box and outline are
            // one step, also when the outline waits for the embedding: the
            // step is recorded now and the outline, when it lands, belongs
            // to it.
            state_.drawnBox.reset();
            if (host_.quickSegmentationChecked()) {
                // The revision is compared after recording to see whether the record added a step;
                // only then is the continuation kept for the outline to join.
                const quint64 revision = history().revision();
                if (before)
                    recordStep(*before);
                state_.continuedStep.reset();
                if (history().revision() != revision)
                    state_.continuedStep
                        = EditorState::ContinuedStep { state_.histories.currentImage(), box, history().revision() };
                host_.quickSegment();
                tail();
                return;
            }
        }
    } else {
        // A plain click adds a 0.1 by 0.1 box at the press point, segmented when quick
        // segmentation is on.
        addAnnotationAt(press, true, names_.className(1), 0.1f, 0.1f);
        giveNewAnnotationTrackId(view_.selectedRect);
    }
    tail();
    if (before)
        recordStep(*before);
}

// Keys pressed over the class list; a binding goes to the row under the mouse.
void AnnotationEditor::handleNameListKey(int key, Qt::KeyboardModifiers modifiers, int hoveredRow)
{
    switch (nameListKeyAction(key, modifiers)) {
    case NameListKeyAction::None:
        break;
    case NameListKeyAction::BindHoveredRow:
        names_.bindHoveredRow(hoveredRow, digitOfKey(key));
        break;
    case NameListKeyAction::NewClassEntry:
        newClassEntry();
        break;
    case NameListKeyAction::RollKeysForward:
        names_.rollKeys(+1);
        break;
    case NameListKeyAction::RollKeysBack:
        names_.rollKeys(-1);
        break;
    }
}

// The class checks only follow when the handler reports a change.
void AnnotationEditor::numberKey(int digit, const BoundingBox& box, Qt::KeyboardModifiers modifiers)
{
    if (handler().numberKey(digit, box, modifiers))
        syncClassChecks();
}

// With an empty selection nothing is erased; either way the annotation nearest the mouse becomes
// the selection.
void AnnotationEditor::deleteSelected()
{
    if (!isEmptySelection(view_.selectedRect))
        eraseByBox(view_.annotations, view_.selectedRect);
    view_.selectedRect = selectAtMouse();
}

// Width and height are relative to the image. The segmentation may replace the box, which is then
// clamped to the image.
void AnnotationEditor::addAnnotationAt(
    const QPoint& pos, bool segment, const QString& className, float width, float height)
{
    const DisplayedImage shown = host_.displayedImage();
    const cv::Point2f centre = displayedToRelative(pos, shown.displayedCols, shown.displayedRows);
    Annotation annotation;
    annotation.rect = { centre.x, centre.y, width, height };
    if (segment && host_.quickSegmentationChecked())
        host_.segmentNewAnnotation(annotation, pos);
    annotation.rect = clampedToImage(annotation.rect);
    if (!className.isEmpty())
        annotation.classes.insert(ClassEntry { className.toStdString(), 0.0f, {} });
    // If an equal annotation already exists the insert fails, and the selection below falls on
    // that existing one.
    view_.annotations.insert(annotation);
    view_.selectedRect = annotation.rect;
}

// The modify result is dropped. A negative id clears the id, and only a non-negative id is noted
// as used.
void AnnotationEditor::setTrackIdOfSelected(int id)
{
    const auto found = findByBox(view_.annotations, view_.selectedRect);
    if (found == view_.annotations.end())
        return;
    (void)view_.annotations.modify(found, [id](Annotation& annotation) { annotation.id = id; });
    if (id >= 0 && trackIds_)
        trackIds_->noteUsed(id);
}

// Only in Default mode with track ids enabled, and only for an annotation that has no id yet (id
// below zero).
void AnnotationEditor::giveNewAnnotationTrackId(const BoundingBox& box)
{
    if (!trackIds_ || !trackIds_->enabled() || view_.editMode != EditMode::Default)
        return;
    const auto found = findByBox(view_.annotations, box);
    if (found == view_.annotations.end() || found->id >= 0)
        return;
    const int id = trackIds_->nextFree(view_.annotations);
    (void)view_.annotations.modify(found, [id](Annotation& annotation) { annotation.id = id; });
    trackIds_->noteUsed(id);
}

// Unlike giveNewAnnotationTrackId this does not check enabled() and replaces any id the selected
// annotation has. False means nothing was applicable.
bool AnnotationEditor::giveTrackId()
{
    if (!trackIds_ || view_.editing || view_.editMode != EditMode::Default
        || findByBox(view_.annotations, view_.selectedRect) == view_.annotations.end())
        return false;
    setTrackIdOfSelected(trackIds_->nextFree(view_.annotations));
    host_.renderView();
    return true;
}

// Works without a track id source, since clearing only writes -1.
bool AnnotationEditor::clearTrackId()
{
    if (view_.editing || view_.editMode != EditMode::Default
        || findByBox(view_.annotations, view_.selectedRect) == view_.annotations.end())
        return false;
    setTrackIdOfSelected(-1);
    host_.renderView();
    return true;
}

// An empty name, as from a cancelled question, adds nothing.
void AnnotationEditor::newClassEntry()
{
    const QString name = host_.askNewClassName();
    if (name.isEmpty())
        return;
    names_.newClassEntry(name);
}

QStringList AnnotationEditor::liveClassNames() const
{
    // Distinct bytes first: tens of thousands of annotations share a few
    // names, and each name is turned into a QString once.
    std::set<std::string> bytes;
    for (const Annotation& annotation : view_.annotations) {
        for (const ClassEntry& entry : annotation.classes)
            bytes.insert(entry.name);
    }
    std::set<QString> names;
    for (const std::string& name : bytes)
        names.insert(QString::fromStdString(name));
    return QStringList(names.begin(), names.end());
}

// The handler decides what the image's annotations are, since in some modes the live list holds
// guides or a keypoint edit.
AnnotationList AnnotationEditor::imageAnnotations() const
{
    return handler().imageAnnotations();
}

void AnnotationEditor::cleanClassList()
{
    names_.cleanClassList(liveClassNames());
}

// Without a focused annotation the empty list is passed, which syncs the checks to no names.
void AnnotationEditor::syncClassChecks()
{
    QStringList names;
    if (const Annotation* focused = focusedAnnotation(view_))
        names = classNamesOf(*focused);
    names_.syncClassChecks(names);
}

void AnnotationEditor::leaveMode()
{
    if (view_.editMode == EditMode::Default)
        return;
    // A drag key still held in Keypoint or Segmentation mode would otherwise
    // finish its edit in Default mode and put a stale or guide annotation into
    // the image's annotations.
    releaseDragKeys();
    // leave() runs while editMode is still the old mode, so the old handler does its own leaving
    // before the switch to Default.
    const std::optional<EditSnapshot> beforeMode = handler().leave();
    view_.editMode = EditMode::Default;
    // Leaving Segmentation mode is one step: the image's annotations before
    // and after the whole segmentation.
    if (beforeMode)
        recordStep(*beforeMode);
    view_.keypointClassName.clear();
    view_.selectedKeypoint.reset();
    names_.showClasses();
}

namespace {

// How the outline modes are used, said when one begins.
QString outlineModeHint(EditMode mode)
{
    switch (mode) {
    case EditMode::Vertex:
        return "drag a vertex, Shift+click on an edge inserts one, Del or a right click deletes one, a drag inside "
               "moves the outline; Esc leaves";
    case EditMode::Polygon:
        return "click the vertices, Enter or a click on the first vertex closes, Backspace removes the last; Esc "
               "leaves";
    case EditMode::Brush:
    case EditMode::Eraser:
        return "drag over the annotation's region; Alt+wheel changes the size; Esc leaves";
    default:
        return {};
    }
}

} // namespace

// Pressing the key of the current outline mode leaves it. Another outline mode is left through
// Default first. Keypoint and Segmentation modes ignore these keys.
void AnnotationEditor::enterOutlineMode(EditMode mode, bool addContour)
{
    if (view_.editing || pressPending())
        return;
    if (view_.editMode != EditMode::Default && !isOutlineMode(view_.editMode))
        return;
    const bool again = view_.editMode == mode;
    if (isOutlineMode(view_.editMode))
        leaveMode();
    if (again)
        return;
    // The checks come after any leaving, so a failed check leaves the editor in Default mode.
    const Annotation* selected = focusedAnnotation(view_);
    switch (mode) {
    case EditMode::Vertex:
        if (!selected || selected->contours.empty()) {
            host_.showStatusMessage("Vertex editing needs a selected annotation with an outline (P draws one, B "
                                    "paints one, Q segments one).");
            return;
        }
        break;
    case EditMode::Polygon:
        if (addContour && !selected) {
            host_.showStatusMessage("Shift+P adds a contour to the selected annotation: select one first.");
            return;
        }
        break;
    case EditMode::Brush:
    case EditMode::Eraser:
        if (!selected) {
            host_.showStatusMessage("The brush and the eraser work on the selected annotation: select one first.");
            return;
        }
        break;
    default:
        return;
    }
    // The mode is set before enter() so that handler() reaches the new mode's handler.
    view_.editMode = mode;
    handler().enter(addContour);
    host_.showStatusMessage(modeText() + ": " + outlineModeHint(mode));
}

// Repeated presses on the same box double the tolerance: t, 2t, 4t and so on. The fitted box is
// stored after a change, so the chain goes on even though the box moved.
void AnnotationEditor::simplifyOutline()
{
    if (view_.editing || pressPending())
        return;
    if (view_.editMode != EditMode::Default && view_.editMode != EditMode::Vertex)
        return;
    const auto selected = findByBox(view_.annotations, view_.selectedRect);
    if (selected == view_.annotations.end() || selected->contours.empty()) {
        host_.showStatusMessage("O simplifies the selected annotation's outline: select one with an outline.");
        return;
    }
    const cv::Size image = host_.imageSize();
    // An empty image size stops here without a message.
    if (image.empty())
        return;
    double tolerance = firstSimplifyTolerance;
    if (state_.lastSimplify && state_.lastSimplify->box == selected->rect)
        tolerance = state_.lastSimplify->tolerance * 2.0;
    const std::size_t before = outlinePointCount(selected->contours);
    std::vector<Contour> simplified = simplifiedOutline(selected->contours, tolerance, image.width, image.height);
    const std::size_t after = outlinePointCount(simplified);
    if (simplified.empty()) {
        host_.showStatusMessage(
            QString("A tolerance of %1 px would leave no outline; the outline stays.").arg(tolerance));
        return;
    }
    // An outline already simple at this tolerance is noted as well, so the next press doubles the
    // tolerance.
    if (simplified == selected->contours) {
        state_.lastSimplify = EditorState::SimplifyStep { selected->rect, tolerance };
        host_.showStatusMessage(QString("The outline is simple already at a tolerance of %1 px (O again: %2 px).")
                                    .arg(tolerance)
                                    .arg(tolerance * 2.0));
        return;
    }
    const BoundingBox fitted = contoursBoundingBox(simplified);
    // The mask is cleared along with the old outline and the box is refitted. modify fails when
    // the new box equals another annotation's.
    const auto [position, changed] = view_.annotations.modify(selected, [&](Annotation& annotation) {
        annotation.contours = std::move(simplified);
        annotation.mask = cv::Mat();
        annotation.rect = fitted;
    });
    if (!changed) {
        host_.showStatusMessage("The outline was not simplified: its new box would equal another annotation's.");
        return;
    }
    view_.selectedRect = position->rect;
    // The outline is marked as hand-made for the current image; mayReplaceOutline asks before such
    // an outline is replaced.
    state_.handOutlines.mark(state_.histories.currentImage(), position->contours);
    state_.lastSimplify = EditorState::SimplifyStep { position->rect, tolerance };
    host_.showStatusMessage(QString("Outline simplified with a tolerance of %1 px: %2 points to %3 (O again: %4 px; "
                                    "Ctrl+Z undoes).")
                                .arg(tolerance)
                                .arg(before)
                                .arg(after)
                                .arg(tolerance * 2.0));
}

// False leaves the wheel unhandled when the handler does not use it.
bool AnnotationEditor::modifiedWheel(double steps)
{
    if (!handler().modifiedWheel(steps))
        return false;
    host_.showStatusMessage(modeText());
    host_.renderView();
    return true;
}

// True without asking when nothing is focused or its outline is not marked as hand-made on the
// current image; otherwise the host asks the user.
bool AnnotationEditor::mayReplaceOutline()
{
    const Annotation* selected = focusedAnnotation(view_);
    if (!selected || !state_.handOutlines.contains(state_.histories.currentImage(), selected->contours))
        return true;
    return host_.confirmReplaceHandOutline();
}

QString AnnotationEditor::modeText() const
{
    switch (view_.editMode) {
    case EditMode::Default:
        return {};
    case EditMode::Keypoint:
        return "Keypoints (" + QString::fromStdString(view_.keypointClassName) + ")";
    case EditMode::Segmentation:
        return "Segmentation";
    case EditMode::Vertex:
        return "Vertex editing";
    case EditMode::Polygon:
        // The cast holds because the constructor puts a PolygonModeHandler in the Polygon slot.
        return static_cast<const PolygonModeHandler&>(handler()).addsContour() ? "Adding a contour" : "Polygon drawing";
    case EditMode::Brush:
    case EditMode::Eraser:
        return QString(view_.editMode == EditMode::Brush ? "Brush %1 px" : "Eraser %1 px")
            .arg(static_cast<double>(state_.brushRadius));
    }
    return {};
}
