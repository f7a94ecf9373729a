#include "editor/SavePolicy.h"

SavePolicyStep savePolicyStep(bool unchanged, OverwritePolicy policy, bool haveAnnotationFilePath)
{
    if (unchanged)
        return SavePolicyStep::Leave;
    if (policy == OverwritePolicy::Always)
        return SavePolicyStep::SaveAndLeave;
    if (policy == OverwritePolicy::Ask && haveAnnotationFilePath)
        return SavePolicyStep::AskUser;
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
        return SaveAnswer::Stay;
    }
}

bool sameAnnotations(const AnnotationList& stored, const AnnotationList& live)
{
    if (stored.size() != live.size())
        return false;
    for (const Annotation& annotation : stored) {
        const auto match = findByBox(live, annotation.rect);
        if (match == live.end() || match->classes != annotation.classes)
            return false;
    }
    return true;
}
