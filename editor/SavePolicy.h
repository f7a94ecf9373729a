#pragma once

#include "annotation/Annotation.h"

#include <QMessageBox>

// What happens to the annotations of the current image when the editor leaves
// it: the "Auto Save/Overwrite Annotations" choice and the user's answer.

enum class OverwritePolicy { Ask, Always, Never };

enum class SavePolicyStep {
    Leave, // leave without writing
    SaveAndLeave, // write the live annotations, then leave
    AskUser, // ask "Save/Overwrite current annotations?" first
};

// The decision before any question: unchanged annotations are left alone;
// "Ask" can only ask when an annotation file path is known.
[[nodiscard]] SavePolicyStep savePolicyStep(bool unchanged, OverwritePolicy policy, bool haveAnnotationFilePath);

// The decision after the question: Yes saves, No leaves, anything else
// (Cancel, or the box closed) stays on the image.
enum class SaveAnswer { SaveAndLeave, Leave, Stay };
[[nodiscard]] SaveAnswer saveAnswer(QMessageBox::StandardButton button);

// The modified test: true when the live annotations count as unchanged from
// those read from the file. Each stored annotation must find a live one with
// the same box (the first such) with the same class entries: equal names,
// exactly equal confidences and equal keypoints. Ids, contours and masks are
// not compared, so a change of contours alone is no modification.
[[nodiscard]] bool sameAnnotations(const AnnotationList& stored, const AnnotationList& live);
