#include "editor/SavePolicy.h"

#include <QDir>
#include <QFileInfo>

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
    return QString("The annotation file %1 of %2 was changed by another program since it was read.\n\n"
                   "Save: overwrite it with the annotations of this editor.\n"
                   "Discard: drop this editor's annotations of the image and take the file as it is now.\n"
                   "Cancel: write nothing.")
        .arg(QDir::toNativeSeparators(annotationFilePath), QFileInfo(imagePath).fileName());
}

namespace {

bool sameKeypoints(const KeypointSet& stored, const KeypointSet& live)
{
    if (stored.size() != live.size())
        return false;
    for (const Keypoint& keypoint : stored) {
        const auto match = live.find(keypoint.key);
        if (match == live.end() || match->x != keypoint.x || match->y != keypoint.y || match->conf != keypoint.conf)
            return false;
    }
    return true;
}

bool sameClasses(const ClassSet& stored, const ClassSet& live)
{
    if (stored.size() != live.size())
        return false;
    for (const ClassEntry& entry : stored) {
        const auto match = live.find(entry.name);
        if (match == live.end() || match->conf != entry.conf || !sameKeypoints(entry.keypoints, match->keypoints))
            return false;
    }
    return true;
}

} // namespace

bool sameAnnotations(const AnnotationList& stored, const AnnotationList& live)
{
    if (stored.size() != live.size())
        return false;
    for (const Annotation& annotation : stored) {
        const auto match = findByBox(live, annotation.rect);
        if (match == live.end() || !sameClasses(annotation.classes, match->classes))
            return false;
    }
    return true;
}
