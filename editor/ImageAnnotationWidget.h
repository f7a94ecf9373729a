#pragma once

#include "view/AnnotationRenderer.h"
#include "view/ViewAdjustment.h"
#include "view/ViewState.h"
#include "view/ViewZoom.h"

#include <QImage>
#include <QPoint>
#include <QTimer>
#include <QWidget>

#include <opencv2/core.hpp>

// The annotation view: shows the current image scaled to fit and centred, or
// zoomed in on a part of it, with the live annotations drawn over it. It owns the live annotations and
// the display state (the ViewState members); the editor changes them and
// calls render(). Input reaches the editor through its event filter, so the
// view has no input handling of its own.
class ImageAnnotationWidget : public QWidget, public ViewState {
    Q_OBJECT

public:
    explicit ImageAnnotationWidget(QWidget* parent = nullptr);

    // Makes image (8-bit, 1, 3 or 4 channels, BGR order) the shown image and
    // renders it. An empty image, or one of another kind, clears the view.
    void showImage(const cv::Mat& image);

    // A line of text shown in the middle of the view while it has no image
    // ("Could not read <file>"); the next image shown clears it.
    void setMessage(const QString& message);
    const QString& message() const { return message_; }

    // Brightness and contrast of what the screen shows (see ViewAdjustment.h);
    // the drawn picture itself is left as it is.
    void setViewAdjustment(const ViewAdjustment& adjustment);
    const ViewAdjustment& viewAdjustment() const { return adjustment_; }

    // Redraws displayImage from the image and the state, then repaints at once
    // (while a DeferredRender of this view lives, only notes that it must).
    void render();

    // Holds back the view's renders while it lives and renders once, if any
    // was asked for, when it ends: several steps of one burst of input (the
    // wheel turns that arrived together) cost one picture, not one each.
    // With preview, a burst that changed the zoom ends with previewZoom()
    // instead of the exact picture.
    class DeferredRender {
    public:
        explicit DeferredRender(ImageAnnotationWidget& view, bool preview = false);
        ~DeferredRender();
        DeferredRender(const DeferredRender&) = delete;
        DeferredRender& operator=(const DeferredRender&) = delete;

    private:
        ImageAnnotationWidget& view_;
        bool outermost_;
        bool preview_;
    };

    // Shows at once the picture on the screen scaled to the current zoom (see
    // view/ZoomPreview.h) and draws the exact one when no other preview
    // or render has come for previewSettleMs: a fast wheel turn costs one
    // resize per notch and one exact picture when it rests.
    void previewZoom();
    static constexpr int previewSettleMs = 60;
    // A preview is on the screen and the exact picture not drawn yet.
    bool previewShown() const { return previewShown_; }

    // The image last given to showImage, at full resolution.
    const cv::Mat& sourceImage() const { return sourceImage_; }
    // What the renderer scales: sourceImage itself when it has three
    // channels (no copy), otherwise sourceImage converted to RGB.
    const cv::Mat& drawnImage() const { return renderer_.image(); }
    // The finished picture, RGB, displayedCols() x displayedRows().
    const cv::Mat& displayImage() const { return displayImage_; }
    // A Qt image over displayImage's pixels (no copy); null when there is none.
    const QImage& displayQImage() const { return displayQImage_; }

    // The displayed image: the whole image at the current zoom (at fit, the
    // size of displayImage; zoomed in, larger than the view).
    int displayedCols() const { return displayImage_.empty() ? 0 : zoom_.cols(); }
    int displayedRows() const { return displayImage_.empty() ? 0 : zoom_.rows(); }
    // Widget position of the displayed image's top-left pixel (zoomed in,
    // possibly far outside the widget).
    QPoint imageOffset() const;

    // Zoom and pan; each renders when it changes anything. A new image is
    // shown fitted; edits keep the zoom and position.
    bool zoomAt(QPoint widgetPoint, double factor);
    bool panBy(QPoint delta);
    // Zooms to scale screen pixels per image pixel at widgetPoint (see ViewZoom::zoomToScale).
    bool zoomToScale(QPoint widgetPoint, double scale);
    // The zoom as the status bar shows it: screen pixels per image pixel in
    // percent, rounded; 0 without an image.
    int zoomPercent() const;
    void fitToView();
    const ViewZoom& viewZoom() const { return zoom_; }

    // Widget point -> shown-image pixel -> relative point, and back.
    QPoint toDisplayed(QPoint widgetPoint) const { return widgetPoint - imageOffset(); }
    cv::Point2f toRelative(QPoint displayedPixel) const;

    // For measurements and comparisons: see AnnotationRenderer::Options.
    void setRenderOptions(AnnotationRenderer::Options options) { renderer_.setOptions(options); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void clearImage();
    // Makes picture, drawn for the current zoom, the one on the screen.
    void showPicture(const cv::Mat& picture);

    cv::Mat sourceImage_;
    ViewZoom zoom_;
    cv::Mat displayImage_;
    QImage displayQImage_;
    QString message_;
    ViewAdjustment adjustment_;
    AnnotationRenderer renderer_;
    bool renderDeferred_ = false;
    bool renderAsked_ = false;
    // The zoom the picture on the screen was made for.
    ViewZoom pictureZoom_;
    bool previewShown_ = false;
    // The part of the preview that the last picture covers (picture pixels).
    cv::Rect previewCovered_;
    QTimer* settleTimer_ = nullptr;
};
