#pragma once

#include "view/ViewGeometry.h"

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>

#include <opencv2/core/types.hpp>

// Zoom and pan of the annotation view, as plain geometry. At zoom 1 the image
// is shown as it always was: scaled to fit and centred. Zoomed in, the
// displayed image (the whole image at the current scale, cols x rows) is
// larger than the view and only its part inside the view is drawn; its
// top-left corner lies at imageOffset() in the view, which may be far outside.
// Everything that maps between the view and relative coordinates goes through
// cols(), rows() and imageOffset(), so editing works alike at every zoom.
class ViewZoom {
public:
    // Zoom ends where one image pixel covers this many screen pixels.
    static constexpr double maxScreenPixelsPerImagePixel = 32.0;

    // A new image or view size. A new image is shown fitted; a new view size
    // keeps the zoom and the image point at the view's centre.
    void setImage(cv::Size image, QSize view);
    void setView(QSize view);

    // Back to the fitted view.
    void fit();
    [[nodiscard]] bool fitted() const { return zoom_ <= 1.0; }

    // Zooms by factor (> 1 in, < 1 out) keeping the image point under
    // viewPoint where it is; stays within fit and the largest zoom. Returns
    // whether anything changed.
    bool zoomAt(QPointF viewPoint, double factor);
    // Zooms to scale screen pixels per image pixel (1: one image pixel on
    // one screen pixel), keeping the image point under viewPoint where it
    // is; within fit and the largest zoom as zoomAt. Returns whether
    // anything changed.
    bool zoomToScale(QPointF viewPoint, double scale);
    // Moves the displayed image by delta view pixels while zoomed in (not at
    // fit). The image's edges never move past the view's centre, so some of
    // the image always stays in sight. Returns whether anything changed.
    bool panBy(QPoint delta);

    // Zoom relative to the fitted view (1 = fit) and its largest value for
    // this image and view.
    [[nodiscard]] double zoom() const { return zoom_; }
    [[nodiscard]] double maxZoom() const;
    // Screen pixels per image pixel now (0 without an image): the status
    // bar shows it as a percentage.
    [[nodiscard]] double scale() const;

    // The displayed image's size and the view position of its top-left pixel.
    [[nodiscard]] int cols() const { return cols_; }
    [[nodiscard]] int rows() const { return rows_; }
    [[nodiscard]] QPoint imageOffset() const;

    // The part of the displayed image inside the view, in displayed-image
    // pixels (empty without an image), and the mapping that draws it.
    [[nodiscard]] QRect visiblePart() const;
    [[nodiscard]] PictureMapping mapping() const;

private:
    void update();
    void clampOffset();

    cv::Size image_;
    QSize view_;
    cv::Size fitted_;
    double zoom_ = 1.0;
    // View position of the displayed image's top-left corner, unrounded.
    QPointF offset_;
    int cols_ = 0;
    int rows_ = 0;
};
