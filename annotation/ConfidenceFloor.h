#pragma once

#include "annotation/Annotation.h"

#include <optional>
#include <string>

// What the view does with the model's confidences: it can write them on each
// annotation's label ("car 0.62"), and it hides the annotations a model was
// not sure enough of, below a floor the user sets, without deleting them.
//
// An annotation counts as model-made when every class entry holds a model
// confidence (strictly between 0 and 1; see isModelConfidence): a person's
// click gives 0 and a number key 1.0, so an annotation a person made or
// touched is never hidden. Its confidence is the highest of its entries.

// The confidence of a model-made annotation; none for one a person made or
// set a class of, and for one without classes.
[[nodiscard]] std::optional<float> modelMadeConfidence(const Annotation& annotation);

// The view leaves the annotation out: a floor above 0 and a model-made
// confidence below it.
[[nodiscard]] bool hiddenByFloor(const Annotation& annotation, float floor);

// The annotations the floor hides, taken out of the list; how many.
int removeBelowFloor(AnnotationList& annotations, float floor);

// The label of an annotation with confidences: each class name with its
// model confidence in two decimals ("car 0.62"), a class a person set by its
// name alone, joined by ", ".
[[nodiscard]] std::string confidenceLabel(const Annotation& annotation);

// The floor as the settings keep it: a value in [0, 1]; anything else is 0
// (no floor).
[[nodiscard]] float validConfidenceFloor(double value);
