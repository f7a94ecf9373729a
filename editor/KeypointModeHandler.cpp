/*
 * Carries out keypoint mode's input on the view state it shares with the other mode handlers:
 * selectedRect chooses the annotation, keypointClassName the class entry, and selectedKeypoint the
 * keypoint by its key. hover sets that selection; dragStep, deleteKey and releasePoint work on it.
 * names_ turns number keys into keypoint names and keeps the name list's checks in step with the
 * selection.
 */
#include "editor/KeypointModeHandler.h"

#include "editor/ClassList.h"
#include "editor/KeypointMode.h"
#include "view/ViewState.h"

void KeypointModeHandler::hover()
{
    const QPointF mouse = mouseRelative();
    const KeypointPick pick = pickKeypoint(view_.annotations, view_.selectedRect, view_.keypointClassName,
        static_cast<float>(mouse.x()), static_cast<float>(mouse.y()));
    // No annotation with the selected box or no such class entry: the selection stays as it was.
    if (!pick.classFound)
        return;
    // The class entry is there but no keypoint was picked: the selection is cleared.
    if (!pick.keypoint) {
        view_.selectedKeypoint.reset();
        return;
    }
    // The name list is updated only when the selection changes, not on every hover over the same
    // keypoint.
    if (view_.selectedKeypoint != pick.keypoint->key)
        names_.syncKeypointChecks(QString::fromStdString(pick.keypoint->key));
    view_.selectedKeypoint = pick.keypoint->key;
}

void KeypointModeHandler::dragStep()
{
    // New position is old position plus travel: a keypoint at (0.40, 0.50) with travel (0.02,
    // -0.01) goes to (0.42, 0.49).
    const QPointF g = cursorTravel();
    const Keypoint* selected = findSelectedKeypoint(view_);
    if (!selected)
        return;
    // Copied first, since selected points into the list that moveKeypoint changes.
    const Keypoint keypoint = *selected;
    const Keypoint moved = moveKeypoint(view_.annotations, view_.selectedRect, view_.keypointClassName, keypoint,
        keypoint.x + static_cast<float>(g.x()), keypoint.y + static_cast<float>(g.y()));
    view_.selectedKeypoint = moved.key;
}

bool KeypointModeHandler::numberKey(int digit, const BoundingBox& box, Qt::KeyboardModifiers modifiers)
{
    // With Alt held nothing is placed, yet true is returned either way, so the number key counts
    // as handled in this mode.
    if (!(modifiers & Qt::AltModifier))
        setKeypoint(digit, box);
    return true;
}

void KeypointModeHandler::setKeypoint(int digit, const BoundingBox& box)
{
    const auto annotation = findByBox(view_.annotations, box);
    if (annotation == view_.annotations.end() || annotation->classes.empty())
        return;
    // A digit with no keypoint name bound to it places nothing.
    const QString keypointName = names_.keypointName(digit);
    if (keypointName.isEmpty())
        return;
    const QPointF mouse = mouseRelative();
    placeKeypoint(view_.annotations, box, view_.keypointClassName, keypointName.toStdString(),
        static_cast<float>(mouse.x()), static_cast<float>(mouse.y()));
}

bool KeypointModeHandler::deleteKey()
{
    if (!view_.selectedKeypoint)
        return false;
    deleteKeypoint(view_.annotations, view_.selectedRect, view_.keypointClassName, *view_.selectedKeypoint);
    return true;
}

bool KeypointModeHandler::bindSelectedToKey1()
{
    // Nothing selected, or an empty key: nothing is bound, but the key still counts as handled.
    if (!view_.selectedKeypoint || view_.selectedKeypoint->empty())
        return true;
    // findRow gives a negative row when the name is not in the keypoint list; binding is then
    // skipped.
    const int row = ClassList::findRow(names_.keypointModel, QString::fromStdString(*view_.selectedKeypoint));
    if (row >= 0)
        names_.bindKeys(row);
    return true;
}

bool KeypointModeHandler::canHold() const
{
    return view_.selectedKeypoint.has_value();
}

QPointF KeypointModeHandler::releasePoint() const
{
    const Keypoint* keypoint = findSelectedKeypoint(view_);
    // With no selected keypoint the point is QPointF(), i.e. (0, 0).
    return keypoint ? QPointF(keypoint->x, keypoint->y) : QPointF();
}
