#include "view/AnnotationDrawing.h"

#include "annotation/ConfidenceFloor.h"
#include "view/Colours.h"
#include "view/ObjectMasks.h"
#include "view/ViewGeometry.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// OpenCV refuses thicker lines; only an annotation with thousands of classes
// gets near it.
constexpr int maxLineThickness = 32767;

// How far a thickness-2 anti-aliased outline can reach beyond its points:
// half the thickness, the round cap and the anti-aliasing fringe.
constexpr int outlineReach = 4;

// Keypoint dots (radius 3) and skeleton lines (thickness 2), anti-aliased.
constexpr int keypointReach = 5;

// Markers reach 8 pixels from the centre, plus their thickness.
constexpr int markerReach = 10;

void drawPolygon(cv::Mat& picture, const Polygon& polygon, const cv::Scalar& colour, int thickness)
{
    if (polygon.empty())
        return;
    const cv::Point* points = polygon.data();
    const int count = static_cast<int>(polygon.size());
    cv::polylines(picture, &points, &count, 1, true, colour, thickness, cv::LINE_AA);
}

void fillPolygon(cv::Mat& mask, const Polygon& polygon, cv::Point offset)
{
    if (polygon.empty())
        return;
    const cv::Point* points = polygon.data();
    const int count = static_cast<int>(polygon.size());
    cv::fillPoly(mask, &points, &count, 1, cv::Scalar(1), cv::LINE_8, 0, offset);
}

bool isSelected(const Annotation& annotation, const ViewState& state)
{
    return annotation.rect == state.selectedRect;
}

struct BoxCorners {
    cv::Point topLeft;
    cv::Point bottomRight;
};

BoxCorners boxCorners(const BoundingBox& box, const PictureMapping& m)
{
    return { m.toPicture(box.x_c - box.width * 0.5f, box.y_c - box.height * 0.5f),
        m.toPicture(box.x_c + box.width * 0.5f, box.y_c + box.height * 0.5f) };
}

void drawEdges(cv::Mat& picture, const BoxCorners& box, EdgeHighlights edges, const cv::Scalar& colour, int thickness)
{
    const cv::Point topRight(box.bottomRight.x, box.topLeft.y);
    const cv::Point bottomLeft(box.topLeft.x, box.bottomRight.y);
    if (edges.left)
        cv::line(picture, box.topLeft, bottomLeft, colour, thickness, cv::LINE_8);
    if (edges.right)
        cv::line(picture, topRight, box.bottomRight, colour, thickness, cv::LINE_8);
    if (edges.top)
        cv::line(picture, box.topLeft, topRight, colour, thickness, cv::LINE_8);
    if (edges.bottom)
        cv::line(picture, bottomLeft, box.bottomRight, colour, thickness, cv::LINE_8);
}

void drawKeypoints(cv::Mat& picture, const ClassEntry& entry, const KeypointSchema& schema, const PictureMapping& m)
{
    std::map<std::string, int, std::less<>> positions;
    for (size_t j = 0; j < schema.Names.size(); ++j)
        positions[schema.Names[j]] = static_cast<int>(j);

    for (const auto& [a, b] : schema.Connections) {
        if (a == b)
            continue;
        const auto from = entry.keypoints.find(a);
        const auto to = entry.keypoints.find(b);
        if (from == entry.keypoints.end() || to == entry.keypoints.end())
            continue;
        const cv::Point p = m.toPicture(from->x, from->y);
        const cv::Point q = m.toPicture(to->x, to->y);
        cv::line(picture, p, q, ViewColours::white, 2, cv::LINE_AA);
        cv::line(picture, p, q, ViewColours::black, 1, cv::LINE_AA);
    }
    for (const Keypoint& keypoint : entry.keypoints) {
        const auto position = positions.find(keypoint.key);
        const int index = position == positions.end() ? 0 : position->second;
        cv::circle(picture, m.toPicture(keypoint.x, keypoint.y), 3, keypointColour(index), cv::FILLED, cv::LINE_AA);
    }
}

// Every annotation of the live list with its cross when selected (and not
// held): the first step of Default and Segmentation mode. With a clip, only
// the annotations whose drawing can reach it are drawn.
void drawListedAnnotations(
    cv::Mat& picture, ViewState& state, const PictureMapping& m, const std::vector<char>* drawn = nullptr)
{
    for (size_t i = 0; i < state.annotations.size(); ++i) {
        const Annotation& annotation = state.annotations[i];
        if ((drawn && !(*drawn)[i]) || hiddenByFloor(annotation, state.confidenceFloor))
            continue;
        drawAnnotation(picture, annotation, {}, state, m);
        if (!state.editing && isSelected(annotation, state))
            drawCrossMarker(picture, annotation.rect.x_c, annotation.rect.y_c, ViewColours::selectionMain,
                ViewColours::selectionOutline, m);
    }
}

void drawHeldAnnotation(cv::Mat& picture, ViewState& state, bool withContours, const PictureMapping& m)
{
    const Annotation& held = state.heldAnnotation;
    drawAnnotation(picture, held, dragHighlights(state), state, m);
    if (withContours) {
        for (const Polygon& polygon : m.polygons(held.contours)) {
            drawPolygon(picture, polygon, ViewColours::black, 2);
            drawPolygon(picture, polygon, ViewColours::white, 1);
        }
    }
    drawPlusMarker(picture, held.rect.x_c, held.rect.y_c, ViewColours::selectionMain, ViewColours::selectionOutline, m);
}

} // namespace

// Where anything drawn for an annotation in Default mode can land: its box
// with the widest stripe, its markers, keypoints, skeleton and contours.
cv::Rect annotationBounds(const Annotation& annotation, cv::Size size, const PictureMapping& mapping)
{
    const PictureMapping m = mapping.orWhole(size);
    PixelBounds bounds;
    const BoxCorners box = boxCorners(annotation.rect, m);
    const long long classCount = static_cast<long long>(annotation.classes.size());
    const long long widest = classCount > 0 ? std::min<long long>(2 * (2 * classCount - 1) + 1, maxLineThickness) : 3;
    bounds.add(box.topLeft, widest + 2);
    bounds.add(box.bottomRight, widest + 2);
    bounds.add(m.toPicture(annotation.rect.x_c, annotation.rect.y_c), markerReach);
    for (const ClassEntry& entry : annotation.classes) {
        for (const Keypoint& keypoint : entry.keypoints)
            bounds.add(m.toPicture(keypoint.x, keypoint.y), keypointReach);
    }
    return uniteRects(bounds.on(size), polygonBounds(m.polygons(annotation.contours), outlineReach, size));
}

// The classes the legend lists: those of the held annotation, or else of the
// selected one; none when nothing is selected.
const ClassSet* legendClasses(const ViewState& state)
{
    const Annotation* focused = focusedAnnotation(state);
    return focused ? &focused->classes : nullptr;
}

namespace {

QFont legendFont(int pointSize)
{
    return QFont("Helvetica", std::max(pointSize, 1), QFont::Bold);
}

} // namespace

std::vector<std::string> classNames(const ClassSet* classes)
{
    std::vector<std::string> names;
    if (classes) {
        for (const ClassEntry& entry : *classes)
            names.push_back(entry.name);
    }
    return names;
}

std::vector<std::string> legendLines(const Annotation* focused)
{
    if (!focused)
        return {};
    std::vector<std::string> lines = classNames(&focused->classes);
    if (focused->id >= 0) {
        const std::string id = "#" + std::to_string(focused->id);
        if (lines.empty())
            lines.push_back(id);
        else
            lines.front() += " " + id;
    }
    return lines;
}

// The top-left corner a legend of these names can cover: its band, and a
// line height more to the right and below for glyphs that overhang.
cv::Rect legendBounds(const std::vector<std::string>& names, int pointSize, cv::Size size)
{
    if (names.empty())
        return {};
    const QImage device(1, 1, QImage::Format_RGB888);
    const QFontMetrics metrics(legendFont(pointSize), &device);
    const long long lineHeight = metrics.height();
    long long widest = 0;
    for (const std::string& name : names)
        widest = std::max<long long>(widest, metrics.horizontalAdvance(QString::fromStdString(name)));
    const long long count = static_cast<long long>(names.size());
    return rectWithin(0, 0, 2 + widest + lineHeight, count * (lineHeight + 2) + lineHeight + 2, size);
}

cv::Rect legendBounds(const ViewState& state, cv::Size size)
{
    return legendBounds(legendLines(focusedAnnotation(state)), state.labelPointSize, size);
}

namespace {

QFont labelFont(int pointSize)
{
    return QFont("Helvetica", std::max(pointSize, 1));
}

// Where the label's band lies: above the box's top-left corner, moved down
// into the picture when the box starts at its top.
QRect labelBand(const Annotation& annotation, const QFontMetrics& metrics, const QString& text, const PictureMapping& m)
{
    const BoxCorners box = boxCorners(annotation.rect, m);
    const int height = metrics.height() + 2;
    const int width = metrics.horizontalAdvance(text) + 4;
    const int top = box.topLeft.y - height >= 0 ? box.topLeft.y - height : box.topLeft.y;
    return QRect(box.topLeft.x, top, width, height);
}

// The labels of the listed annotations the floor does not hide and, with a
// clip, whose drawing reaches it (drawn), and of the held annotation.
void drawConfidenceLabels(
    cv::Mat& picture, const ViewState& state, const PictureMapping& m, const std::vector<char>* drawn)
{
    if (picture.empty())
        return;
    QImage image(picture.data, picture.cols, picture.rows, static_cast<int>(picture.step), QImage::Format_RGB888);
    QPainter painter(&image);
    painter.setFont(labelFont(state.labelPointSize));
    const QFontMetrics metrics = painter.fontMetrics();
    const auto draw = [&](const Annotation& annotation) {
        const QString text = QString::fromStdString(confidenceLabel(annotation));
        if (text.isEmpty())
            return;
        const QRect band = labelBand(annotation, metrics, text, m);
        painter.fillRect(band, QColor(0, 0, 0, 160));
        painter.setPen(Qt::white);
        painter.drawText(band.adjusted(2, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop, text);
    };
    for (size_t i = 0; i < state.annotations.size(); ++i) {
        const Annotation& annotation = state.annotations[i];
        if ((drawn && !(*drawn)[i]) || hiddenByFloor(annotation, state.confidenceFloor))
            continue;
        draw(annotation);
    }
    if (state.editing)
        draw(state.heldAnnotation);
}

} // namespace

cv::Rect confidenceLabelBounds(
    const Annotation& annotation, int pointSize, cv::Size size, const PictureMapping& mapping)
{
    const QString text = QString::fromStdString(confidenceLabel(annotation));
    if (text.isEmpty())
        return {};
    const PictureMapping m = mapping.orWhole(size);
    const QImage device(1, 1, QImage::Format_RGB888);
    const QFontMetrics metrics(labelFont(pointSize), &device);
    const QRect band = labelBand(annotation, metrics, text, m);
    // A line height more on every side for glyphs that overhang.
    const int margin = metrics.height();
    return rectWithin(static_cast<long long>(band.left()) - margin, static_cast<long long>(band.top()) - margin,
        static_cast<long long>(band.right()) + margin + 1, static_cast<long long>(band.bottom()) + margin + 1, size);
}

cv::Rect drawnAnnotationBounds(
    const Annotation& annotation, bool labels, int pointSize, cv::Size size, const PictureMapping& mapping)
{
    const cv::Rect drawn = annotationBounds(annotation, size, mapping);
    if (!labels)
        return drawn;
    return uniteRects(drawn, confidenceLabelBounds(annotation, pointSize, size, mapping));
}

// Default mode. With a clip, only what can reach the clip is drawn: the
// pixels inside the clip come out exactly as in a full drawing, those outside
// are left incomplete. (The annotations left out were drawn unchanged before,
// so their class definitions are there already.)
void drawDefaultMode(cv::Mat& picture, ViewState& state, const PixelRegion* clip, const PictureMapping& mapping)
{
    const PictureMapping m = mapping.orWhole(picture.size());
    std::vector<char> drawn;
    if (clip) {
        drawn.reserve(state.annotations.size());
        for (const Annotation& annotation : state.annotations)
            drawn.push_back(reaches(*clip,
                drawnAnnotationBounds(annotation, state.confidenceLabels, state.labelPointSize, picture.size(), m)));
    }
    drawListedAnnotations(picture, state, m, clip ? &drawn : nullptr);
    for (size_t i = 0; i < state.annotations.size(); ++i) {
        const Annotation& annotation = state.annotations[i];
        if (annotation.contours.empty() || (clip && !drawn[i]) || hiddenByFloor(annotation, state.confidenceFloor))
            continue;
        const std::vector<Polygon> polygons = m.polygons(annotation.contours);
        if (isSelected(annotation, state)) {
            for (const Polygon& polygon : polygons)
                drawPolygon(picture, polygon, ViewColours::black, 2);
        }
        for (const Polygon& polygon : polygons)
            drawPolygon(picture, polygon, ViewColours::white, 1);
    }
    if (state.editing) {
        if (!clip
            || reaches(*clip,
                drawnAnnotationBounds(
                    state.heldAnnotation, state.confidenceLabels, state.labelPointSize, picture.size(), m)))
            drawHeldAnnotation(picture, state, true, m);
    }
    if (state.confidenceLabels)
        drawConfidenceLabels(picture, state, m, clip ? &drawn : nullptr);
    if (!clip || reaches(*clip, legendBounds(state, picture.size())))
        drawLegend(picture, state);
}

namespace {

// Dims the whole picture to half except the selected box.
void dimAroundSelection(cv::Mat& picture, const BoundingBox& box, const PictureMapping& m)
{
    const long long left
        = static_cast<long long>(truncateToInt((box.x_c - box.width * 0.5f) * static_cast<float>(m.cols))) - m.origin.x;
    const long long top
        = static_cast<long long>(truncateToInt((box.y_c - box.height * 0.5f) * static_cast<float>(m.rows)))
        - m.origin.y;
    const long long width = truncateToInt(static_cast<float>(m.cols) * box.width);
    const long long height = truncateToInt(static_cast<float>(m.rows) * box.height);
    if (width <= 0 || height <= 0)
        return;
    // Whether the box meets the image is a question of the whole displayed
    // image; the picture may show only a part of it.
    const long long wholeLeft = left + m.origin.x;
    const long long wholeTop = top + m.origin.y;
    if (rectWithin(wholeLeft, wholeTop, wholeLeft + width, wholeTop + height, { m.cols, m.rows }).empty())
        return;
    const cv::Rect focus = rectWithin(left, top, left + width, top + height, picture.size());
    const cv::Mat kept = focus.empty() ? cv::Mat() : picture(focus).clone();
    picture.convertTo(picture, -1, 0.5);
    if (!focus.empty())
        kept.copyTo(picture(focus));
}

} // namespace

void drawKeypointMode(cv::Mat& picture, ViewState& state, const PictureMapping& mapping)
{
    const PictureMapping m = mapping.orWhole(picture.size());
    dimAroundSelection(picture, state.selectedRect, m);
    const auto selected = findByBox(state.annotations, state.selectedRect);
    if (selected != state.annotations.end()) {
        Annotation shown = *selected;
        shown.classes.clear();
        const auto entry = selected->classes.find(state.keypointClassName);
        if (entry != selected->classes.end())
            shown.classes.insert(*entry);
        drawAnnotation(picture, shown, {}, state, m);
    }
    if (const Keypoint* keypoint = findSelectedKeypoint(state)) {
        if (state.drag.dragWhole)
            drawPlusMarker(picture, keypoint->x, keypoint->y, ViewColours::keypointSelectionMain,
                ViewColours::keypointSelectionOutline, m);
        else
            drawCrossMarker(picture, keypoint->x, keypoint->y, ViewColours::keypointSelectionMain,
                ViewColours::keypointSelectionOutline, m);
    }
}

namespace {

// The object mask of an annotation filled from its polygons within bounds:
// the polygons combined by exclusive or, so that holes stay open. OpenCV's
// fill cuts a polygon's edges where the mask ends, which moves them by a
// pixel; bounds must hold all of the polygons on the picture.
cv::Mat polygonMask(const std::vector<Polygon>& polygons, const cv::Rect& bounds)
{
    cv::Mat mask = cv::Mat::zeros(bounds.size(), CV_8UC1);
    cv::Mat single(bounds.size(), CV_8UC1);
    for (const Polygon& polygon : polygons) {
        single.setTo(0);
        fillPolygon(single, polygon, -bounds.tl());
        cv::bitwise_xor(mask, single, mask);
    }
    return mask;
}

// The object mask of an annotation on the whole picture: the annotation's own
// mask scaled, or else the polygons combined by exclusive or, so that holes
// stay open.
cv::Mat wholeObjectMask(
    const Annotation& annotation, const std::vector<Polygon>& polygons, cv::Size size, const PictureMapping& m)
{
    if (!annotation.mask.empty()) {
        cv::Mat scaled;
        if (m.isWhole(size))
            cv::resize(annotation.mask, scaled, size, 0, 0, cv::INTER_LINEAR);
        else
            scaled = scaledPart(annotation.mask, m, size);
        return objectMaskSetPixels(scaled);
    }
    return polygonMask(polygons, cv::Rect({}, size));
}

// The reference drawing of the masks: each annotation's overlay made and
// blended over the whole picture.
void blendEverywhere(cv::Mat& picture, const ViewState& state, const PictureMapping& m)
{
    cv::Mat overlay;
    for (const Annotation& annotation : state.annotations) {
        if (annotation.contours.empty())
            continue;
        const std::vector<Polygon> polygons = m.polygons(annotation.contours);
        const cv::Mat mask = wholeObjectMask(annotation, polygons, picture.size(), m);
        overlay = picture.clone();
        overlay.setTo(ViewColours::white, mask);
        for (const Polygon& polygon : polygons)
            drawPolygon(overlay, polygon, ViewColours::black, 2);
        cv::addWeighted(overlay, 0.5, picture, 0.5, 0.0, picture);
    }
}

} // namespace

cv::Rect segmentationBounds(const Annotation& annotation, const std::vector<Polygon>& polygons, cv::Size size,
    const PictureMapping& m, ObjectMasks& masks)
{
    if (annotation.contours.empty())
        return {};
    const cv::Rect mask
        = annotation.mask.empty() ? polygonBounds(polygons, 0, size) : masks.bounds(annotation.mask, m, size);
    return uniteRects(mask, polygonBounds(polygons, outlineReach, size));
}

cv::Rect segmentationBounds(
    const Annotation& annotation, cv::Size size, const PictureMapping& mapping, ObjectMasks& masks)
{
    const PictureMapping m = mapping.orWhole(size);
    return segmentationBounds(annotation, m.polygons(annotation.contours), size, m, masks);
}

void drawSegmentationMode(cv::Mat& picture, ViewState& state, bool changedRegionOnly, const PictureMapping& mapping,
    const PixelRegion* clip, SegmentationBuffers* buffers)
{
    const PictureMapping m = mapping.orWhole(picture.size());
    if (!changedRegionOnly) {
        drawListedAnnotations(picture, state, m);
        blendEverywhere(picture, state, m);
        if (state.editing)
            drawHeldAnnotation(picture, state, false, m);
        drawLegend(picture, state);
        return;
    }

    SegmentationBuffers ownBuffers;
    SegmentationBuffers& kept = buffers ? *buffers : ownBuffers;
    ObjectMasks& objectMasks = kept.masks;
    const PixelRegion whole { cv::Rect({}, picture.size()) };
    const PixelRegion& region = clip ? *clip : whole;
    std::vector<char> drawn;
    if (clip) {
        drawn.reserve(state.annotations.size());
        for (const Annotation& annotation : state.annotations)
            drawn.push_back(reaches(region, annotationBounds(annotation, picture.size(), m)));
    }
    drawListedAnnotations(picture, state, m, clip ? &drawn : nullptr);

    // The overlay is the picture with one annotation's mask painted white and
    // its outlines drawn black; the picture becomes the average of both. Away
    // from the mask and the outlines both are equal and the average changes
    // nothing, so only the parts of the region around them are made and
    // blended.
    cv::Mat& overlay = kept.overlay;
    std::vector<cv::Rect> parts;
    cv::Mat filled;
    for (const Annotation& annotation : state.annotations) {
        if (annotation.contours.empty())
            continue;
        const std::vector<Polygon> polygons = m.polygons(annotation.contours);
        const cv::Rect bounds = segmentationBounds(annotation, polygons, picture.size(), m, objectMasks);
        parts.clear();
        for (const cv::Rect& rect : region) {
            const cv::Rect part = rect & bounds;
            if (!part.empty())
                parts.push_back(part);
        }
        if (parts.empty())
            continue;
        overlay.create(picture.size(), picture.type());
        const cv::Rect filledBounds = annotation.mask.empty() ? polygonBounds(polygons, 0, picture.size()) : cv::Rect();
        if (!filledBounds.empty())
            filled = polygonMask(polygons, filledBounds);
        for (const cv::Rect& part : parts) {
            picture(part).copyTo(overlay(part));
            if (!annotation.mask.empty()) {
                overlay(part).setTo(ViewColours::white, objectMasks.within(annotation.mask, m, picture.size(), part));
            } else {
                const cv::Rect inside = part & filledBounds;
                if (!inside.empty())
                    overlay(inside).setTo(ViewColours::white, filled(inside - filledBounds.tl()));
            }
        }
        for (const Polygon& polygon : polygons)
            drawPolygon(overlay, polygon, ViewColours::black, 2);
        for (const cv::Rect& part : parts) {
            cv::Mat target = picture(part);
            cv::addWeighted(overlay(part), 0.5, target, 0.5, 0.0, target);
        }
    }

    if (state.editing && (!clip || reaches(region, annotationBounds(state.heldAnnotation, picture.size(), m))))
        drawHeldAnnotation(picture, state, false, m);
    if (!clip || reaches(region, legendBounds(state, picture.size())))
        drawLegend(picture, state);
}

EdgeHighlights dragHighlights(const ViewState& state)
{
    return { state.drag.highlightsLeft(), state.drag.highlightsRight(), state.drag.highlightsTop(),
        state.drag.highlightsBottom() };
}

void addDrawnClassDefinitions(ViewState& state)
{
    const auto add = [&](const Annotation& annotation) {
        for (const ClassEntry& entry : annotation.classes) {
            if (!findClassDefinition(state.classDefinitions, entry.name))
                state.classDefinitions.push_back({ entry.name, {} });
        }
    };
    for (const Annotation& annotation : state.annotations)
        add(annotation);
    if (state.editing)
        add(state.heldAnnotation);
}

void drawAnnotation(cv::Mat& picture, const Annotation& annotation, EdgeHighlights highlights, ViewState& state,
    const PictureMapping& mapping)
{
    const PictureMapping m = mapping.orWhole(picture.size());
    for (const ClassEntry& entry : annotation.classes) {
        if (!findClassDefinition(state.classDefinitions, entry.name))
            state.classDefinitions.push_back({ entry.name, {} });
        drawKeypoints(picture, entry, findClassDefinition(state.classDefinitions, entry.name)->Keypoints, m);
    }

    const BoxCorners box = boxCorners(annotation.rect, m);
    if (annotation.classes.empty()) {
        if (isSelected(annotation, state))
            cv::rectangle(picture, box.topLeft, box.bottomRight, ViewColours::black, 3, cv::LINE_8);
        cv::rectangle(picture, box.topLeft, box.bottomRight, ViewColours::white, 1, cv::LINE_8);
        drawEdges(picture, box, highlights, ViewColours::white, 2);
        return;
    }

    // One stripe per class: the first class gets the widest line, each further
    // one a line 4 pixels narrower over the middle of the previous ones.
    const long long classCount = static_cast<long long>(annotation.classes.size());
    long long thickness = 2 * (2 * classCount - 1) + (isSelected(annotation, state) ? 1 : 0);
    for (const ClassEntry& entry : annotation.classes) {
        const int drawn = static_cast<int>(std::min<long long>(thickness, maxLineThickness));
        cv::rectangle(picture, box.topLeft, box.bottomRight, classColour(entry.name, 1.0), drawn, cv::LINE_8);
        drawEdges(picture, box, highlights, classColour(entry.name, 0.6), drawn);
        thickness -= 4;
    }
}

namespace {

// Two strokes through (x, y), each from its centre offset by (dx, dy) to the
// opposite offset: an outline two pixels wide, then the main colour on it.
void drawTwoStrokeMarker(cv::Mat& picture, float x, float y, const cv::Scalar& main, const cv::Scalar& outline,
    const PictureMapping& mapping, cv::Point2f first, cv::Point2f second)
{
    const PictureMapping m = mapping.orWhole(picture.size());
    const float cx = x * static_cast<float>(m.cols);
    const float cy = y * static_cast<float>(m.rows);
    const auto at = [&](float px, float py) { return m.shift({ truncateToInt(px), truncateToInt(py) }); };
    const cv::Point a = at(cx + first.x, cy + first.y), b = at(cx - first.x, cy - first.y);
    const cv::Point c = at(cx + second.x, cy + second.y), d = at(cx - second.x, cy - second.y);
    for (const auto& [colour, thickness] : { std::pair { outline, 2 }, std::pair { main, 1 } }) {
        cv::line(picture, a, b, colour, thickness, cv::LINE_8);
        cv::line(picture, c, d, colour, thickness, cv::LINE_8);
    }
}

} // namespace

void drawCrossMarker(cv::Mat& picture, float x, float y, const cv::Scalar& main, const cv::Scalar& outline,
    const PictureMapping& mapping)
{
    drawTwoStrokeMarker(picture, x, y, main, outline, mapping, { 5, 5 }, { -5, 5 });
}

void drawPlusMarker(cv::Mat& picture, float x, float y, const cv::Scalar& main, const cv::Scalar& outline,
    const PictureMapping& mapping)
{
    drawTwoStrokeMarker(picture, x, y, main, outline, mapping, { 8, 0 }, { 0, 8 });
}

void drawLegend(cv::Mat& picture, const ViewState& state)
{
    const Annotation* focused = focusedAnnotation(state);
    const std::vector<std::string> lines = legendLines(focused);
    if (lines.empty() || picture.empty())
        return;
    const std::vector<std::string> names = classNames(&focused->classes);

    QImage image(picture.data, picture.cols, picture.rows, static_cast<int>(picture.step), QImage::Format_RGB888);
    QPainter painter(&image);
    painter.setFont(legendFont(state.labelPointSize));
    const QFontMetrics metrics = painter.fontMetrics();
    const int lineHeight = metrics.height();
    int widest = 0;
    for (const std::string& line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(line)));

    const int count = static_cast<int>(lines.size());
    painter.fillRect(QRect(0, -1, 2 + widest, count * (lineHeight + 2)), QColor(0, 0, 0, 128));
    int top = -1;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Each line in its class's colour; an id without class in white.
        painter.setPen(i < names.size() ? toQColor(classColour(names[i], 1.0)) : QColor(Qt::white));
        painter.drawText(QRect(2, top, std::max(widest, picture.cols), lineHeight + 2), Qt::AlignLeft | Qt::AlignTop,
            QString::fromStdString(lines[i]));
        top += lineHeight + 2;
    }
}
