/*
 * Pure helpers for showing an image scaled to fit a view. fitImageSize picks the fitted size,
 * imageOffsetIn centres it, and the last two convert between relative annotation points and
 * shown-image pixels using the shown size.
 */
#include "annotation/ViewGeometry.h"

#include "annotation/Annotation.h"

cv::Size fitImageSize(cv::Size image, QSize view)
{
    if (image.width <= 0 || image.height <= 0 || view.width() <= 0 || view.height() <= 0)
        return {};
    const float imageAspect = static_cast<float>(image.width) / static_cast<float>(image.height);
    const float viewAspect = static_cast<float>(view.width()) / static_cast<float>(view.height());
    cv::Size shown;
    // The side that limits the fit is kept whole. Example: a 400x200 image (aspect 2) in a 300x300
    // view (aspect 1) is not narrower than the view, so it is shown at 300 x truncate(300 / 2) =
    // 300x150, and imageOffsetIn then gives (0, 75).
    if (imageAspect < viewAspect)
        shown = { truncateToInt(static_cast<float>(view.height()) * imageAspect), view.height() };
    else
        shown = { view.width(), truncateToInt(static_cast<float>(view.width()) / imageAspect) };
    // A very thin image can truncate its short side to 0; that is reported as empty too.
    if (shown.width <= 0 || shown.height <= 0)
        return {};
    return shown;
}

QPoint imageOffsetIn(QSize view, cv::Size shown)
{
    return { (view.width() - shown.width) / 2, (view.height() - shown.height) / 2 };
}

cv::Point relativeToDisplayed(float x, float y, int cols, int rows)
{
    return { truncateToInt(x * static_cast<float>(cols)), truncateToInt(y * static_cast<float>(rows)) };
}

cv::Point2f displayedToRelative(QPoint pixel, int cols, int rows)
{
    return { static_cast<float>(pixel.x()) / static_cast<float>(cols),
        static_cast<float>(pixel.y()) / static_cast<float>(rows) };
}
