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
