#pragma once

#include "annotation/Annotation.h"

#include <map>
#include <optional>
#include <string>

// What a person checking a labelling job needs to know of one image's
// annotations without opening it: how many there are, of which classes, and
// how sure the model was of the doubtful ones.

// A class entry's confidence comes from a model when it lies strictly between
// 0 and 1: the editor gives 1.0 to a class a person sets with a number key and
// 0.0 to the class of an annotation a person creates by a click or a drag.
[[nodiscard]] constexpr bool isModelConfidence(float conf)
{
    return conf > 0.0f && conf < 1.0f;
}

struct AnnotationSummary {
    int annotations = 0;
    // Annotations per class name (UTF-8); an annotation with two classes
    // counts for both.
    std::map<std::string, int> classes;
    // The lowest model confidence of any class entry; none when no entry was
    // made by a model.
    std::optional<float> lowestModelConfidence;

    [[nodiscard]] bool hasModelEntries() const { return lowestModelConfidence.has_value(); }
    friend bool operator==(const AnnotationSummary& a, const AnnotationSummary& b)
    {
        return a.annotations == b.annotations && a.classes == b.classes
            && a.lowestModelConfidence == b.lowestModelConfidence;
    }
};

[[nodiscard]] AnnotationSummary summarizeAnnotations(const AnnotationList& annotations);
