/*
 * Turns the overwrite setting and dialog buttons into the editor's steps when it leaves an image,
 * builds the outside-change question and decides whether the live annotations count as unchanged.
 * savePolicyStep is decided first, and only its AskUser step leads to the question whose button
 * saveAnswer maps.
 */
#include "editor/SavePolicy.h"

#include <QDir>
#include <QFileInfo>

SavePolicyStep savePolicyStep(bool unchanged, OverwritePolicy policy, bool haveAnnotationFilePath)
{
    // Unchanged annotations are never written, even under Always.
    if (unchanged)
        return SavePolicyStep::Leave;
    if (policy == OverwritePolicy::Always)
        return SavePolicyStep::SaveAndLeave;
    if (policy == OverwritePolicy::Ask && haveAnnotationFilePath)
        return SavePolicyStep::AskUser;
    // Never, and Ask without an annotation file path, both leave without writing.
    return SavePolicyStep::Leave;
}

SaveAnswer saveAnswer(QMessageBox::StandardButton button)
{
    switch (button) {
    case QMessageBox::Yes:
        return SaveAnswer::SaveAndLeave;
    case QMessageBox::No:
        return SaveAnswer::Leave;
    default:
        // Any button other than Yes or No keeps the editor on the image.
        return SaveAnswer::Stay;
    }
}

OutsideChangeAnswer outsideChangeAnswer(QMessageBox::StandardButton button)
{
    switch (button) {
    case QMessageBox::Save:
        return OutsideChangeAnswer::Overwrite;
    case QMessageBox::Discard:
        return OutsideChangeAnswer::Reload;
    default:
        return OutsideChangeAnswer::Cancel;
    }
}

QString outsideChangeQuestion(const QString& annotationFilePath, const QString& imagePath)
{
    // The path is shown with native separators; the image is named by file name only.
    return QString("The annotation file %1 of %2 was changed by another program since it was read.\n\n"
                   "Save: overwrite it with the annotations of this editor.\n"
                   "Discard: drop this editor's annotations of the image and take the file as it is now.\n"
                   "Cancel: write nothing.")
        .arg(QDir::toNativeSeparators(annotationFilePath), QFileInfo(imagePath).fileName());
}

bool sameAnnotations(const AnnotationList& stored, const AnnotationList& live)
{
    // When the lists share their items they count as equal without any comparison.
    if (stored.sharesItemsWith(live))
        return true;
    // The sizes must match because the loop only checks that each stored annotation has a match in
    // live.
    if (stored.size() != live.size())
        return false;
    for (const Annotation& annotation : stored) {
        // Only the first live annotation with that box is compared.
        const auto match = findByBox(live, annotation.rect);
        if (match == live.end() || match->classes != annotation.classes)
            return false;
    }
    return true;
}
