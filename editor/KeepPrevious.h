#pragma once

#include "annotation/Annotation.h"

#include <optional>

// "Keep previous annotations": a frame reached by stepping on from the frame
// before it that has no annotation file yet starts with a copy of that
// frame's annotations, as edits not yet saved (the save policy decides about
// them as about any edit). Objects move little between frames, so the user
// corrects boxes instead of drawing them again.
struct PreviousFrame {
    int index = -1; // place in the folder's list of the image left
    AnnotationList annotations; // its annotations as they were left
};

// The annotations the image at currentIndex starts with, or none: only when
// the option is on, the image comes right after the previous one, has no
// annotation file and no kept edits, and the previous one had annotations.
// The copies keep box, classes, keypoints, id and outlines; the pixel masks
// of the decoder stay with the image they were made for.
[[nodiscard]] std::optional<AnnotationList> annotationsFromPrevious(
    bool enabled, const PreviousFrame& previous, int currentIndex, bool annotationFileExists, bool keptEdits);
