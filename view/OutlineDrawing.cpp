/*
 * Draws the outline modes' marks on a picture that already shows the annotations.
 * drawOutlineOverlay turns the mapping into one for the whole picture and picks what to draw by
 * edit mode. In Vertex mode it draws handles on the annotation whose box is selected. In Polygon
 * mode it draws the polygon being drawn, with a segment to the pointer. In Brush and Eraser mode
 * it draws the stroke and a circle at the pointer. Points go through the mapping's toPicture;
 * other modes draw nothing.
 */
#include "view/OutlineDrawing.h"

#include "view/Colours.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

void drawHandle(cv::Mat& picture, cv::Point at, const cv::Scalar& fill, int half)
{
    // A handle is a square of side 2*half+1 centred on at: black, then fill inset by one pixel,
    // leaving a black border. With half 3 that is 7x7 with a 5x5 fill.
    const cv::Rect handle(at.x - half, at.y - half, 2 * half + 1, 2 * half + 1);
    // Handles wholly off the picture are skipped.
    if ((handle & cv::Rect({}, picture.size())).empty())
        return;
    cv::rectangle(picture, handle, ViewColours::black, cv::FILLED);
    cv::rectangle(picture, cv::Rect(handle.x + 1, handle.y + 1, handle.width - 2, handle.height - 2), fill, cv::FILLED);
}

void drawVertexHandles(cv::Mat& picture, const ViewState& state, const PictureMapping& m)
{
    // Nothing is drawn when no listed annotation matches the selected box.
    const auto selected = findByBox(state.annotations, state.selectedRect);
    if (selected == state.annotations.end())
        return;
    const ScreenScale scale { static_cast<double>(m.cols), static_cast<double>(m.rows) };
    for (std::size_t c = 0; c < selected->contours.size(); ++c) {
        const Contour& contour = selected->contours[c];
        const std::size_t stride = static_cast<std::size_t>(handleStride(contour, scale));
        // Only every stride-th vertex gets a handle, starting with the first.
        for (std::size_t i = 0; i < contour.size(); i += stride)
            drawHandle(picture, m.toPicture(contour[i].x, contour[i].y), ViewColours::vertexHandle, kHandleHalfSide);
    }
    // The hovered handle is drawn last and two pixels larger per side, so it lies on top. Its
    // indices are range-checked against the selected annotation before use.
    if (const std::optional<VertexRef> hovered = state.outline.hoveredVertex) {
        if (hovered->contour >= 0 && hovered->contour < static_cast<int>(selected->contours.size())) {
            const Contour& contour = selected->contours[static_cast<std::size_t>(hovered->contour)];
            if (hovered->index >= 0 && hovered->index < static_cast<int>(contour.size())) {
                const ContourPoint p = contour[static_cast<std::size_t>(hovered->index)];
                drawHandle(picture, m.toPicture(p.x, p.y), ViewColours::vertexHovered, kHandleHalfSide + 2);
            }
        }
    }
}

void drawOpenPolyline(cv::Mat& picture, const std::vector<cv::Point>& points, const cv::Scalar& colour, int thickness)
{
    if (points.size() < 2)
        return;
    const cv::Point* data = points.data();
    const int count = static_cast<int>(points.size());
    // One open curve, anti-aliased; fewer than two points draw nothing.
    cv::polylines(picture, &data, &count, 1, false, colour, thickness, cv::LINE_AA);
}

void drawPolygonInProgress(cv::Mat& picture, const ViewState& state, const PictureMapping& m)
{
    std::vector<cv::Point> points;
    for (const ContourPoint& p : state.outline.polygon)
        points.push_back(m.toPicture(p.x, p.y));
    // The pointer is appended only after at least one vertex and after all of them, so points[i]
    // still matches polygon[i] in the handle loop.
    if (!points.empty() && state.outline.pointer)
        points.push_back(m.toPicture(state.outline.pointer->x, state.outline.pointer->y));
    drawOpenPolyline(picture, points, ViewColours::polygonDrawn, 2);
    for (std::size_t i = 0; i < state.outline.polygon.size(); ++i)
        drawHandle(picture, points[i], i == 0 ? ViewColours::vertexHovered : ViewColours::vertexHandle,
            i == 0 ? kHandleHalfSide + 2 : kHandleHalfSide);
}

void drawBrush(cv::Mat& picture, const ViewState& state, const PictureMapping& m)
{
    const cv::Scalar colour = state.editMode == EditMode::Eraser ? ViewColours::eraserStroke : ViewColours::brushStroke;
    // The radius is scaled by the mapping's column count and rounded, with a floor of one pixel.
    const int radius = std::max(1, static_cast<int>(std::lround(state.outline.brushRadius * m.cols)));
    std::vector<cv::Point> stroke;
    for (const ContourPoint& p : state.outline.stroke)
        stroke.push_back(m.toPicture(p.x, p.y));
    // A single point gives polylines no segment, so it is drawn as a filled disc.
    if (stroke.size() == 1)
        cv::circle(picture, stroke.front(), radius, colour, cv::FILLED, cv::LINE_AA);
    // Thickness 2r+1 makes the stroke as wide as the brush; it is capped at 32767, OpenCV's
    // largest thickness.
    drawOpenPolyline(picture, stroke, colour, std::min(2 * radius + 1, 32767));
    if (state.outline.pointer)
        cv::circle(
            picture, m.toPicture(state.outline.pointer->x, state.outline.pointer->y), radius, colour, 1, cv::LINE_AA);
}

} // namespace

void drawOutlineOverlay(cv::Mat& picture, const ViewState& state, const PictureMapping& mapping)
{
    const PictureMapping m = mapping.orWhole(picture.size());
    switch (state.editMode) {
    case EditMode::Vertex:
        drawVertexHandles(picture, state, m);
        break;
    case EditMode::Polygon:
        drawPolygonInProgress(picture, state, m);
        break;
    case EditMode::Brush:
    case EditMode::Eraser:
        drawBrush(picture, state, m);
        break;
    default:
        break;
    }
}
