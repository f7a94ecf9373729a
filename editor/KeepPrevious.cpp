/*
 * Builds a frame's starting annotations from the frame just left; every condition in the header
 * must hold, otherwise nothing is returned.
 */
#include "editor/KeepPrevious.h"

#include <vector>

std::optional<AnnotationList> annotationsFromPrevious(
    bool enabled, const PreviousFrame& previous, int currentIndex, bool annotationFileExists, bool keptEdits)
{
    // Example: previous.index 4 lets only currentIndex 5 through; stepping back to 3 or jumping to
    // 7 gives none.
    if (!enabled || annotationFileExists || keptEdits || previous.annotations.empty() || previous.index < 0
        || currentIndex != previous.index + 1)
        return std::nullopt;
    std::vector<Annotation> copies;
    for (const Annotation& annotation : previous.annotations) {
        Annotation copy = annotation;
        copy.mask = cv::Mat();
        copies.push_back(std::move(copy));
    }
    return AnnotationList::fromUnordered(copies);
}
