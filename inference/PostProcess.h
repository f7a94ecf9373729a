#pragma once

#include "annotation/Annotation.h"
#include "inference/ModelLimits.h"

#include <opencv2/core/types.hpp>

#include <limits>
#include <vector>

// Reduction of a detector's overlapping candidates to an image's annotation
// list, and the contour helpers shared with segmentation.
//
// The confidence of a candidate, wherever candidates are sorted, is that of
// its first class entry (the smallest name); a candidate without classes has
// confidence 0 and class name "". Sorting is by descending confidence and not
// stable; a confidence that is not a number sorts last.

// The most candidates that enter overlap suppression: a flood of weak
// candidates (a low threshold on a big output) costs bounded time and memory.
inline constexpr std::size_t kCandidateLimit = 4000;

// Whether a box relative to the image has an area and lies at least partly
// inside the image: finite values, width and height above zero, and an
// overlap with 0..1 on both axes.
[[nodiscard]] bool hasAreaInImage(const BoundingBox& box);

// Gathers a decoder's candidates and keeps the best limit of them by
// confidence, in the order they came; ties at the limit go to the earlier.
// Candidates without an area in the image (see hasAreaInImage) are dropped
// on arrival, whatever the decoder: they can be no object of the image.
class CandidateCollector {
public:
    explicit CandidateCollector(std::size_t limit = kCandidateLimit)
        : limit_(limit)
    {
    }
    // Candidates below this confidence would be dropped: a decoder need not build them.
    [[nodiscard]] float floor() const { return floor_; }
    void add(Annotation candidate);
    // The kept candidates; notes (when given) records a cut when some were left out.
    [[nodiscard]] std::vector<Annotation> take(ModelLimitNotes* notes = nullptr);

private:
    void prune();
    std::size_t limit_;
    bool cut_ = false;
    float floor_ = -std::numeric_limits<float>::infinity();
    std::vector<Annotation> kept_;
};

// The overlap of a candidate's box with a group founder's box: the
// intersection is taken from the boxes as they are, then both boxes are
// clipped in place, and the intersection is divided by the union of the
// clipped areas. Two boxes without any area overlap 1 if they are equal and
// 0 otherwise.
[[nodiscard]] float overlapWithFounder(BoundingBox& candidate, BoundingBox& founder);

// Sorts the candidates in place by descending confidence and gathers them
// into groups, each led by its founder (its first member). Every candidate,
// in sorted order, joins each group whose founder it overlaps by more than
// threshold; one whose best overlap is below threshold founds a new group;
// one whose best overlap equals threshold is dropped. The first candidate
// founds group 0. Founders and members carry clipped boxes.
[[nodiscard]] std::vector<std::vector<Annotation>> groupOverlaps(std::vector<Annotation>& candidates, float threshold);

// The founder of each overlap group, sorted by descending confidence: the
// best candidate of each cluster, with its box clipped to the image.
[[nodiscard]] std::vector<Annotation> suppressOverlaps(std::vector<Annotation> candidates, float threshold);

// Suppresses overlaps per class (by the name of the first class entry,
// classes visited in ascending byte-wise order) and inserts the survivors
// into an annotation list, class after class, so that of two equivalent
// annotations the one of the smaller class name stays.
[[nodiscard]] AnnotationList postprocessDetections(std::vector<Annotation> candidates, float iouThreshold);

// The rows of a model that suppressed overlaps itself (see rowsAreFinal),
// into an annotation list as postprocessDetections inserts its survivors, but
// without suppressing again: boxes are clipped to the image, and of two
// equivalent annotations the one of the smaller class name stays.
[[nodiscard]] AnnotationList finalDetections(std::vector<Annotation> candidates);
