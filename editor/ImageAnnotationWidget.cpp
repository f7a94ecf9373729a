/*
 * Turns the source image and the current zoom into an RGB picture through AnnotationRenderer and
 * paints it, applying brightness and contrast only at paint time. showImage converts the input,
 * fits the zoom and renders; previewZoom rescales the picture already on the screen and arms
 * settleTimer_ for the exact one. While a DeferredRender lives, render() only sets renderAsked_,
 * and the outermost one renders once on exit. pictureZoom_ remembers the zoom the screen picture
 * was made for.
 */
#include "editor/ImageAnnotationWidget.h"

#include "editor/StartupTrace.h"
#include "view/ViewGeometry.h"
#include "view/ZoomPreview.h"

#include <QPainter>
#include <cmath>

#include <exception>
#include <optional>

#include <opencv2/imgproc.hpp>

ImageAnnotationWidget::ImageAnnotationWidget(QWidget* parent)
    : QWidget(parent)
    , settleTimer_(new QTimer(this))
{
    settleTimer_->setSingleShot(true);
    settleTimer_->setInterval(previewSettleMs);
    // A preview that rests for previewSettleMs with no newer preview or render gets the exact
    // picture from this timeout.
    connect(settleTimer_, &QTimer::timeout, this, &ImageAnnotationWidget::render);
}

void ImageAnnotationWidget::clearImage()
{
    // Stopping the timer keeps a pending settle from firing after the image is gone; render() also
    // returns early once sourceImage_ is empty.
    settleTimer_->stop();
    previewShown_ = false;
    sourceImage_.release();
    renderer_.setImage(cv::Mat());
    displayImage_.release();
    displayQImage_ = QImage();
}

void ImageAnnotationWidget::showImage(const cv::Mat& image)
{
    // A colour image is drawn from its own pixels (the renderer converts
    // only what it scaled); grey and BGRA images are converted first.
    cv::Mat drawn;
    bool bgr = false;
    // Only 8-bit images are drawn; any other depth or channel count leaves drawn empty and clears
    // the view below.
    if (!image.empty() && image.depth() == CV_8U) {
        if (image.channels() == 1)
            cv::cvtColor(image, drawn, cv::COLOR_GRAY2RGB);
        else if (image.channels() == 3) {
            drawn = image;
            bgr = true;
        } else if (image.channels() == 4)
            cv::cvtColor(image, drawn, cv::COLOR_BGRA2RGB);
    }
    if (drawn.empty()) {
        clearImage();
        update();
        return;
    }
    sourceImage_ = image;
    message_.clear();
    renderer_.setImage(drawn, bgr);
    // The zoom is set from the new image size and the widget size, so a new image starts fitted.
    zoom_.setImage(image.size(), size());
    render();
}

void ImageAnnotationWidget::render()
{
    if (sourceImage_.empty())
        return;
    if (renderDeferred_) {
        renderAsked_ = true;
        return;
    }
    const QRect part = zoom_.visiblePart();
    // The exact picture replaces any preview, so the pending settle render is no longer needed.
    settleTimer_->stop();
    previewShown_ = false;
    showPicture(renderer_.render(*this, zoom_.mapping(), cv::Size(part.width(), part.height())));
}

void ImageAnnotationWidget::showPicture(const cv::Mat& picture)
{
    displayImage_ = picture;
    pictureZoom_ = zoom_;
    if (displayImage_.empty())
        displayQImage_ = QImage();
    else
        displayQImage_ = QImage(displayImage_.data, displayImage_.cols, displayImage_.rows,
            static_cast<int>(displayImage_.step), QImage::Format_RGB888);
    // repaint paints at once instead of queueing an update, so the picture reaches the screen
    // before this returns.
    repaint();
}

namespace {

// Both zooms put the same displayed image at the same place in the view.
bool sameView(const ViewZoom& a, const ViewZoom& b)
{
    return a.cols() == b.cols() && a.rows() == b.rows() && a.imageOffset() == b.imageOffset()
        && a.visiblePart() == b.visiblePart();
}

} // namespace

void ImageAnnotationWidget::previewZoom()
{
    // A preview made from an earlier one takes only what that one covered.
    const cv::Rect covered = previewShown_ ? previewCovered_ : cv::Rect();
    // An exact render is drawn instead when there is no picture to scale, the zoom has not changed
    // since it was drawn, or a chained preview has nothing covered left.
    if (sourceImage_.empty() || displayImage_.empty() || sameView(zoom_, pictureZoom_)
        || (previewShown_ && covered.empty())) {
        render();
        return;
    }
    // Only the part the last picture covers is painted: the rest of the view
    // shows the view's own background until the exact picture comes.
    const std::optional<PreviewPlacement> placement = previewPlacement(pictureZoom_, zoom_, covered);
    // A missing placement leaves an empty covered part, which makes the next chained preview fall
    // back to render().
    previewCovered_ = placement ? placement->to : cv::Rect();
    const QColor background = palette().color(backgroundRole());
    const cv::Mat preview = zoomPreview(displayImage_, pictureZoom_, zoom_,
        cv::Scalar(background.red(), background.green(), background.blue()), covered);
    previewShown_ = true;
    showPicture(preview);
    settleTimer_->start();
}

ImageAnnotationWidget::DeferredRender::DeferredRender(ImageAnnotationWidget& view, bool preview)
    : view_(view)
    , outermost_(!view.renderDeferred_)
    , preview_(preview)
{
    view_.renderDeferred_ = true;
}

ImageAnnotationWidget::DeferredRender::~DeferredRender()
{
    if (!outermost_)
        return;
    view_.renderDeferred_ = false;
    if (!view_.renderAsked_)
        return;
    view_.renderAsked_ = false;
    // A destructor must not throw. A picture that could not be drawn (out of
    // memory) leaves the last one on the screen until the next render.
    try {
        if (preview_)
            view_.previewZoom();
        else
            view_.render();
    } catch (const std::exception&) {
    }
}

QPoint ImageAnnotationWidget::imageOffset() const
{
    return zoom_.imageOffset();
}

bool ImageAnnotationWidget::zoomAt(QPoint widgetPoint, double factor)
{
    if (sourceImage_.empty() || !zoom_.zoomAt(QPointF(widgetPoint), factor))
        return false;
    render();
    return true;
}

bool ImageAnnotationWidget::zoomToScale(QPoint widgetPoint, double scale)
{
    if (sourceImage_.empty() || !zoom_.zoomToScale(QPointF(widgetPoint), scale))
        return false;
    render();
    return true;
}

int ImageAnnotationWidget::zoomPercent() const
{
    // For example, a scale of 1.25 gives 125.
    return sourceImage_.empty() ? 0 : static_cast<int>(std::lround(zoom_.scale() * 100.0));
}

bool ImageAnnotationWidget::panBy(QPoint delta)
{
    if (sourceImage_.empty() || !zoom_.panBy(delta))
        return false;
    render();
    return true;
}

void ImageAnnotationWidget::fitToView()
{
    // Already fitted means nothing changes and nothing is redrawn.
    if (zoom_.fitted())
        return;
    zoom_.fit();
    render();
}

cv::Point2f ImageAnnotationWidget::toRelative(QPoint displayedPixel) const
{
    return displayedToRelative(displayedPixel, displayedCols(), displayedRows());
}

void ImageAnnotationWidget::setMessage(const QString& message)
{
    message_ = message;
    update();
}

void ImageAnnotationWidget::setViewAdjustment(const ViewAdjustment& adjustment)
{
    adjustment_ = adjustment;
    update();
}

void ImageAnnotationWidget::paintEvent(QPaintEvent*)
{
    if (displayQImage_.isNull()) {
        if (!message_.isEmpty()) {
            QPainter painter(this);
            painter.setPen(palette().color(QPalette::WindowText));
            painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, message_);
        }
        return;
    }
    QPainter painter(this);
    // The picture covers only the visible part of the displayed image, so it is placed at that
    // part's top-left, offset from the image origin.
    const QPoint at = imageOffset() + zoom_.visiblePart().topLeft();
    // (An empty source rectangle would draw the whole image.)
    if (previewShown_) {
        const QRect covered(previewCovered_.x, previewCovered_.y, previewCovered_.width, previewCovered_.height);
        if (!covered.isEmpty())
            painter.drawImage(at + covered.topLeft(), adjustedForView(displayQImage_, adjustment_), covered);
    } else {
        painter.drawImage(at, adjustedForView(displayQImage_, adjustment_));
    }
    StartupTrace::painted();
}

void ImageAnnotationWidget::resizeEvent(QResizeEvent*)
{
    // The zoom learns the new view size before the picture is redrawn for it.
    zoom_.setView(size());
    render();
}
