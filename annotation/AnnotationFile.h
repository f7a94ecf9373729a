#pragma once

#include "annotation/Annotation.h"
#include "annotation/FileWrite.h"

#include <QString>

#include <string>
#include <string_view>

// The annotation file <base>.anns.json beside an image: a JSON array with one
// object per annotation in list order; keys in a fixed order; coordinates
// rounded to 6 decimals and confidences to 3; the box clamped to the image on
// the written copy; one-space indentation and a final line break.

// The outcome of reading an annotation file. On failure the list is empty (no
// part of a damaged file survives) and error holds the JSON library's
// message; the caller then shows annotationFileFailureMessage(path) in a
// warning message box without parent, through the modal seam, and carries on
// as for an image without annotations.
struct AnnotationFileRead {
    AnnotationList annotations;
    bool ok = true;
    std::string error;
};

// "Failed to parse annotations file:\n" + path: the text of the message box
// shown when reading fails.
[[nodiscard]] QString annotationFileFailureMessage(const QString& path);

// Reads the annotation file at path. A file that cannot be opened, that is
// not strict JSON, whose top-level value is not an array, or where a known
// key has a value of the wrong kind, fails as a whole.
[[nodiscard]] AnnotationFileRead readAnnotationFile(const QString& path);

// The same rules over the text of a file.
[[nodiscard]] AnnotationFileRead parseAnnotationText(std::string_view text);

// Writes the list to path, replacing the file only once the new text is
// complete (see writeFileAtomically). With withContours off every annotation
// is written with no contours. The list itself is not changed. An empty path
// writes nothing and succeeds.
[[nodiscard]] FileWriteResult writeAnnotationFile(
    const QString& path, const AnnotationList& annotations, bool withContours);

// The exact text writeAnnotationFile puts in the file (line breaks as "\n").
[[nodiscard]] std::string annotationFileText(const AnnotationList& annotations, bool withContours);

// The value written for v rounded to `decimals` decimals: v is widened to
// double, scaled by 10^decimals, moved half a unit away from zero, truncated
// to a 32-bit integer and scaled back, so halves of the float value round away
// from zero. A scaled value outside the 32-bit range is written unrounded; a
// value that is not finite becomes 0 (NaN) or the largest float (infinity),
// so that the file always reads back.
[[nodiscard]] double roundForFile(float v, int decimals);
