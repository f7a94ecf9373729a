#include "view/ZoomPreview.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

// A rectangle in view coordinates, unrounded.
struct Span {
    // View coordinates with right and bottom exclusive; empty when either extent is not positive.
    double left, top, right, bottom;
    [[nodiscard]] bool empty() const { return right <= left || bottom <= top; }
};

// The result may come out inverted when the spans miss each other, which empty() catches.
Span intersect(const Span& a, const Span& b)
{
    return { std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
        std::min(a.bottom, b.bottom) };
}

// Where a zoom draws its picture in the view.
Span pictureSpan(const ViewZoom& zoom)
{
    const QRect part = zoom.visiblePart();
    // The visible part begins at part.topLeft() of the displayed image, so its view position is
    // the image offset plus that corner.
    const QPoint at = zoom.imageOffset() + part.topLeft();
    return { double(at.x()), double(at.y()), double(at.x() + part.width()), double(at.y() + part.height()) };
}

cv::Rect rounded(const Span& span)
{
    // Ends are rounded separately and width and height taken as differences, so spans sharing an
    // edge round to rectangles sharing an edge.
    const int left = static_cast<int>(std::lround(span.left));
    const int top = static_cast<int>(std::lround(span.top));
    return { left, top, static_cast<int>(std::lround(span.right)) - left,
        static_cast<int>(std::lround(span.bottom)) - top };
}

} // namespace

std::optional<PreviewPlacement> previewPlacement(const ViewZoom& before, const ViewZoom& after, const cv::Rect& covered)
{
    // Both zooms need a displayed image, else the scale ratios below would divide by zero.
    if (before.cols() <= 0 || before.rows() <= 0 || after.cols() <= 0 || after.rows() <= 0)
        return std::nullopt;
    // A view point of the old picture shows the same image point, in the new
    // one, at offset + (point - old offset) * scale on each axis.
    const double sx = double(after.cols()) / before.cols();
    // Example: 800x600 zoomed to 1600x1200 gives sx = sy = 2, so an old view point 100 pixels
    // right of the old offset lands 200 right of the new one.
    const double sy = double(after.rows()) / before.rows();
    const QPointF oldOffset(before.imageOffset());
    const QPointF newOffset(after.imageOffset());
    const auto toNew = [&](double x, double y) {
        return QPointF(newOffset.x() + (x - oldOffset.x()) * sx, newOffset.y() + (y - oldOffset.y()) * sy);
    };
    const auto toOld = [&](double x, double y) {
        return QPointF(oldOffset.x() + (x - newOffset.x()) / sx, oldOffset.y() + (y - newOffset.y()) / sy);
    };
    const Span oldPicture = pictureSpan(before);
    const Span newPicture = pictureSpan(after);
    Span oldCovered = oldPicture;
    // covered is in the old picture's pixels, so it is moved by the picture's view corner before
    // clipping; an empty covered means the whole old picture.
    if (!covered.empty()) {
        oldCovered = intersect(oldPicture,
            { oldPicture.left + covered.x, oldPicture.top + covered.y, oldPicture.left + covered.br().x,
                oldPicture.top + covered.br().y });
        if (oldCovered.empty())
            return std::nullopt;
    }
    const QPointF topLeft = toNew(oldCovered.left, oldCovered.top);
    const QPointF bottomRight = toNew(oldCovered.right, oldCovered.bottom);
    // Only what lands on the new picture counts; mapping this back with toOld gives the old pixels
    // that fill exactly that span.
    const Span shown = intersect({ topLeft.x(), topLeft.y(), bottomRight.x(), bottomRight.y() }, newPicture);
    if (shown.empty())
        return std::nullopt;
    const QPointF fromTopLeft = toOld(shown.left, shown.top);
    const QPointF fromBottomRight = toOld(shown.right, shown.bottom);
    // Both in their picture's own pixels, clipped to the pictures.
    const cv::Rect from = rounded({ fromTopLeft.x() - oldPicture.left, fromTopLeft.y() - oldPicture.top,
                              fromBottomRight.x() - oldPicture.left, fromBottomRight.y() - oldPicture.top })
        & cv::Rect(0, 0, before.visiblePart().width(), before.visiblePart().height());
    const cv::Rect to = rounded({ shown.left - newPicture.left, shown.top - newPicture.top,
                            shown.right - newPicture.left, shown.bottom - newPicture.top })
        & cv::Rect(0, 0, after.visiblePart().width(), after.visiblePart().height());
    // Rounding and clipping can empty a rectangle, as with a sliver under half a pixel.
    if (from.empty() || to.empty())
        return std::nullopt;
    return PreviewPlacement { from, to };
}

cv::Mat zoomPreview(const cv::Mat& picture, const ViewZoom& before, const ViewZoom& after, const cv::Scalar& background,
    const cv::Rect& covered)
{
    const QRect part = after.visiblePart();
    if (part.isEmpty())
        return {};
    // The type follows picture so the resized pixels fit; without a picture an 8-bit three-channel
    // background is returned.
    cv::Mat preview(part.height(), part.width(), picture.empty() ? CV_8UC3 : picture.type(), background);
    const std::optional<PreviewPlacement> placement = previewPlacement(before, after, covered);
    // Without a placement, or when from does not lie wholly inside picture, the preview stays
    // plain background.
    if (!placement || picture.empty() || (placement->from & cv::Rect({}, picture.size())) != placement->from)
        return preview;
    cv::Mat target = preview(placement->to);
    // from and to usually differ in size, so resize scales the old pixels bilinearly into place.
    cv::resize(picture(placement->from), target, placement->to.size(), 0, 0, cv::INTER_LINEAR);
    return preview;
}
