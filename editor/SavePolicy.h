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

// An annotation file changed on disk since the editor read or wrote it
// (another program, a batch run, a colleague on a shared folder) is never
// overwritten without a question. Save overwrites it with the editor's
// annotations, Discard drops them and takes the file as it is now (reload),
// anything else writes nothing.
enum class OutsideChangeAnswer { Overwrite, Reload, Cancel };
[[nodiscard]] OutsideChangeAnswer outsideChangeAnswer(QMessageBox::StandardButton button);
// The buttons of that question.
inline constexpr QMessageBox::StandardButtons kOutsideChangeButtons
    = QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel;
// The question, for the annotation file of imagePath.
[[nodiscard]] QString outsideChangeQuestion(const QString& annotationFilePath, const QString& imagePath);

// The modified test: true when the live annotations count as unchanged from
// those read from the file. Each stored annotation must find a live one with
// the same box (the first such) with the same class entries: equal names,
// exactly equal confidences and equal keypoints. Ids, contours and masks are
// not compared, so a change of contours alone is no modification.
[[nodiscard]] bool sameAnnotations(const AnnotationList& stored, const AnnotationList& live);
