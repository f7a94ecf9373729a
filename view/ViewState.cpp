/*
 * Lookups on a ViewState that turn its stored keys (selected box, keypoint key, class name) into
 * pointers into its containers. Each returns nullptr when a key matches nothing.
 */
#include "view/ViewState.h"

#include <algorithm>

const Annotation* focusedAnnotation(
    bool editing, const Annotation& heldAnnotation, const AnnotationList& annotations, const BoundingBox& selectedRect)
{
    // While editing, the held annotation is returned whatever selectedRect holds.
    if (editing)
        return &heldAnnotation;
    const auto selected = findByBox(annotations, selectedRect);
    return selected == annotations.end() ? nullptr : &*selected;
}

const Annotation* focusedAnnotation(const ViewState& state)
{
    return focusedAnnotation(state.editing, state.heldAnnotation, state.annotations, state.selectedRect);
}

const Keypoint* findSelectedKeypoint(const ViewState& state)
{
    // Unlike focusedAnnotation this searches only the live list, never heldAnnotation.
    if (!state.selectedKeypoint)
        return nullptr;
    const auto annotation = findByBox(state.annotations, state.selectedRect);
    // Any of the three lookups can miss; each miss ends in nullptr rather than a pointer to
    // something else.
    if (annotation == state.annotations.end())
        return nullptr;
    const auto entry = annotation->classes.find(state.keypointClassName);
    if (entry == annotation->classes.end())
        return nullptr;
    const auto keypoint = entry->keypoints.find(*state.selectedKeypoint);
    if (keypoint == entry->keypoints.end())
        return nullptr;
    return &*keypoint;
}

const ClassDefinition* findClassDefinition(const std::vector<ClassDefinition>& definitions, const std::string& name)
{
    // Linear search; with duplicate names the first definition wins.
    const auto found = std::find_if(definitions.begin(), definitions.end(),
        [&name](const ClassDefinition& definition) { return definition.Name == name; });
    return found == definitions.end() ? nullptr : &*found;
}
