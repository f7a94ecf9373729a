/*
 * Counts one image's annotations and their classes in a single pass, and keeps the lowest
 * confidence among the class entries that isModelConfidence accepts.
 */
#include "annotation/AnnotationSummary.h"

#include <algorithm>

AnnotationSummary summarizeAnnotations(const AnnotationList& annotations)
{
    AnnotationSummary summary;
    for (const Annotation& annotation : annotations) {
        ++summary.annotations;
        for (const ClassEntry& entry : annotation.classes) {
            ++summary.classes[entry.name];
            if (!isModelConfidence(entry.conf))
                continue;
            // The first model entry sets the minimum and later ones can only lower it: 0.8 then
            // 0.3 gives 0.3.
            summary.lowestModelConfidence
                = summary.lowestModelConfidence ? std::min(*summary.lowestModelConfidence, entry.conf) : entry.conf;
        }
    }
    return summary;
}
