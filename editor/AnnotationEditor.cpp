#include "editor/AnnotationEditor.h"

#include "annotation/ViewGeometry.h"
#include "editor/CursorControl.h"
#include "editor/GuideNames.h"
#include "editor/KeyMap.h"
#include "editor/KeypointMode.h"
#include "editor/SegmentationFold.h"
#include "editor/Selection.h"

#include <set>

namespace {

QStringList classNamesOf(const Annotation& annotation)
{
    QStringList names;
    for (const ClassEntry& entry : annotation.classes)
        names << QString::fromStdString(entry.name);
    return names;
}

} // namespace

AnnotationEditor::AnnotationEditor(ViewState& view, EditorState& state, ClassList& names, EditorHost& host)
    : view_(view)
    , state_(state)
    , names_(names)
    , host_(host)
{
}

QPointF AnnotationEditor::mouseRelative() const
{
    const DisplayedImage shown = host_.displayedImage();
    const cv::Point2f point = displayedToRelative(state_.mousePos, shown.displayedCols, shown.displayedRows);
    return { point.x, point.y };
}

BoundingBox AnnotationEditor::selectNearest(float x, float y)
{
    if (view_.editing)
        return view_.heldAnnotation.rect;
    const BoundingBox best = nearestBox(view_.annotations, x, y, view_.editMode == EditMode::Segmentation);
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

void AnnotationEditor::handleMouseMove(const QPoint& pos)
{
    if (host_.displayedImage().empty())
        return;
    state_.mousePos = pos;
    host_.focusView();
    if (view_.editing) {
        if (view_.editMode == EditMode::Keypoint)
            moveSelectedKeypoint();
        else
            editingStep();
    } else if (view_.editMode == EditMode::Keypoint) {
        selectKeypointAtMouse();
    } else {
        view_.selectedRect = selectAtMouse();
    }
    host_.renderView();
}

QPoint AnnotationEditor::readCursorTravel()
{
    CursorControl& cursor = cursorControl();
    const QPoint now = cursor.pos();
    cursor.setPos(state_.cursorAnchor);
    return now - state_.cursorAnchor;
}

void AnnotationEditor::editingStep()
{
    const DisplayedImage shown = host_.displayedImage();
    const QPointF g
        = travelToRelative(readCursorTravel(), state_.mouseSpeedFactor, shown.displayedCols, shown.displayedRows);
    editHeldAnnotation(view_.heldAnnotation, view_.selectedRect, view_.dragFlags(), static_cast<float>(g.x()),
        static_cast<float>(g.y()));
}

void AnnotationEditor::moveSelectedKeypoint()
{
    const DisplayedImage shown = host_.displayedImage();
    const QPointF g
        = travelToRelative(readCursorTravel(), state_.mouseSpeedFactor, shown.displayedCols, shown.displayedRows);
    const Keypoint* selected = findSelectedKeypoint(view_);
    if (!selected)
        return;
    const Keypoint keypoint = *selected;
    const Keypoint moved = ::moveKeypoint(view_.annotations, view_.selectedRect, view_.keypointClassName, keypoint,
        keypoint.x + static_cast<float>(g.x()), keypoint.y + static_cast<float>(g.y()));
    view_.selectedKeypoint = moved.key;
}

void AnnotationEditor::selectKeypointAtMouse()
{
    const QPointF mouse = mouseRelative();
    const KeypointPick pick = pickKeypoint(view_.annotations, view_.selectedRect, view_.keypointClassName,
        static_cast<float>(mouse.x()), static_cast<float>(mouse.y()));
    if (!pick.classFound)
        return;
    if (!pick.keypoint) {
        view_.selectedKeypoint.reset();
        return;
    }
    if (view_.selectedKeypoint != pick.keypoint->key)
        names_.syncKeypointChecks(QString::fromStdString(pick.keypoint->key));
    view_.selectedKeypoint = pick.keypoint->key;
}

void AnnotationEditor::replayMouseMove()
{
    handleMouseMove(state_.mousePos);
}

void AnnotationEditor::tail()
{
    replayMouseMove();
    host_.renderView();
    syncClassChecks();
}

void AnnotationEditor::handleKeyPress(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat)
{
    const ViewKeyRule rule = viewKeyRule(key, modifiers);
    if (rule.action == ViewKeyAction::None || (autoRepeat && !rule.actsOnRepeat))
        return;
    const EditMode mode = view_.editMode;
    switch (rule.action) {
    case ViewKeyAction::None:
        return;
    case ViewKeyAction::RollKeysForward:
        names_.rollKeys(+1);
        return;
    case ViewKeyAction::RollKeysBack:
        names_.rollKeys(-1);
        return;
    case ViewKeyAction::DeleteSelected:
        if (view_.editing)
            return;
        if (mode == EditMode::Keypoint) {
            if (!view_.selectedKeypoint)
                return;
            deleteSelectedKeypoint();
        } else {
            deleteSelected();
            view_.selectedRect = selectAtMouse();
            if (mode == EditMode::Segmentation)
                host_.updateSegmentation();
        }
        replayMouseMove();
        host_.renderView();
        return;
    case ViewKeyAction::QuickSegment:
        if (mode == EditMode::Default)
            host_.quickSegment();
        return;
    case ViewKeyAction::PreviousImage:
        stepImage(-1);
        return;
    case ViewKeyAction::NextImage:
        stepImage(+1);
        return;
    case ViewKeyAction::EnterSegmentation:
        if (mode == EditMode::Default)
            host_.enterSegmentationMode();
        break;
    case ViewKeyAction::BindSelectedToKey1:
        if (mode == EditMode::Default && !bindSelectedToKey1Default())
            return;
        if (mode == EditMode::Keypoint)
            bindSelectedToKey1();
        break;
    case ViewKeyAction::NumberKey:
        numberKey(digitOfKey(key), view_.selectedRect, modifiers & Qt::AltModifier);
        break;
    case ViewKeyAction::NewClassEntry:
        newClassEntry();
        break;
    case ViewKeyAction::TailOnly:
        break;
    case ViewKeyAction::SaveAnnotations:
        host_.saveAnnotations();
        break;
    case ViewKeyAction::DragWhole:
        view_.dragWhole = true;
        startEditing();
        break;
    case ViewKeyAction::DragTop:
    case ViewKeyAction::DragLeft:
    case ViewKeyAction::DragBottom:
    case ViewKeyAction::DragRight:
        *dragFlagForKey(view_, key) = true;
        if (mode != EditMode::Keypoint)
            startEditing();
        break;
    case ViewKeyAction::LeaveMode:
        leaveMode();
        break;
    }
    if (rule.tail)
        tail();
}

void AnnotationEditor::stepImage(int step)
{
    host_.stepImage(step);
    // Whether or not the image changed, the annotation under the last mouse
    // position becomes the selection.
    view_.selectedRect = selectAtMouse();
    replayMouseMove();
}

bool AnnotationEditor::bindSelectedToKey1Default()
{
    const Annotation* selected = focusedAnnotation(view_);
    if (!selected)
        return true;
    if (selected->classes.empty())
        return false;
    const int row = ClassList::findRow(names_.classModel, QString::fromStdString(selected->classes.front().name));
    if (row >= 0)
        names_.bindKeys(row);
    return true;
}

void AnnotationEditor::bindSelectedToKey1()
{
    if (!view_.selectedKeypoint || view_.selectedKeypoint->empty())
        return;
    const int row = ClassList::findRow(names_.keypointModel, QString::fromStdString(*view_.selectedKeypoint));
    if (row >= 0)
        names_.bindKeys(row);
}

void AnnotationEditor::handleKeyRelease(int key, bool autoRepeat)
{
    if (autoRepeat)
        return;
    if (bool* flag = dragFlagForKey(view_, key)) {
        *flag = false;
        host_.renderView();
    }
    if (view_.editing && !view_.anyDragKeyHeld())
        finishEditing();
}

void AnnotationEditor::releaseDragKeys()
{
    view_.releaseAllDragKeys();
    if (view_.editing)
        finishEditing();
}

void AnnotationEditor::startEditing()
{
    if (view_.editing || view_.annotations.empty())
        return;
    if (view_.editMode == EditMode::Keypoint && !view_.selectedKeypoint)
        return;
    const auto selected = findByBox(view_.annotations, view_.selectedRect);
    if (selected == view_.annotations.end())
        return;
    view_.editing = true;
    CursorControl& cursor = cursorControl();
    cursor.setPos(host_.panelCentreGlobal());
    state_.cursorAnchor = cursor.pos();
    cursor.hide();
    if (view_.editMode != EditMode::Keypoint) {
        view_.heldAnnotation = *selected;
        eraseByBox(view_.annotations, view_.selectedRect);
    }
}

void AnnotationEditor::finishEditing()
{
    view_.editing = false;
    const DisplayedImage shown = host_.displayedImage();
    QPointF target(view_.selectedRect.x_c, view_.selectedRect.y_c);
    if (view_.editMode == EditMode::Keypoint) {
        const Keypoint* keypoint = findSelectedKeypoint(view_);
        target = keypoint ? QPointF(keypoint->x, keypoint->y) : QPointF();
    }
    const cv::Point displayed = relativeToDisplayed(
        static_cast<float>(target.x()), static_cast<float>(target.y()), shown.displayedCols, shown.displayedRows);
    CursorControl& cursor = cursorControl();
    cursor.setPos(host_.viewToGlobal(QPoint(displayed.x, displayed.y) + shown.imageOffset));
    cursor.restore();
    if (view_.editMode == EditMode::Keypoint)
        return;
    view_.annotations.insert(view_.heldAnnotation);
    if (view_.editMode == EditMode::Segmentation)
        host_.updateSegmentation();
}

void AnnotationEditor::handleMousePress(Qt::MouseButton button, const QPoint& click)
{
    const MouseAction action = mouseAction(button, view_.editMode, host_.quickSegmentationChecked(), view_.editing);
    switch (action) {
    case MouseAction::None:
        return;
    case MouseAction::TailOnly:
        break;
    case MouseAction::PlaceKeypoint:
        setKeypoint(1, view_.selectedRect);
        names_.rollKeys(+1);
        break;
    case MouseAction::ObjectGuide:
    case MouseAction::BackgroundGuide:
        addAnnotationAt(
            click, false, action == MouseAction::ObjectGuide ? GuideNames::Object : GuideNames::Background, 0.0f, 0.0f);
        host_.updateSegmentation();
        view_.selectedRect = selectAtMouse();
        break;
    case MouseAction::DropCopy:
        view_.annotations.insert(view_.heldAnnotation);
        break;
    case MouseAction::DropSegmentedCopy:
        host_.dropSegmentedCopy();
        break;
    case MouseAction::Create:
    case MouseAction::CreateSegmented:
        addAnnotationAt(click, action == MouseAction::CreateSegmented, names_.className(1), 0.1f, 0.1f);
        break;
    }
    tail();
}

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

void AnnotationEditor::numberKey(int digit, const BoundingBox& box, bool alt)
{
    switch (view_.editMode) {
    case EditMode::Default:
        if (alt)
            unsetClass(digit, box);
        else
            setClass(digit, box);
        break;
    case EditMode::Keypoint:
        if (!alt)
            setKeypoint(digit, box);
        break;
    case EditMode::Segmentation:
        if (digit == 1 || digit == 2)
            addAnnotationAt(
                state_.mousePos, false, digit == 1 ? GuideNames::Object : GuideNames::Background, 0.0f, 0.0f);
        else if (digit == 3)
            deleteSelected();
        else
            return;
        host_.updateSegmentation();
        view_.selectedRect = selectAtMouse();
        replayMouseMove();
        break;
    }
    syncClassChecks();
}

void AnnotationEditor::setClass(int digit, const BoundingBox& box)
{
    const QString name = names_.className(digit);
    if (name.isEmpty())
        return;
    const auto annotation = findByBox(view_.annotations, box);
    if (annotation == view_.annotations.end())
        return;
    const std::string className = name.toStdString();
    if (annotation->classes.contains(className)) {
        enterKeypointMode(digit, box);
        return;
    }
    view_.annotations.modify(annotation, [&](Annotation& changed) {
        changed.classes.insert(ClassEntry { className, 1.0f, {} });
    });
}

void AnnotationEditor::unsetClass(int digit, const BoundingBox& box)
{
    const QString name = names_.className(digit);
    if (name.isEmpty())
        return;
    const auto annotation = findByBox(view_.annotations, box);
    if (annotation == view_.annotations.end())
        return;
    const std::string className = name.toStdString();
    const auto entry = annotation->classes.find(className);
    if (entry == annotation->classes.end())
        return;
    if (!entry->keypoints.empty() && !host_.confirmRemoveClass(name))
        return;
    // The question may have run an event loop; look the annotation up again.
    const auto current = findByBox(view_.annotations, box);
    if (current == view_.annotations.end())
        return;
    view_.annotations.modify(current, [&](Annotation& changed) { changed.classes.remove(className); });
}

void AnnotationEditor::enterKeypointMode(int digit, const BoundingBox& box)
{
    const QString name = names_.className(digit);
    if (name.isEmpty())
        return;
    const auto annotation = findByBox(view_.annotations, box);
    if (annotation == view_.annotations.end() || !annotation->classes.contains(name.toStdString()))
        return;
    view_.editMode = EditMode::Keypoint;
    view_.keypointClassName = name.toStdString();
    names_.showKeypoints(name, host_.keypointNames(name));
}

void AnnotationEditor::setKeypoint(int digit, const BoundingBox& box)
{
    const auto annotation = findByBox(view_.annotations, box);
    if (annotation == view_.annotations.end() || annotation->classes.empty())
        return;
    const QString keypointName = names_.keypointName(digit);
    if (keypointName.isEmpty())
        return;
    const QPointF mouse = mouseRelative();
    placeKeypoint(view_.annotations, box, view_.keypointClassName, keypointName.toStdString(),
        static_cast<float>(mouse.x()), static_cast<float>(mouse.y()));
}

void AnnotationEditor::deleteSelectedKeypoint()
{
    ::deleteKeypoint(view_.annotations, view_.selectedRect, view_.keypointClassName, *view_.selectedKeypoint);
}

void AnnotationEditor::deleteSelected()
{
    if (!isEmptySelection(view_.selectedRect))
        eraseByBox(view_.annotations, view_.selectedRect);
    view_.selectedRect = selectAtMouse();
}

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
    view_.annotations.insert(annotation);
    view_.selectedRect = annotation.rect;
}

void AnnotationEditor::newClassEntry()
{
    const QString name = host_.askNewClassName();
    if (name.isEmpty())
        return;
    names_.newClassEntry(name);
}

QStringList AnnotationEditor::liveClassNames() const
{
    std::set<QString> names;
    for (const Annotation& annotation : view_.annotations) {
        for (const ClassEntry& entry : annotation.classes)
            names.insert(QString::fromStdString(entry.name));
    }
    return QStringList(names.begin(), names.end());
}

AnnotationList AnnotationEditor::imageAnnotations() const
{
    if (view_.editMode == EditMode::Segmentation)
        return foldSegmentation(state_.segmentationBackup, state_.segmentedRect, view_.annotations);
    AnnotationList annotations = view_.annotations;
    if (view_.editing && view_.editMode == EditMode::Default)
        annotations.insert(view_.heldAnnotation);
    return annotations;
}

void AnnotationEditor::cleanClassList()
{
    names_.fillClassList(liveClassNames());
}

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
    if (view_.editMode == EditMode::Segmentation) {
        view_.annotations = foldSegmentation(state_.segmentationBackup, state_.segmentedRect, view_.annotations);
        state_.segmentationBackup.clear();
    }
    view_.editMode = EditMode::Default;
    view_.keypointClassName.clear();
    view_.selectedKeypoint.reset();
    names_.showClasses();
}
