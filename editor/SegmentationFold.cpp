#include "editor/SegmentationFold.h"

#include "annotation/Outlines.h"
#include "inference/PostProcess.h"

bool isSegmentationCarrier(const Annotation& annotation)
{
    return annotation.classes.size() == 2;
}

AnnotationList foldSegmentation(AnnotationList backup, const BoundingBox& segmentedRect, const AnnotationList& live)
{
    const auto segmented = findByBox(backup, segmentedRect);
    if (segmented == backup.end())
        return backup;
    const Annotation* result = nullptr;
    BoundingBox fit;
    for (const Annotation& carrier : live) {
        if (!isSegmentationCarrier(carrier) || carrier.contours.empty())
            continue;
        const BoundingBox carrierFit = contoursBoundingBox(carrier.contours);
        if (carrierFit == BoundingBox {})
            continue; // contours without points: keep the annotation's own outline
        result = &carrier;
        fit = carrierFit;
    }
    if (!result)
        return backup;
    // A fitted box that would make the annotation equivalent to another one
    // is undone, so the annotation keeps its outline instead of being lost.
    backup.modify(segmented, [&](Annotation& annotation) {
        annotation.contours = result->contours;
        annotation.rect = fit;
    });
    return backup;
}
