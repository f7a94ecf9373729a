#pragma once

#include "editor/EditModeHandler.h"

#include <QString>

#include <optional>
#include <string>

// Default mode: boxes and their classes. A number key adds the class bound to
// it (the same key again enters Keypoint mode for that class), Alt with it
// removes the class, Ctrl with it makes that class the only one; Q segments the selection, Space enters Segmentation
// mode, and a left press draws a box or makes a click.
class DefaultModeHandler final : public EditModeHandler {
public:
    using EditModeHandler::EditModeHandler;

    bool numberKey(int digit, const BoundingBox& box, Qt::KeyboardModifiers modifiers) override;
    void quickSegment() override;
    void enterSegmentation() override;
    bool bindSelectedToKey1() override;
    [[nodiscard]] bool drawsBoxes() const override { return true; }

private:
    // The class bound to a number key and the annotation with this box: what
    // adding, removing and entering Keypoint mode all start from. None when
    // the key has no class or no annotation has the box.
    struct ClassTarget {
        QString name;
        std::string className;
        AnnotationList::const_iterator annotation;
    };
    [[nodiscard]] std::optional<ClassTarget> classTarget(int digit, const BoundingBox& box) const;

    void setClass(int digit, const BoundingBox& box);
    void unsetClass(int digit, const BoundingBox& box);
    void replaceClasses(int digit, const BoundingBox& box);
    void enterKeypointMode(const ClassTarget& target);
};
