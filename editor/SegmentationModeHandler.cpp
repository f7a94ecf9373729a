/*
 * Segmentation mode's reactions on top of EditModeHandler. Keys 1 and 2 add an Object or
 * Background guide at the mouse, and 3 deletes the selection. After each guide change the host
 * runs the segmentation again. imageAnnotations and leave both fold the carrier's outline into the
 * set-aside annotations through foldSegmentation.
 */
#include "editor/SegmentationModeHandler.h"

#include "editor/AnnotationEditor.h"
#include "editor/EditorHost.h"
#include "editor/EditorState.h"
#include "editor/GuideNames.h"
#include "editor/SegmentationFold.h"
#include "view/ViewState.h"

bool SegmentationModeHandler::numberKey(int digit, const BoundingBox& /*box*/, Qt::KeyboardModifiers /*modifiers*/)
{
    // Each new guide carries only the Object or Background class name.
    if (digit == 1 || digit == 2)
        editor_.addAnnotationAt(
            state_.mousePos, false, digit == 1 ? GuideNames::Object : GuideNames::Background, 0.0f, 0.0f);
    else if (digit == 3)
        editor_.deleteSelected();
    else
        return false;
    // The segmentation runs first, then the selection follows the mouse and the replayed move
    // refreshes hover state.
    host_.updateSegmentation();
    view_.selectedRect = editor_.selectAtMouse();
    editor_.replayMouseMove();
    return true;
}

bool SegmentationModeHandler::deleteKey()
{
    EditModeHandler::deleteKey();
    host_.updateSegmentation();
    return true;
}

void SegmentationModeHandler::afterRelease()
{
    host_.updateSegmentation();
}

AnnotationList SegmentationModeHandler::imageAnnotations() const
{
    return foldSegmentation(state_.segmentationBackup, state_.segmentedRect, view_.annotations);
}

std::optional<EditSnapshot> SegmentationModeHandler::leave()
{
    // The snapshot holds the state before folding, so undo restores the unsegmented annotations.
    EditSnapshot before { state_.segmentationBackup, state_.segmentedRect };
    // The fold reads the backup, so it must come before the backup is cleared.
    view_.annotations = foldSegmentation(state_.segmentationBackup, state_.segmentedRect, view_.annotations);
    state_.segmentationBackup.clear();
    // The guide edits end with the mode.
    state_.segmentationHistory = UndoHistory();
    return before;
}
