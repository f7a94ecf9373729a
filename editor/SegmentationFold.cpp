#include "editor/SegmentationFold.h"

#include <algorithm>
#include <limits>

namespace {

// The box around all contour points; all zero when there is no point.
BoundingBox fitContours(const std::vector<Contour>& contours)
{
    float maxX = 0, maxY = 0;
    float minX = std::numeric_limits<float>::max(), minY = std::numeric_limits<float>::max();
    bool any = false;
    for (const Contour& contour : contours) {
        for (const ContourPoint& point : contour) {
            any = true;
            maxX = std::max(maxX, point.x);
            minX = std::min(minX, point.x);
            maxY = std::max(maxY, point.y);
            minY = std::min(minY, point.y);
        }
    }
    if (!any)
        return {};
    return { (maxX + minX) / 2, (maxY + minY) / 2, maxX - minX, maxY - minY };
}

} // namespace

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
        const BoundingBox fit = fitContours(carrier.contours);
        if (fit == BoundingBox {})
            continue; // contours without points: keep the annotation's own outline
        result.contours = carrier.contours;
        result.rect = fit;
    }
    eraseByBox(backup, segmentedRect);
    backup.insert(result);
    return backup;
}
