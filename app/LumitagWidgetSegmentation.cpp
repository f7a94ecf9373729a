// Quick segmentation operations of the editor panel, as the editing rules call
// them: Q, Space, the guides of Segmentation mode, and the segmented click and
// drop. Entering and leaving the mode and keeping the image's annotations
// aside are done here; running the segment-anything decoder on the prompts is
// added where the decoder is wired in, and until then the prompts change no
// outline.
#include "app/LumitagWidget.h"

#include "editor/AnnotationEditor.h"
#include "editor/ImageAnnotationWidget.h"
#include "ui_LumitagWidget.h"

void LumitagWidget::quickSegment()
{
    ImageAnnotationWidget& view = *ui_->imageWidget;
    if (!ui_->groupBox_Proc_QuickSegmentation->isChecked() || view.editMode != EditMode::Default || view.editing)
        return;
    view.selectedRect = editor_->selectAtMouse();
    editor_->handleMouseMove(editorState_.mousePos);
    view.render();
}

void LumitagWidget::enterSegmentationMode()
{
    ImageAnnotationWidget& view = *ui_->imageWidget;
    if (view.editMode != EditMode::Default)
        return;
    if (view.selectedRect.width == 0 && view.selectedRect.height == 0)
        return;
    view.editMode = EditMode::Segmentation;
    editorState_.segmentedRect = view.selectedRect;
    editorState_.segmentationBackup = std::move(view.annotations);
    view.annotations.clear();

    Annotation boxGuide;
    boxGuide.rect = editorState_.segmentedRect;
    boxGuide.classes.insert(ClassEntry { "Object", 0.0f, {} });
    view.annotations.insert(boxGuide);
    Annotation carrier;
    carrier.rect = { 0.5f, 0.5f, 2.0f, 2.0f };
    carrier.classes.insert(ClassEntry { "Object", 0.0f, {} });
    carrier.classes.insert(ClassEntry { "Background", 0.0f, {} });
    view.annotations.insert(carrier);

    updateSegmentation();
    classList_->showGuides();
}

void LumitagWidget::updateSegmentation()
{
    // The result carrier keeps the outline it has until the decoder runs on
    // the guides.
}

void LumitagWidget::segmentNewAnnotation(Annotation&, const QPoint&)
{
    // Without a decoder run the new annotation keeps its clicked box.
}

void LumitagWidget::dropSegmentedCopy()
{
    // Without a decoder run the dropped copy is the held annotation as it is.
    ImageAnnotationWidget& view = *ui_->imageWidget;
    view.annotations.insert(view.heldAnnotation);
}
