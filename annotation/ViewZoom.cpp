/*
 * Holds the zoom and pan state of one image view: the image and view sizes, the fitted size, a
 * zoom factor, the zoomed size in cols_ and rows_, and a fractional offset of the zoomed image in
 * the widget. setImage, setView, zoomAt and panBy change the state. Each one that changes the zoom
 * or fitted size calls update() to recompute cols_ and rows_ before it derives the offset, and
 * then clamps the offset. imageOffset, visiblePart and mapping only read the state, rounding the
 * offset to whole pixels.
 */
#include "annotation/ViewZoom.h"

#include <algorithm>
#include <cmath>

void ViewZoom::setImage(cv::Size image, QSize view)
{
    image_ = image;
    view_ = view;
    fit();
}

void ViewZoom::setView(QSize view)
{
    if (fitted()) {
        view_ = view;
        fit();
        return;
    }
    // Keep the image point at the view's centre where it is.
    const QPointF centre(view_.width() / 2.0, view_.height() / 2.0);
    // This must be computed from the old view, offset and cols_/rows_, before any of them change.
    const QPointF relative((centre.x() - offset_.x()) / cols_, (centre.y() - offset_.y()) / rows_);
    view_ = view;
    fitted_ = fitImageSize(image_, view_);
    // A new fitted size changes maxZoom(), so a zoom that was allowed may now be too large.
    zoom_ = std::min(zoom_, maxZoom());
    update();
    const QPointF newCentre(view_.width() / 2.0, view_.height() / 2.0);
    offset_ = newCentre - QPointF(relative.x() * cols_, relative.y() * rows_);
    clampOffset();
}

void ViewZoom::fit()
{
    fitted_ = fitImageSize(image_, view_);
    zoom_ = 1.0;
    update();
    const QPoint centred = imageOffsetIn(view_, fitted_);
    offset_ = QPointF(centred);
}

double ViewZoom::maxZoom() const
{
    if (fitted_.width <= 0)
        return 1.0;
    // Limits zooming so that one image pixel covers at most maxScreenPixelsPerImagePixel screen
    // pixels. Example: a 4000-pixel-wide image fitted at 1000 pixels reaches that limit at zoom 4
    // times the constant. The result is never below 1.
    return std::max(1.0, maxScreenPixelsPerImagePixel * image_.width / fitted_.width);
}

void ViewZoom::update()
{
    cols_ = static_cast<int>(std::floor(fitted_.width * zoom_));
    rows_ = static_cast<int>(std::floor(fitted_.height * zoom_));
    // At zoom 1 or less the size is the fitted size exactly, with no floor rounding.
    if (zoom_ <= 1.0) {
        cols_ = fitted_.width;
        rows_ = fitted_.height;
    }
}

bool ViewZoom::zoomAt(QPointF viewPoint, double factor)
{
    if (fitted_.width <= 0 || fitted_.height <= 0 || !(factor > 0.0))
        return false;
    // A factor that is zero, negative or NaN is refused by the check above. Any other factor is
    // clamped, so zoom stays between 1 and maxZoom().
    const double zoom = std::clamp(zoom_ * factor, 1.0, maxZoom());
    // Already at a limit, such as zooming in at maxZoom(): nothing changes and the caller need not
    // repaint.
    if (zoom == zoom_)
        return false;
    if (zoom <= 1.0) {
        fit();
        return true;
    }
    // The relative image point under viewPoint is taken with the old size. The new offset below
    // puts that same point back under viewPoint.
    const QPointF relative((viewPoint.x() - offset_.x()) / cols_, (viewPoint.y() - offset_.y()) / rows_);
    zoom_ = zoom;
    update();
    offset_ = viewPoint - QPointF(relative.x() * cols_, relative.y() * rows_);
    clampOffset();
    return true;
}

bool ViewZoom::panBy(QPoint delta)
{
    if (fitted())
        return false;
    const QPointF before = offset_;
    offset_ += QPointF(delta);
    clampOffset();
    return offset_ != before;
}

void ViewZoom::clampOffset()
{
    if (fitted())
        return;
    // Zooming in at a point of the image keeps within these bounds by
    // itself, so the point under the cursor stays put; panning and zooming
    // out stop at them.
    const double halfWidth = view_.width() / 2.0;
    const double halfHeight = view_.height() / 2.0;
    // The offset stays between halfWidth - cols_ and halfWidth, so the view's centre always lies
    // over the zoomed image. The y axis is handled the same way.
    offset_.setX(std::clamp(offset_.x(), halfWidth - cols_, halfWidth));
    offset_.setY(std::clamp(offset_.y(), halfHeight - rows_, halfHeight));
}

QPoint ViewZoom::imageOffset() const
{
    // The stored offset is fractional so that repeated zooms do not drift. Drawing uses it rounded
    // to the nearest pixel.
    return { static_cast<int>(std::lround(offset_.x())), static_cast<int>(std::lround(offset_.y())) };
}

QRect ViewZoom::visiblePart() const
{
    if (cols_ <= 0 || rows_ <= 0)
        return {};
    const QPoint offset = imageOffset();
    // The view rectangle is moved into zoomed-image coordinates, then cut to the image, giving the
    // part of the image that is on screen.
    const QRect inView = QRect(QPoint(), view_).translated(-offset);
    return inView.intersected(QRect(0, 0, cols_, rows_));
}

PictureMapping ViewZoom::mapping() const
{
    const QRect part = visiblePart();
    return { cols_, rows_, { part.x(), part.y() } };
}
