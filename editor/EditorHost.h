#pragma once

#include "annotation/Annotation.h"

#include <QPoint>
#include <QString>
#include <QStringList>

// Where the shown image lies in the view: the widget position of its top-left
// pixel and its size in displayed pixels (both zero when nothing is shown).
struct DisplayedImage {
    QPoint imageOffset;
    int displayedCols = 0;
    int displayedRows = 0;

    [[nodiscard]] bool empty() const { return displayedCols <= 0 || displayedRows <= 0; }
    // Whether a displayed-image pixel lies on the image (not in the margin).
    [[nodiscard]] bool contains(const QPoint& pixel) const
    {
        return pixel.x() >= 0 && pixel.y() >= 0 && pixel.x() < displayedCols && pixel.y() < displayedRows;
    }
};

// What the editing rules need from the panel around them: the view's
// geometry and repaint, the keyboard focus, screen mapping for cursor
// parking, the panel's controls and questions, image navigation, saving, and
// the segment-anything operations. The panel implements it; tests implement
// it with recorders.
class EditorHost {
public:
    virtual ~EditorHost() = default;

    virtual DisplayedImage displayedImage() const = 0;
    // Redraws the view from its state.
    virtual void renderView() = 0;
    // Gives the view the keyboard focus.
    virtual void focusView() = 0;
    // Global screen position of the centre of the editor panel.
    virtual QPoint panelCentreGlobal() const = 0;
    // A view widget position in global screen coordinates.
    virtual QPoint viewToGlobal(const QPoint& viewPos) const = 0;

    // Whether the "Quick Segmentation" group is checked.
    virtual bool quickSegmentationChecked() const = 0;
    // Asks whether a class entry with keypoints may be removed; false stops.
    virtual bool confirmRemoveClass(const QString& className) = 0;
    // Asks for the name of a new class entry; empty when cancelled.
    virtual QString askNewClassName() = 0;
    // The keypoint names of a class in the loaded detector's meta file.
    virtual QStringList keypointNames(const QString& className) const = 0;

    // "Save Annotations".
    virtual void saveAnnotations() = 0;
    // PgUp (-1) and PgDown (+1): the previous or next image under the save policy.
    virtual void stepImage(int step) = 0;

    // Q in Default mode: segment the selected annotation with its box.
    virtual void quickSegment() = 0;
    // Space in Default mode: segmentation mode for the selected annotation.
    virtual void enterSegmentationMode() = 0;
    // After a change of the segmentation guides: run the decoder again.
    virtual void updateSegmentation() = 0;
    // A new annotation created by a click, segmented from the click point
    // (displayed-image pixels); its box becomes the fit of the outline.
    virtual void segmentNewAnnotation(Annotation& annotation, const QPoint& click) = 0;
    // A left click while an annotation is held: insert a segmented copy of it.
    virtual void dropSegmentedCopy() = 0;

    // The shown image's size in pixels (empty without one): what the brush,
    // the eraser and the simplification of outlines work in.
    virtual cv::Size imageSize() const = 0;
    // Asks whether segment-anything may replace an outline made or changed
    // by hand; false keeps it.
    virtual bool confirmReplaceHandOutline() = 0;

    // A short note in the status bar, for something the user would otherwise
    // not see happen (an edit put back, a copy not dropped).
    virtual void showStatusMessage(const QString& text) = 0;

    // Zoom and pan of the view: zoom by factor keeping the image point under
    // the view widget point where it is, move the zoomed image by a number of
    // view pixels, back to the fitted view. The view re-renders.
    virtual void zoomView(const QPoint& widgetPoint, double factor) = 0;
    virtual void panView(const QPoint& delta) = 0;
    virtual void fitView() = 0;
    // Zoom to one image pixel per screen pixel, keeping the image point under
    // the view widget point where it is (within the fitted view and the
    // largest zoom). The view re-renders.
    virtual void actualSizeView(const QPoint& widgetPoint) = 0;

    // . , > <: carry the selected annotation (all: every annotation) of the
    // open frame to the next (+1) or previous (-1) frame; Ctrl+.: ask for a
    // range and carry every annotation over it (editor/CarryWork).
    virtual void carryAnnotations(int /*step*/, bool /*all*/) { }
    virtual void carryRange() { }
};
