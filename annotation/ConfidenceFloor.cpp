/*
 * Applies the confidence floor through modelMadeConfidence, which hiddenByFloor and
 * removeBelowFloor both use. confidenceLabel formats the view's labels, and validConfidenceFloor
 * reduces a settings value to a usable floor.
 */
#include "annotation/ConfidenceFloor.h"

#include "annotation/AnnotationSummary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

std::optional<float> modelMadeConfidence(const Annotation& annotation)
{
    if (annotation.classes.empty())
        return std::nullopt;
    float highest = 0.0f;
    for (const ClassEntry& entry : annotation.classes) {
        // A single entry a person made (0 or 1.0) makes the whole annotation person-made, so the
        // floor never hides it.
        if (!isModelConfidence(entry.conf))
            return std::nullopt;
        highest = std::max(highest, entry.conf);
    }
    return highest;
}

bool hiddenByFloor(const Annotation& annotation, float floor)
{
    // Written as a negation so that a NaN floor, like 0 or a negative one, hides nothing.
    if (!(floor > 0.0f))
        return false;
    const std::optional<float> confidence = modelMadeConfidence(annotation);
    return confidence && *confidence < floor;
}

int removeBelowFloor(AnnotationList& annotations, float floor)
{
    AnnotationList kept;
    int removed = 0;
    for (const Annotation& annotation : annotations) {
        if (hiddenByFloor(annotation, floor))
            ++removed;
        else
            kept.insert(annotation);
    }
    // The list is replaced only when something was removed; otherwise kept is dropped and the list
    // is left untouched.
    if (removed > 0)
        annotations = std::move(kept);
    return removed;
}

std::string confidenceLabel(const Annotation& annotation)
{
    std::string label;
    for (const ClassEntry& entry : annotation.classes) {
        if (!label.empty())
            label += ", ";
        label += entry.name;
        if (isModelConfidence(entry.conf)) {
            char number[16];
            // A space, then two decimals: a conf of 0.62f appends " 0.62" after the name.
            std::snprintf(number, sizeof number, " %.2f", double(entry.conf));
            label += number;
        }
    }
    return label;
}

float validConfidenceFloor(double value)
{
    // NaN and infinities fail isfinite, and 0 or anything outside (0, 1] maps to 0.0f, which means
    // no floor.
    return std::isfinite(value) && value > 0.0 && value <= 1.0 ? static_cast<float>(value) : 0.0f;
}
