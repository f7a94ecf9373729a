#pragma once

#include "annotation/Annotation.h"

// Segmentation mode keeps the image's annotations aside (the backup) while the
// live list holds the guides and the result carrier (the one annotation with
// exactly two class entries, whose contours hold the current result).

// The image's annotations with the segmentation result folded in: the backup
// annotation whose box is segmentedRect takes the carrier's contours and
// their fitted box; its classes, id and mask stay. Without a carrier that has
// contours the annotation is unchanged; without an annotation of that box the
// backup is returned as it is. The guides are dropped. A fitted box that would
// make the annotation equivalent to another one leaves it unchanged.
[[nodiscard]] AnnotationList foldSegmentation(
    AnnotationList backup, const BoundingBox& segmentedRect, const AnnotationList& live);

// True for the segmentation result carrier.
[[nodiscard]] bool isSegmentationCarrier(const Annotation& annotation);
