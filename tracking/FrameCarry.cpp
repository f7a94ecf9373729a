/*
 * Carries annotations between neighbouring frames by following points with pyramidal Lucas-Kanade
 * flow, forward and then back. carryToFrame puts every object's corners (found under searchMask)
 * and keypoints into one shared point list, with ObjectPoints recording each object's ranges, and
 * runs the flow once per direction. For each object, boxMotion then turns the surviving corners
 * into a median scale and centre, and a series of checks decides whether the object is lost. A
 * carried object gets its box, keypoints and contours moved by that motion, and a segmenter's
 * outline may replace the moved contours; a lost object is reported with a reason. withCarried
 * merges carried annotations into a target frame's list by id.
 */
#include "tracking/FrameCarry.h"

#include "annotation/Outlines.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <cmath>

namespace {

// The pyramid and search window of the flow: three levels reach shifts of
// some 60 pixels between neighbouring frames.
const cv::Size kFlowWindow(21, 21);
constexpr int kFlowLevels = 3;

// Takes the median by partial sort; for an even count it averages the middle element with the
// largest one that nth_element left below it. An empty input gives 0. Example: {4,1,3,2} puts 3 at
// index 2, the lower half's maximum is 2, and the result is 2.5.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    double result = *middle;
    if (values.size() % 2 == 0) {
        result = (result + *std::max_element(values.begin(), middle)) / 2.0;
    }
    return result;
}

// Converts a relative centre-and-size box into a pixel rect given by its top-left corner. Example:
// x_c 0.5 and width 0.2 on 1000 columns give x 400 and width 200.
cv::Rect2d pixelBox(const BoundingBox& box, cv::Size size)
{
    return { (box.x_c - box.width / 2.0) * size.width, (box.y_c - box.height / 2.0) * size.height,
        box.width * static_cast<double>(size.width), box.height * static_cast<double>(size.height) };
}

// Inverse of pixelBox. Nothing is clamped, so the values may fall outside 0..1.
BoundingBox relativeBox(const cv::Rect2d& box, cv::Size size)
{
    return { static_cast<float>((box.x + box.width / 2.0) / size.width),
        static_cast<float>((box.y + box.height / 2.0) / size.height), static_cast<float>(box.width / size.width),
        static_cast<float>(box.height / size.height) };
}

// Where the corners are looked for: the object's outline when it has one,
// else its box; only the part inside the picture.
cv::Mat searchMask(const Annotation& annotation, const cv::Rect& area, cv::Size size)
{
    // The mask is in the clipped area's coordinates, not the picture's.
    cv::Mat mask(area.size(), CV_8U, cv::Scalar(0));
    if (annotation.contours.empty()) {
        mask.setTo(255);
        return mask;
    }
    std::vector<std::vector<cv::Point>> polygons = contoursToPixels(annotation.contours, size.width, size.height);
    // Contours arrive in whole-picture pixels; shifting them by the area's top-left corner puts
    // them in mask coordinates.
    for (auto& polygon : polygons)
        for (cv::Point& point : polygon)
            point -= area.tl();
    cv::fillPoly(mask, polygons, cv::Scalar(255));
    // A corner on the outline itself belongs to the object as much as to what is behind it.
    cv::dilate(mask, mask, cv::getStructuringElement(cv::MORPH_RECT, { 5, 5 }));
    if (cv::countNonZero(mask) == 0)
        mask.setTo(255); // an outline that misses its box: the box it is
    return mask;
}

// The part of an image of size that a box covers, as a share of the box.
double insideShare(const cv::Rect2d& box, cv::Size size)
{
    const double area = box.width * box.height;
    // The negated comparison also catches a NaN area, which then counts as wholly outside the
    // picture.
    if (!(area > 0.0))
        return 0.0;
    const cv::Rect2d inside = box & cv::Rect2d(0, 0, size.width, size.height);
    return inside.area() / area;
}

// True for a box within one pixel of any edge. It tells an object leaving the picture apart from
// one the flow lost.
bool touchesBorder(const cv::Rect2d& box, cv::Size size)
{
    return box.x <= 1.0 || box.y <= 1.0 || box.x + box.width >= size.width - 1.0
        || box.y + box.height >= size.height - 1.0;
}

// Corners occupy [first, first+count) of the shared list, and keypoints occupy [keypointsFirst,
// keypointsFirst+keypointCount).
struct ObjectPoints {
    std::size_t first = 0; // index of its first point in the common lists
    std::size_t count = 0; // corners found on frame A
    std::size_t keypointsFirst = 0;
    std::size_t keypointCount = 0;
};

// The similarity (scale about the box centre, then shift) that the points of
// one object followed. Fewer than two points give no scale.
struct BoxMotion {
    double scale = 1.0;
    cv::Point2d centre; // the box centre on frame B
    std::size_t survivors = 0;
};

// Only corners vote, not keypoints. The scale is the median ratio of pairwise distances on B to
// the same distances on A; pairs closer than 3 pixels on A are skipped because small errors swing
// their ratio.
BoxMotion boxMotion(const std::vector<cv::Point2f>& from, const std::vector<cv::Point2f>& to,
    const std::vector<bool>& good, const ObjectPoints& object, cv::Point2d centreA)
{
    std::vector<std::size_t> kept;
    for (std::size_t i = object.first; i < object.first + object.count; ++i)
        if (good[i])
            kept.push_back(i);
    BoxMotion motion;
    motion.survivors = kept.size();
    // With no survivors the result keeps scale 1 and a zero centre; the caller judges the object
    // by its survivor count.
    if (kept.empty())
        return motion;
    std::vector<double> ratios;
    for (std::size_t a = 0; a < kept.size(); ++a) {
        for (std::size_t b = a + 1; b < kept.size(); ++b) {
            const double before = cv::norm(from[kept[a]] - from[kept[b]]);
            if (before < 3.0)
                continue;
            ratios.push_back(cv::norm(to[kept[a]] - to[kept[b]]) / before);
        }
    }
    if (!ratios.empty())
        motion.scale = median(std::move(ratios));
    std::vector<double> xs;
    std::vector<double> ys;
    for (std::size_t i : kept) {
        // Each point predicts B's centre by undoing its scaled offset from A's centre. Example: a
        // point 10 px right of centreA, with scale 1.2 and landing at x 512, predicts x 500. The
        // median prediction per axis resists a few bad tracks.
        xs.push_back(to[i].x - motion.scale * (from[i].x - centreA.x));
        ys.push_back(to[i].y - motion.scale * (from[i].y - centreA.y));
    }
    motion.centre = { median(std::move(xs)), median(std::move(ys)) };
    return motion;
}

// Moves a relative point of frame A by the motion of its box.
ContourPoint movedPoint(float x, float y, const BoxMotion& motion, cv::Point2d centreA, cv::Size size)
{
    // Scales the point's pixel offset from A's centre about the new centre, then converts the
    // result back to relative coordinates.
    const double px = motion.centre.x + motion.scale * (x * size.width - centreA.x);
    const double py = motion.centre.y + motion.scale * (y * size.height - centreA.y);
    return { static_cast<float>(px / size.width), static_cast<float>(py / size.height) };
}

} // namespace

QString carryLossText(CarryLossReason reason)
{
    switch (reason) {
    case CarryLossReason::LeftPicture:
        return QStringLiteral("it left the picture");
    case CarryLossReason::Collapsed:
        return QStringLiteral("its box collapsed");
    // TooFewPoints breaks out to the flow message.
    case CarryLossReason::TooFewPoints:
        break;
    }
    return QStringLiteral("the flow lost it");
}

QString carriedObjectName(const CarryLoss& loss)
{
    // A negative id means the object has none.
    if (loss.id >= 0 && !loss.className.isEmpty())
        return QString("#%1 (%2)").arg(loss.id).arg(loss.className);
    if (loss.id >= 0)
        return QString("#%1").arg(loss.id);
    if (!loss.className.isEmpty())
        return loss.className;
    return QStringLiteral("an annotation without id");
}

cv::Mat carryGrey(const cv::Mat& frame)
{
    // Grey input is returned as it is, sharing the caller's data.
    if (frame.channels() == 1)
        return frame;
    cv::Mat grey;
    // Four channels are read as BGRA; any other count is read as BGR.
    cv::cvtColor(frame, grey, frame.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
    return grey;
}

FrameCarryResult carryToFrame(const cv::Mat& frameA, const cv::Mat& frameB, const std::vector<Annotation>& annotations,
    const CarrySettings& settings, const CarrySegmenter& segmenter)
{
    FrameCarryResult result;
    if (annotations.empty())
        return result;
    const cv::Mat greyA = carryGrey(frameA);
    const cv::Mat greyB = carryGrey(frameB);
    // Frame A's size is used for both frames, so B must match it.
    const cv::Size size = greyA.size();
    const cv::Rect picture({ 0, 0 }, size);

    // Every object's corners and keypoints in one list, so that the flow runs
    // once each way for all objects.
    std::vector<cv::Point2f> points;
    std::vector<ObjectPoints> objects(annotations.size());
    for (std::size_t k = 0; k < annotations.size(); ++k) {
        const Annotation& annotation = annotations[k];
        objects[k].first = points.size();
        // The search area is the box clipped to the picture. Below 3 pixels on a side no corners
        // are sought, and count stays 0.
        const cv::Rect area = cv::Rect(pixelBox(annotation.rect, size)) & picture;
        if (area.width >= 3 && area.height >= 3) {
            std::vector<cv::Point2f> corners;
            cv::goodFeaturesToTrack(
                greyA(area), corners, settings.maxPointsPerObject, 0.01, 3.0, searchMask(annotation, area, size), 3);
            for (cv::Point2f& corner : corners)
                points.push_back(corner + cv::Point2f(area.tl()));
            objects[k].count = corners.size();
        }
        objects[k].keypointsFirst = points.size();
        // Keypoints follow the corners in class-set order, then keypoint order. The carry loop
        // below walks them in the same order, so the two loops must stay aligned.
        for (const ClassEntry& entry : annotation.classes)
            for (const Keypoint& keypoint : entry.keypoints)
                points.emplace_back(keypoint.x * size.width, keypoint.y * size.height);
        objects[k].keypointCount = points.size() - objects[k].keypointsFirst;
    }

    std::vector<cv::Point2f> forward;
    std::vector<cv::Point2f> back;
    std::vector<bool> good(points.size(), false);
    // With no points, good stays all false and forward stays empty.
    if (!points.empty()) {
        std::vector<unsigned char> statusForward;
        std::vector<unsigned char> statusBack;
        std::vector<float> errors;
        std::vector<cv::Mat> pyramidA;
        std::vector<cv::Mat> pyramidB;
        // Both pyramids are built once and shared by the two flow passes.
        cv::buildOpticalFlowPyramid(greyA, pyramidA, kFlowWindow, kFlowLevels);
        cv::buildOpticalFlowPyramid(greyB, pyramidB, kFlowWindow, kFlowLevels);
        cv::calcOpticalFlowPyrLK(pyramidA, pyramidB, points, forward, statusForward, errors, kFlowWindow, kFlowLevels);
        cv::calcOpticalFlowPyrLK(pyramidB, pyramidA, forward, back, statusBack, errors, kFlowWindow, kFlowLevels);
        // A point is good only when both passes found it and it comes back within
        // maxRoundTripPixels. Example: a start at (10,10) returning to (10.6,10.6) misses by about
        // 0.85 and is kept at the default 1.0.
        for (std::size_t i = 0; i < points.size(); ++i)
            good[i] = statusForward[i] != 0 && statusBack[i] != 0
                && cv::norm(back[i] - points[i]) <= settings.maxRoundTripPixels;
    }

    for (std::size_t k = 0; k < annotations.size(); ++k) {
        const Annotation& annotation = annotations[k];
        const ObjectPoints& object = objects[k];
        // Box A is not clipped here, unlike the corner search area.
        const cv::Rect2d boxA = pixelBox(annotation.rect, size);
        const cv::Point2d centreA(boxA.x + boxA.width / 2.0, boxA.y + boxA.height / 2.0);
        const BoxMotion motion = boxMotion(points, forward, good, object, centreA);

        CarryLoss loss;
        loss.id = annotation.id;
        loss.box = annotation.rect;
        if (!annotation.classes.empty())
            loss.className = QString::fromStdString(annotation.classes.begin()->name);

        // Box B keeps A's aspect ratio, scaled about the new centre.
        const cv::Rect2d boxB(motion.centre.x - boxA.width * motion.scale / 2.0,
            motion.centre.y - boxA.height * motion.scale / 2.0, boxA.width * motion.scale, boxA.height * motion.scale);
        // The object is lost when survivors fall below minPoints or below minSurvivingShare of the
        // corners found on A. Example: 30 corners with share 0.2 need at least 6 survivors.
        const bool tooFew = static_cast<int>(motion.survivors) < settings.minPoints
            || static_cast<double>(motion.survivors) < settings.minSurvivingShare * static_cast<double>(object.count);
        if (tooFew) {
            // Too few points on a box at the edge is reported as the object leaving the picture.
            loss.reason = touchesBorder(boxA, size) ? CarryLossReason::LeftPicture : CarryLossReason::TooFewPoints;
            result.lost.push_back(loss);
            continue;
        }
        // Example: half the box outside gives a share of 0.5, which still passes the default
        // minimum.
        if (insideShare(boxB, size) < settings.minInsideShare) {
            loss.reason = CarryLossReason::LeftPicture;
            result.lost.push_back(loss);
            continue;
        }
        const cv::Rect2d visible = boxB & cv::Rect2d(0, 0, size.width, size.height);
        // A scale outside 1/maxScaleStep to maxScaleStep (0.625 to 1.6 by default), or a visible
        // part under minSidePixels on a side, counts as a collapse.
        if (motion.scale > settings.maxScaleStep || motion.scale < 1.0 / settings.maxScaleStep
            || visible.width < settings.minSidePixels || visible.height < settings.minSidePixels) {
            loss.reason = CarryLossReason::Collapsed;
            result.lost.push_back(loss);
            continue;
        }

        Annotation carried = annotation;
        carried.rect = relativeBox(boxB, size);
        // The mask holds frame A's pixels, so it is cleared rather than moved.
        carried.mask = cv::Mat();
        // Keypoints: where the flow took them, else moved with the box.
        std::size_t index = object.keypointsFirst;
        // index walks the object's keypoint range in the order the collection loop filled it.
        ClassSet classes;
        for (const ClassEntry& entry : annotation.classes) {
            ClassEntry moved = entry;
            KeypointSet keypoints;
            for (Keypoint keypoint : entry.keypoints) {
                if (good[index]) {
                    keypoint.x = forward[index].x / static_cast<float>(size.width);
                    keypoint.y = forward[index].y / static_cast<float>(size.height);
                } else {
                    const ContourPoint point = movedPoint(keypoint.x, keypoint.y, motion, centreA, size);
                    keypoint.x = point.x;
                    keypoint.y = point.y;
                }
                ++index;
                keypoints.insert(keypoint);
            }
            moved.keypoints = std::move(keypoints);
            classes.insert(std::move(moved));
        }
        carried.classes = std::move(classes);
        // Contours move with the box; the segmenter's outline may still replace them below.
        for (Contour& contour : carried.contours)
            for (ContourPoint& point : contour)
                point = movedPoint(point.x, point.y, motion, centreA, size);
        if (segmenter) {
            // The segmenter gets the carried box relative to frame B. Its outline is used only
            // when non-empty and its bounding box differs from a default-constructed BoundingBox;
            // the rect is then refitted to that outline.
            if (std::optional<std::vector<Contour>> outline = segmenter(carried.rect); outline && !outline->empty()) {
                const BoundingBox fitted = contoursBoundingBox(*outline);
                if (!(fitted == BoundingBox {})) {
                    carried.contours = std::move(*outline);
                    carried.rect = fitted;
                }
            }
        }
        result.carried.push_back(std::move(carried));
    }
    return result;
}

// First drops each target annotation that shares a non-negative id with a carried one. Carried
// annotations with a negative id match nothing here and can replace something only through the
// inserts below.
AnnotationList withCarried(const AnnotationList& target, const std::vector<Annotation>& carried)
{
    std::vector<Annotation> kept;
    for (const Annotation& annotation : target) {
        const bool replaced = std::any_of(carried.begin(), carried.end(), [&annotation](const Annotation& incoming) {
            return incoming.id >= 0 ? incoming.id == annotation.id : false;
        });
        if (!replaced)
            kept.push_back(annotation);
    }
    AnnotationList merged;
    // The carried ones first: one that lands exactly on an annotation already
    // there (the same box and confidences) takes its place.
    for (const Annotation& annotation : carried)
        merged.insert(annotation);
    for (const Annotation& annotation : kept)
        merged.insert(annotation);
    return merged;
}
