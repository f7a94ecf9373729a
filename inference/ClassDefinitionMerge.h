#pragma once

#include "annotation/DetectorMeta.h"

#include <vector>

// Merges a detector's class into the class definitions that the view draws
// from. A class of the same name gains the keypoint names it lacks and the
// connections it lacks in either direction; a new class is appended whole.
// Definitions are only ever added to, never removed.
void mergeClassDefinition(std::vector<ClassDefinition>& definitions, const ClassDefinition& definition);
