#pragma once

#include "annotation/Annotation.h"

#include <opencv2/core/types.hpp>

#include <cstddef>
#include <string>
#include <vector>

// Bounds on what a model's output may cost (the bound on the candidates
// entering suppression is CandidateCollector's, in PostProcess.h). A model is outside input like an
// image file: its outputs decide how many candidates reach suppression, whose
// cost grows with the square of their number, how many points an outline has
// (and so how large the annotation file grows), and how large an input it
// asks the program to prepare. Each bound keeps ordinary models untouched and
// says when it applied.

// The most points of one object's outline (all its contours together).
inline constexpr std::size_t kMaxOutlinePoints = 10000;

// The largest input a detector may declare, in pixels (4096 x 4096).
inline constexpr long long kMaxDetectorInputPixels = 4096LL * 4096LL;

// What the bounds left out during one piece of model work.
struct ModelLimitNotes {
    bool candidatesCut = false; // more were found than may enter suppression (kCandidateLimit)
    std::size_t candidatesKept = 0; // when cut: those that entered it
    int outlinesSimplified = 0;
    std::size_t outlinePointsBefore = 0; // over the simplified outlines
    std::size_t outlinePointsAfter = 0;
    int contoursDropped = 0;

    [[nodiscard]] bool any() const { return candidatesCut || outlinesSimplified > 0; }
    void add(const ModelLimitNotes& other);
};

// The notes as sentences for the user; empty when no bound applied.
[[nodiscard]] std::string describe(const ModelLimitNotes& notes);

// Keeps pixel contours within maxPoints points in all. Within the bound
// nothing changes. Beyond it every contour is simplified (Douglas-Peucker,
// closed, a tolerance of one pixel, so the outline stays within a pixel of
// the mask's); if that is still too many, the contours of least area are
// left out until the rest fit. Notes what it did.
void limitOutlinePoints(
    std::vector<std::vector<cv::Point>>& contours, ModelLimitNotes* notes, std::size_t maxPoints = kMaxOutlinePoints);

// The contours of a binary mask (8-bit, 0 or 255; changed), traced with full
// hierarchy and simple chains and shifted by offset, then kept within
// maxPoints (limitOutlinePoints). The hierarchy costs time that grows with
// the square of the number of holes; a mask with more boundary than any
// outline within the bound can have (a checkerboard) is traced without it,
// which finds the same contours in another order.
[[nodiscard]] std::vector<std::vector<cv::Point>> traceOutline(
    cv::Mat& binary, cv::Point offset, ModelLimitNotes* notes, std::size_t maxPoints = kMaxOutlinePoints);
