/*
 * Keeps traced outlines within a point budget and records what was cut. traceOutline counts the
 * mask's boundary pairs to choose between flat and hierarchical retrieval, traces the contours,
 * then passes them to limitOutlinePoints. limitOutlinePoints simplifies them and, if they still
 * have too many points, drops the smallest by area. ModelLimitNotes accumulates these cuts across
 * calls, and describe turns the totals into one sentence.
 */
#include "inference/ModelLimits.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace {

std::size_t pointCount(const std::vector<std::vector<cv::Point>>& contours)
{
    std::size_t count = 0;
    for (const auto& contour : contours)
        count += contour.size();
    return count;
}

} // namespace

void ModelLimitNotes::add(const ModelLimitNotes& other)
{
    // Cut flags combine with or and counts add up, so notes from several detections or images
    // merge into one summary.
    candidatesCut = candidatesCut || other.candidatesCut;
    candidatesKept += other.candidatesKept;
    outlinesSimplified += other.outlinesSimplified;
    outlinePointsBefore += other.outlinePointsBefore;
    outlinePointsAfter += other.outlinePointsAfter;
    contoursDropped += other.contoursDropped;
}

std::string describe(const ModelLimitNotes& notes)
{
    std::string text;
    if (notes.candidatesCut)
        text += "the detector found more candidates than " + std::to_string(notes.candidatesKept)
            + "; only the most confident " + std::to_string(notes.candidatesKept) + " were compared for overlaps";
    if (notes.outlinesSimplified > 0) {
        if (!text.empty())
            text += "; ";
        text += std::to_string(notes.outlinesSimplified) + (notes.outlinesSimplified == 1 ? " outline" : " outlines")
            + " of more than " + std::to_string(kMaxOutlinePoints) + " points simplified ("
            + std::to_string(notes.outlinePointsBefore) + " points to " + std::to_string(notes.outlinePointsAfter);
        if (notes.contoursDropped > 0)
            text += ", " + std::to_string(notes.contoursDropped) + " smallest contours left out";
        text += ")";
    }
    return text;
}

std::vector<std::vector<cv::Point>> traceOutline(
    cv::Mat& binary, cv::Point offset, ModelLimitNotes* notes, std::size_t maxPoints)
{
    // Neighbours that differ, across and down: every contour point lies on
    // such a pair, so this bounds the points the tracing can give.
    std::size_t boundary = 0;
    cv::Mat differs;
    // A single column or row has no neighbours across or down, so that comparison is skipped.
    if (binary.cols > 1) {
        cv::compare(binary.colRange(1, binary.cols), binary.colRange(0, binary.cols - 1), differs, cv::CMP_NE);
        boundary += static_cast<std::size_t>(cv::countNonZero(differs));
    }
    if (binary.rows > 1) {
        cv::compare(binary.rowRange(1, binary.rows), binary.rowRange(0, binary.rows - 1), differs, cv::CMP_NE);
        boundary += static_cast<std::size_t>(cv::countNonZero(differs));
    }
    // More than eight boundary pairs per allowed point switches to RETR_LIST, which skips building
    // the hierarchy. For example, maxPoints 1000 and 9000 differing pairs gives RETR_LIST.
    const int mode = boundary > 8 * maxPoints ? cv::RETR_LIST : cv::RETR_TREE;
    std::vector<std::vector<cv::Point>> contours;
    // The offset moves every point from the region's coordinates back to the whole image's.
    cv::findContours(binary, contours, mode, cv::CHAIN_APPROX_SIMPLE, offset);
    limitOutlinePoints(contours, notes, maxPoints);
    return contours;
}

void limitOutlinePoints(std::vector<std::vector<cv::Point>>& contours, ModelLimitNotes* notes, std::size_t maxPoints)
{
    const std::size_t before = pointCount(contours);
    // At or under the limit, the contours stay exactly as traced and nothing is noted.
    if (before <= maxPoints)
        return;
    for (auto& contour : contours) {
        // Contours of three points or fewer are kept as they are. Longer ones are approximated as
        // closed polygons within one pixel of the original.
        if (contour.size() <= 3)
            continue;
        std::vector<cv::Point> simplified;
        cv::approxPolyDP(contour, simplified, 1.0, true);
        contour = std::move(simplified);
    }
    int dropped = 0;
    if (pointCount(contours) > maxPoints) {
        // Largest area first; the smallest go until the rest fit.
        std::vector<std::size_t> order(contours.size());
        std::iota(order.begin(), order.end(), std::size_t(0));
        std::vector<double> areas(contours.size());
        for (std::size_t i = 0; i < contours.size(); ++i)
            areas[i] = std::abs(cv::contourArea(contours[i]));
        // The stable sort keeps trace order among equal areas, so ties are settled the same way on
        // every run.
        std::stable_sort(
            order.begin(), order.end(), [&areas](std::size_t a, std::size_t b) { return areas[a] > areas[b]; });
        std::vector<bool> keep(contours.size(), false);
        std::size_t total = 0;
        // A contour that does not fit is skipped, but later ones may still fit. With a limit of
        // 100 and point counts 60, 50 and 30 in area order, 60 and 30 are kept.
        for (std::size_t index : order) {
            if (total + contours[index].size() > maxPoints)
                continue;
            total += contours[index].size();
            keep[index] = true;
        }
        std::vector<std::vector<cv::Point>> kept;
        // Kept contours keep their traced order; each one left out is counted.
        for (std::size_t i = 0; i < contours.size(); ++i) {
            if (keep[i])
                kept.push_back(std::move(contours[i]));
            else
                ++dropped;
        }
        contours = std::move(kept);
    }
    // Each call that went over the limit counts as one simplified outline, even when no contour
    // was dropped.
    if (notes) {
        ++notes->outlinesSimplified;
        notes->outlinePointsBefore += before;
        notes->outlinePointsAfter += pointCount(contours);
        notes->contoursDropped += dropped;
    }
}
