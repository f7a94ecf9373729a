/*
 * Handles Default mode's number keys: classTarget turns a digit into the class name bound in the
 * name list and the annotation with a given box, and setClass, unsetClass and replaceClasses
 * change that annotation's class set through view_.annotations.modify. A class that has keypoints
 * is removed only after the host's confirmation, and after any question the annotation is found
 * again by its box. Quick segmentation and Segmentation mode first ask whether the outline may be
 * replaced.
 */
#include "editor/DefaultModeHandler.h"

#include "editor/AnnotationEditor.h"
#include "editor/ClassList.h"
#include "editor/EditorHost.h"
#include "view/ViewState.h"

#include <QStringList>

#include <utility>

std::optional<DefaultModeHandler::ClassTarget> DefaultModeHandler::classTarget(int digit, const BoundingBox& box) const
{
    const QString name = names_.className(digit);
    if (name.isEmpty())
        return std::nullopt;
    const auto annotation = findByBox(view_.annotations, box);
    if (annotation == view_.annotations.end())
        return std::nullopt;
    // The name is kept both as QString and as std::string because the class set is keyed by
    // std::string.
    return ClassTarget { name, name.toStdString(), annotation };
}

bool DefaultModeHandler::numberKey(int digit, const BoundingBox& box, Qt::KeyboardModifiers modifiers)
{
    // Alt is tested before Ctrl, so Alt+Ctrl removes the class.
    if (modifiers & Qt::AltModifier)
        unsetClass(digit, box);
    else if (modifiers & Qt::ControlModifier)
        replaceClasses(digit, box);
    else
        setClass(digit, box);
    // Returning true refreshes the check marks even when nothing changed.
    return true;
}

void DefaultModeHandler::setClass(int digit, const BoundingBox& box)
{
    const std::optional<ClassTarget> target = classTarget(digit, box);
    if (!target)
        return;
    // The key of a class the annotation already has enters Keypoint mode instead of adding the
    // class again.
    if (target->annotation->classes.contains(target->className)) {
        enterKeypointMode(*target);
        return;
    }
    view_.annotations.modify(target->annotation, [&](Annotation& changed) {
        changed.classes.insert(ClassEntry { target->className, 1.0f, {} });
    });
}

void DefaultModeHandler::unsetClass(int digit, const BoundingBox& box)
{
    const std::optional<ClassTarget> target = classTarget(digit, box);
    if (!target)
        return;
    const auto entry = target->annotation->classes.find(target->className);
    if (entry == target->annotation->classes.end())
        return;
    // Only a class carrying keypoints needs the user's yes.
    if (!entry->keypoints.empty() && !host_.confirmRemoveClass(target->name))
        return;
    // The question may have run an event loop; look the annotation up again.
    const auto current = findByBox(view_.annotations, box);
    if (current == view_.annotations.end())
        return;
    view_.annotations.modify(current, [&](Annotation& changed) { changed.classes.remove(target->className); });
}

void DefaultModeHandler::replaceClasses(int digit, const BoundingBox& box)
{
    const std::optional<ClassTarget> target = classTarget(digit, box);
    if (!target)
        return;
    // Classes with keypoints go only with the user's yes, as Alt removes them.
    QStringList withKeypoints;
    for (const ClassEntry& entry : target->annotation->classes) {
        if (entry.name != target->className && !entry.keypoints.empty())
            withKeypoints << QString::fromStdString(entry.name);
    }
    for (const QString& name : withKeypoints) {
        if (!host_.confirmRemoveClass(name))
            return;
    }
    // A question may have run an event loop; look the annotation up again.
    const auto current = withKeypoints.empty() ? target->annotation : findByBox(view_.annotations, box);
    if (current == view_.annotations.end())
        return;
    view_.annotations.modify(current, [&](Annotation& changed) {
        // The class that stays keeps its entry (confidence, keypoints).
        const auto kept = changed.classes.find(target->className);
        ClassEntry entry = kept != changed.classes.end() ? *kept : ClassEntry { target->className, 1.0f, {} };
        changed.classes = ClassSet();
        changed.classes.insert(std::move(entry));
    });
}

void DefaultModeHandler::enterKeypointMode(const ClassTarget& target)
{
    // editMode must be Keypoint before showKeypoints, because the key binding run while its rows
    // are added goes to the model of the current mode.
    view_.editMode = EditMode::Keypoint;
    view_.keypointClassName = target.className;
    names_.showKeypoints(target.name, host_.keypointNames(target.name));
}

void DefaultModeHandler::quickSegment()
{
    // An outline made or changed by hand is replaced only with the user's yes.
    if (host_.quickSegmentationChecked() && !editor_.mayReplaceOutline())
        return;
    host_.quickSegment();
}

void DefaultModeHandler::enterSegmentation()
{
    if (!editor_.mayReplaceOutline())
        return;
    host_.enterSegmentationMode();
}

// With nothing selected the key press goes on (true). A selection with no class ends it (false).
// Otherwise key 1 is bound to the row of the first entry in the class set, if that class is
// listed.
bool DefaultModeHandler::bindSelectedToKey1()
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
