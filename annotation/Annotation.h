#pragma once

#include "annotation/SortedSet.h"

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include <string>
#include <vector>

// The records that hold the annotations of one image. All geometry is relative
// to the image: x divided by the image width, y by the image height, origin at
// the top-left corner, y growing downwards. Values outside 0..1 are allowed in
// memory; only the written copy of a box is clamped to the image.

// A box as centre and size. An all-zero box is the editor's "nothing selected".
struct BoundingBox {
    float x_c = 0.0f;
    float y_c = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

// Exact float equality of all four values: annotations are identified by their box.
[[nodiscard]] bool operator==(const BoundingBox& a, const BoundingBox& b);
[[nodiscard]] bool operator!=(const BoundingBox& a, const BoundingBox& b);

struct Keypoint {
    std::string key; // UTF-8 name, e.g. a body part
    float conf = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
};

[[nodiscard]] bool operator==(const Keypoint& a, const Keypoint& b);
[[nodiscard]] bool operator!=(const Keypoint& a, const Keypoint& b);

// Orders keypoints by key, byte-wise on the UTF-8 bytes (a prefix first).
// Also compares a keypoint with a bare key, so a set can be searched by name.
struct KeypointOrder {
    using is_transparent = void;
    bool operator()(const Keypoint& a, const Keypoint& b) const { return a.key < b.key; }
    bool operator()(const Keypoint& a, const std::string& key) const { return a.key < key; }
    bool operator()(const std::string& key, const Keypoint& b) const { return key < b.key; }
};

// At most one keypoint per key; a second insert under the same key is ignored.
using KeypointSet = SortedSet<Keypoint, KeypointOrder>;

// One class assignment of an annotation, with the keypoints of that class on the object.
struct ClassEntry {
    std::string name; // UTF-8
    float conf = 0.0f;
    KeypointSet keypoints;
};

[[nodiscard]] bool operator==(const ClassEntry& a, const ClassEntry& b);
[[nodiscard]] bool operator!=(const ClassEntry& a, const ClassEntry& b);

// Orders class entries by name, byte-wise; searchable by a bare name.
struct ClassEntryOrder {
    using is_transparent = void;
    bool operator()(const ClassEntry& a, const ClassEntry& b) const { return a.name < b.name; }
    bool operator()(const ClassEntry& a, const std::string& name) const { return a.name < name; }
    bool operator()(const std::string& name, const ClassEntry& b) const { return name < b.name; }
};

// At most one entry per name; a second insert under the same name is ignored.
using ClassSet = SortedSet<ClassEntry, ClassEntryOrder>;

struct ContourPoint {
    float x = 0.0f;
    float y = 0.0f;
};

[[nodiscard]] bool operator==(const ContourPoint& a, const ContourPoint& b);
[[nodiscard]] bool operator!=(const ContourPoint& a, const ContourPoint& b);

// One closed outline: the last point joins the first.
using Contour = std::vector<ContourPoint>;

// One object on the image.
struct Annotation {
    BoundingBox rect;
    ClassSet classes;
    int id = -1; // instance id; -1 when there is none
    std::vector<Contour> contours;
    // Per-pixel mask from the segment-anything decoder, at any resolution;
    // pixels above 0 belong to the object. Never written to a file. cv::Mat
    // copies share the pixel buffer, so copies of an annotation share it too.
    cv::Mat mask;
};

// Box, classes, id and contours are equal; the mask is not compared.
[[nodiscard]] bool operator==(const Annotation& a, const Annotation& b);
[[nodiscard]] bool operator!=(const Annotation& a, const Annotation& b);

// The sum of the class confidences, accumulated in 32-bit float in class order
// (0 without classes).
[[nodiscard]] float confidenceSum(const Annotation& annotation);

// The order of an image's annotations: boxes field by field (x_c, y_c, width,
// height) with float less-than, then the confidence sum, smaller first. Equal
// boxes with equal sums are equivalent, whatever their classes, id, contours
// or mask.
struct AnnotationOrder {
    bool operator()(const Annotation& a, const Annotation& b) const;
};

// All annotations of one image, in the order above: the order the file lists
// them in and the view draws them in. Inserting an annotation equivalent to
// one already held leaves the list unchanged. Change a held annotation with
// modify(): a change of its keypoints, contours, id or mask stays in place; a
// change of its box or class confidences moves it to its new place, and is
// undone (modify returns false) if it would make it equivalent to another.
using AnnotationList = SortedSet<Annotation, AnnotationOrder>;

// The first annotation, in list order, whose four box values equal box exactly; end() if none.
[[nodiscard]] AnnotationList::const_iterator findByBox(const AnnotationList& list, const BoundingBox& box);

// Removes the first annotation whose box equals box exactly; returns whether one was removed.
bool eraseByBox(AnnotationList& list, const BoundingBox& box);

// The box as a pixel rectangle (left, top, width, height) of an imageWidth x
// imageHeight image. Left = (x_c - width/2) * imageWidth and width =
// imageWidth * width, in float, truncated toward zero; then a negative left
// becomes 0, a negative width 0, a left past the image the image width, and a
// width reaching past the right edge is cut there. A left edge moved up to 0
// keeps its width. Top and height likewise. Values beyond the int range
// saturate; NaN counts as 0.
[[nodiscard]] cv::Rect toPixelRect(const BoundingBox& box, int imageWidth, int imageHeight);

// The contours as integer polygons on an imageWidth x imageHeight image, one
// per contour, each point scaled in float and truncated toward zero
// (saturating at the int range; NaN counts as 0).
[[nodiscard]] std::vector<std::vector<cv::Point>> contoursToPixels(
    const std::vector<Contour>& contours, int imageWidth, int imageHeight);

// The box cut at the image border, in float: a box reaching past an edge keeps
// its part inside the image, its opposite edge staying where it was (left
// side first, then right, then top and bottom). A box lying wholly outside
// the image has no part inside: it becomes a box of zero width (or height) on
// the edge it lies beyond, rather than a box of negative size. The one clamp
// of the program: written files, post-processed detections and every box edit
// go through it.
[[nodiscard]] BoundingBox clampedToImage(BoundingBox box);

// Float to int truncated toward zero, with a defined result for every input:
// values past the int range give INT_MIN / INT_MAX, NaN gives 0.
[[nodiscard]] int truncateToInt(float value);
