/*
 * Adapts the editor panel to the EditorHost interface that the editing rules call. Most methods
 * forward to the panel or to its image view. Questions go through modalDialogs, so a test's
 * implementation can answer them. autoRepeat_ is set only for the span of a KeyPress object and
 * restored when it ends, and stepImage passes it on to the panel.
 */
#include "app/PanelEditorHost.h"

#include "app/LumitagWidget.h"
#include "app/ModalDialogs.h"
#include "editor/ImageAnnotationWidget.h"
#include "editor/KeypointMode.h"

DisplayedImage PanelEditorHost::displayedImage() const
{
    const ImageAnnotationWidget& view = *panel_.imageWidget();
    // The view's image offset together with the columns and rows it currently displays.
    return { view.imageOffset(), view.displayedCols(), view.displayedRows() };
}

void PanelEditorHost::renderView()
{
    panel_.imageWidget()->render();
    // The status refresh follows the render so that it describes the view just drawn.
    panel_.refreshStatus();
}

void PanelEditorHost::focusView()
{
    panel_.imageWidget()->setFocus();
}

QPoint PanelEditorHost::panelCentreGlobal() const
{
    // The panel's centre in its own coordinates, for example (400, 300) for an 800 x 600 panel,
    // mapped to screen coordinates.
    return panel_.mapToGlobal(QPoint(panel_.width() / 2, panel_.height() / 2));
}

QPoint PanelEditorHost::viewToGlobal(const QPoint& viewPos) const
{
    return panel_.imageWidget()->mapToGlobal(viewPos);
}

bool PanelEditorHost::quickSegmentationChecked() const
{
    return panel_.quickSegmentationOn();
}

bool PanelEditorHost::confirmRemoveClass(const QString& className)
{
    const QMessageBox::StandardButton answer = modalDialogs().message(&panel_, QMessageBox::Question,
        "Remove Annotation Class", "Note that current keypoints for \"" + className + "\" will be deleted.",
        QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::NoButton);
    // Cancel, or closing the box, counts as a refusal.
    return answer == QMessageBox::Ok;
}

cv::Size PanelEditorHost::imageSize() const
{
    return panel_.imageWidget()->sourceImage().size();
}

bool PanelEditorHost::confirmReplaceHandOutline()
{
    const QMessageBox::StandardButton answer = modalDialogs().message(&panel_, QMessageBox::Question, "Replace Outline",
        "This outline was drawn or edited by hand. Replace it with the segmentation?",
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return answer == QMessageBox::Yes;
}

QString PanelEditorHost::askNewClassName()
{
    bool ok = false;
    const QString name = modalDialogs().text(&panel_, "New Class Entry", LumitagWidget::tr("Class Name:"), "name", &ok);
    // A cancelled dialog gives an empty string, and so does accepting an empty entry.
    return ok ? name : QString();
}

QStringList PanelEditorHost::keypointNames(const QString& className) const
{
    // Looks up the class in the panel's detector class definitions, using the name converted to
    // std::string.
    return keypointNamesOf(panel_.detectorClassDefinitions(), className.toStdString());
}

void PanelEditorHost::saveAnnotations()
{
    panel_.saveAnnotations();
}

void PanelEditorHost::stepImage(int step)
{
    // autoRepeat_ is true only while a KeyPress created for an auto-repeated key is alive.
    panel_.stepImage(step, autoRepeat_);
}

void PanelEditorHost::quickSegment()
{
    panel_.quickSegment();
}

void PanelEditorHost::enterSegmentationMode()
{
    panel_.enterSegmentationMode();
}

void PanelEditorHost::updateSegmentation()
{
    panel_.updateSegmentation();
}

void PanelEditorHost::segmentNewAnnotation(Annotation& annotation, const QPoint& click)
{
    panel_.segmentNewAnnotation(annotation, click);
}

void PanelEditorHost::dropSegmentedCopy()
{
    panel_.dropSegmentedCopy();
}

void PanelEditorHost::showStatusMessage(const QString& text)
{
    panel_.showStatusMessage(text);
}

void PanelEditorHost::zoomView(const QPoint& widgetPoint, double factor)
{
    panel_.imageWidget()->zoomAt(widgetPoint, factor);
}

void PanelEditorHost::panView(const QPoint& delta)
{
    panel_.imageWidget()->panBy(delta);
}

void PanelEditorHost::fitView()
{
    panel_.imageWidget()->fitToView();
}

void PanelEditorHost::actualSizeView(const QPoint& widgetPoint)
{
    // Zooms to a scale of 1.0, anchored at widgetPoint.
    panel_.imageWidget()->zoomToScale(widgetPoint, 1.0);
}

void PanelEditorHost::carryAnnotations(int step, bool all)
{
    panel_.carryAnnotations(step, all);
}

void PanelEditorHost::carryRange()
{
    panel_.carryRange();
}
