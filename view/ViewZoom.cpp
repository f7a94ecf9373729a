#include "view/ViewZoom.h"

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
    const QPointF relative((centre.x() - offset_.x()) / cols_, (centre.y() - offset_.y()) / rows_);
    view_ = view;
    fitted_ = fitImageSize(image_, view_);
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
    return std::max(1.0, maxScreenPixelsPerImagePixel * image_.width / fitted_.width);
}

void ViewZoom::update()
{
    // The small allowance keeps a product that should be whole (the zoom
    // of one image pixel per screen pixel) from rounding down a pixel.
    constexpr double wholeAllowance = 1e-9;
    cols_ = static_cast<int>(std::floor(fitted_.width * zoom_ + wholeAllowance));
    rows_ = static_cast<int>(std::floor(fitted_.height * zoom_ + wholeAllowance));
    if (zoom_ <= 1.0) {
        cols_ = fitted_.width;
        rows_ = fitted_.height;
    }
}

bool ViewZoom::zoomAt(QPointF viewPoint, double factor)
{
    if (fitted_.width <= 0 || fitted_.height <= 0 || !(factor > 0.0))
        return false;
    const double zoom = std::clamp(zoom_ * factor, 1.0, maxZoom());
    if (zoom == zoom_)
        return false;
    if (zoom <= 1.0) {
        fit();
        return true;
    }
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
    offset_.setX(std::clamp(offset_.x(), halfWidth - cols_, halfWidth));
    offset_.setY(std::clamp(offset_.y(), halfHeight - rows_, halfHeight));
}

QPoint ViewZoom::imageOffset() const
{
    return { static_cast<int>(std::lround(offset_.x())), static_cast<int>(std::lround(offset_.y())) };
}

QRect ViewZoom::visiblePart() const
{
    if (cols_ <= 0 || rows_ <= 0)
        return {};
    const QPoint offset = imageOffset();
    const QRect inView = QRect(QPoint(), view_).translated(-offset);
    return inView.intersected(QRect(0, 0, cols_, rows_));
}

PictureMapping ViewZoom::mapping() const
{
    const QRect part = visiblePart();
    return { cols_, rows_, { part.x(), part.y() } };
}

namespace {

// Whether the displayed image's scale is taken along its width: one side of
// the fitted size fills the view exactly, the other is cut to whole pixels
// from the image's aspect, so 1:1 is exact along the first and off by that
// cut times the zoom along the other.
bool scaleAlongWidth(cv::Size fitted, QSize view)
{
    return fitted.width == view.width();
}

} // namespace

bool ViewZoom::zoomToScale(QPointF viewPoint, double scale)
{
    if (fitted_.width <= 0 || image_.width <= 0 || !(scale > 0.0))
        return false;
    const double zoom = scaleAlongWidth(fitted_, view_) ? scale * image_.width / fitted_.width
                                                        : scale * image_.height / fitted_.height;
    return zoomAt(viewPoint, zoom / zoom_);
}

double ViewZoom::scale() const
{
    if (image_.width <= 0 || image_.height <= 0)
        return 0.0;
    return scaleAlongWidth(fitted_, view_) ? static_cast<double>(cols_) / image_.width
                                           : static_cast<double>(rows_) / image_.height;
}
