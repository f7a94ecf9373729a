/*
 * Edits the keypoints of one class entry of an annotation picked by its box, always through the
 * list's modify calls rather than by writing to elements directly. Placing, deleting and picking
 * find the first annotation with the box through findByBox; moving walks every index instead and
 * edits each annotation with that box. A keypoint is replaced by removing its key and inserting it
 * again, so placing an existing name moves it.
 */
#include "editor/KeypointMode.h"

#include "editor/Selection.h"

namespace {

// Replaces the keypoint named keypoint.key of the class entry className in the
// annotation at pos; returns whether the annotation had that class entry.
bool replaceKeypoint(AnnotationList& annotations, AnnotationList::const_iterator pos, const std::string& className,
    const Keypoint& keypoint)
{
    // No such class entry: false, and no modify call is made, so the list is left untouched.
    const auto entry = pos->classes.find(className);
    if (entry == pos->classes.end())
        return false;
    // The class entry is looked up again on the annotation handed to the lambda, the one being
    // changed, rather than reusing entry, which was found through pos.
    annotations.modify(pos, [&](Annotation& annotation) {
        annotation.classes.modify(annotation.classes.find(className), [&](ClassEntry& classEntry) {
            // Removing the key first leaves the inserted keypoint alone under that name, whether
            // or not one was there before.
            classEntry.keypoints.remove(keypoint.key);
            classEntry.keypoints.insert(keypoint);
        });
    });
    return true;
}

} // namespace

bool placeKeypoint(AnnotationList& annotations, const BoundingBox& box, const std::string& className,
    const std::string& keypointName, float x, float y)
{
    const auto pos = findByBox(annotations, box);
    // An annotation without any class entry gets nothing placed.
    if (pos == annotations.end() || pos->classes.empty())
        return false;
    // Confidence is set to placedKeypointConfidence (1.0), replacing whatever confidence the
    // keypoint had before.
    return replaceKeypoint(annotations, pos, className, Keypoint { keypointName, placedKeypointConfidence, x, y });
}

Keypoint moveKeypoint(AnnotationList& annotations, const BoundingBox& box, const std::string& className,
    const Keypoint& keypoint, float x, float y)
{
    // The copy keeps key and confidence; only the position changes.
    Keypoint moved = keypoint;
    moved.x = x;
    moved.y = y;
    // Keypoints are not part of the list order, so indexes stay valid. (Not
    // iterators: the first change of a list shared with a copy gives it a
    // vector of its own.)
    for (size_t i = 0; i < annotations.size(); ++i) {
        // Boxes are compared with ==, exactly; annotations lacking the class entry are skipped, as
        // replaceKeypoint's false result is ignored.
        if (annotations[i].rect == box)
            replaceKeypoint(annotations, annotations.begin() + static_cast<std::ptrdiff_t>(i), className, moved);
    }
    // The moved keypoint is returned even when no annotation had this box.
    return moved;
}

void deleteKeypoint(
    AnnotationList& annotations, const BoundingBox& box, const std::string& className, const std::string& keypointName)
{
    const auto pos = findByBox(annotations, box);
    // No annotation with this box or no such class entry: nothing happens.
    if (pos == annotations.end())
        return;
    const auto entry = pos->classes.find(className);
    if (entry == pos->classes.end())
        return;
    annotations.modify(pos, [&](Annotation& annotation) {
        annotation.classes.modify(annotation.classes.find(className),
            [&](ClassEntry& classEntry) { classEntry.keypoints.remove(keypointName); });
    });
}

KeypointPick pickKeypoint(
    const AnnotationList& annotations, const BoundingBox& box, const std::string& className, float x, float y)
{
    KeypointPick pick;
    const auto pos = findByBox(annotations, box);
    if (pos == annotations.end())
        return pick;
    const auto entry = pos->classes.find(className);
    if (entry == pos->classes.end())
        return pick;
    // classFound is true from here on even if no keypoint is near; pick.keypoint then alone tells
    // whether one was found.
    pick.classFound = true;
    pick.keypoint = nearestKeypoint(entry->keypoints, x, y);
    return pick;
}

QStringList keypointNamesOf(const std::vector<ClassDefinition>& definitions, const std::string& className)
{
    QStringList names;
    for (const ClassDefinition& definition : definitions) {
        if (definition.Name != className)
            continue;
        // Cleared at each matching definition, so the last match wins; with no match the list
        // comes back empty.
        names.clear();
        for (const std::string& name : definition.Keypoints.Names)
            names << QString::fromStdString(name);
    }
    return names;
}
