#include "editor/SegmentationFold.h"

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
    Annotation result = *segmented;
    for (const Annotation& carrier : live) {
        if (!isSegmentationCarrier(carrier) || carrier.contours.empty())
            continue;
        const BoundingBox fit = contoursBoundingBox(carrier.contours);
        if (fit == BoundingBox {})
            continue; // contours without points: keep the annotation's own outline
        result.contours = carrier.contours;
        result.rect = fit;
    }
    eraseByBox(backup, segmentedRect);
    backup.insert(result);
    return backup;
}
