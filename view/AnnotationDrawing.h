#pragma once

#include "view/PixelRegion.h"
#include "view/ScaledPart.h"
#include "view/ViewGeometry.h"
#include "view/ViewState.h"

#include <opencv2/core.hpp>

#include <string>
#include <vector>

class ObjectMasks;
struct SegmentationBuffers;

// What the picture of the view looks like: boxes in class colours, markers,
// keypoints and skeletons, contours, the masks of Segmentation mode and the
// legend, drawn on a picture of the shown size. Nothing here remembers
// anything between pictures; AnnotationRenderer decides what to redraw.
//
// Every drawing takes a PictureMapping: where the picture lies on the
// displayed image (zoomed in, the picture is the part in the view). Without
// one (cols 0) the picture is the whole displayed image.

// Which box edges drawAnnotation() draws highlighted.
struct EdgeHighlights {
    bool left = false;
    bool right = false;
    bool top = false;
    bool bottom = false;
};

// The highlights the drag flags of a held annotation ask for.
[[nodiscard]] EdgeHighlights dragHighlights(const ViewState& state);

// Keypoints with their skeleton lines, then the box: one stripe per class in
// its colour (widest first) or, without classes, a white line (over a black
// one when selected). Adds a definition for every class name that has none.
void drawAnnotation(cv::Mat& picture, const Annotation& annotation, EdgeHighlights highlights, ViewState& state,
    const PictureMapping& mapping = {});

// A cross (x) or plus (+) centred on a relative point, first in the outline
// colour with thickness 2, then in the main colour with thickness 1.
void drawCrossMarker(cv::Mat& picture, float x, float y, const cv::Scalar& main, const cv::Scalar& outline,
    const PictureMapping& mapping = {});
void drawPlusMarker(cv::Mat& picture, float x, float y, const cv::Scalar& main, const cv::Scalar& outline,
    const PictureMapping& mapping = {});

// The class names of the held or selected annotation, top left on a
// half-transparent black band, each in its class colour. Painted with Qt
// through a QImage over the picture's own pixels. Needs a QGuiApplication.
void drawLegend(cv::Mat& picture, const ViewState& state);

// The three edit modes' pictures, drawn over the scaled image in picture.
// Default mode with a clip draws only what can reach the clip: the pixels
// inside it come out exactly as in a full drawing, those outside are left
// incomplete. Segmentation mode with changedRegionOnly makes and blends each
// mask only where it changes pixels, with the same result as blending
// everywhere; a clip (rectangles that must not overlap) then limits all of
// its drawing as in Default mode, and buffers keeps the scaled object masks
// and the overlay between pictures.
void drawDefaultMode(
    cv::Mat& picture, ViewState& state, const PixelRegion* clip = nullptr, const PictureMapping& mapping = {});
// Adds a definition (without keypoints) for every class name of the listed
// annotations and, while one is held, the held annotation that has none, in
// the order a full drawing meets them: a drawing limited to what reaches the
// picture learns the same names as one of the whole image.
void addDrawnClassDefinitions(ViewState& state);
void drawKeypointMode(cv::Mat& picture, ViewState& state, const PictureMapping& mapping = {});
void drawSegmentationMode(cv::Mat& picture, ViewState& state, bool changedRegionOnly,
    const PictureMapping& mapping = {}, const PixelRegion* clip = nullptr, SegmentationBuffers* buffers = nullptr);

// Where Segmentation mode's blend of an annotation's mask and outlines can
// change a picture of size (empty without contours).
[[nodiscard]] cv::Rect segmentationBounds(
    const Annotation& annotation, cv::Size size, const PictureMapping& mapping, ObjectMasks& masks);

// Where anything drawn for an annotation in Default mode can land on a
// picture of size: its box with the widest stripe, its markers, keypoints,
// skeleton and contours.
[[nodiscard]] cv::Rect annotationBounds(
    const Annotation& annotation, cv::Size size, const PictureMapping& mapping = {});

// Where an annotation's confidence label (see ViewState::confidenceLabels)
// can land: above the box's top-left corner, or inside the box where the
// picture ends above it. Empty for an annotation without classes.
[[nodiscard]] cv::Rect confidenceLabelBounds(
    const Annotation& annotation, int pointSize, cv::Size size, const PictureMapping& mapping = {});

// annotationBounds with the confidence label when labels are shown.
[[nodiscard]] cv::Rect drawnAnnotationBounds(
    const Annotation& annotation, bool labels, int pointSize, cv::Size size, const PictureMapping& mapping = {});

// The classes the legend lists (those of focusedAnnotation()), or nullptr.
[[nodiscard]] const ClassSet* legendClasses(const ViewState& state);
[[nodiscard]] std::vector<std::string> classNames(const ClassSet* classes);
// The lines of the legend of an annotation (nullptr: none): its class names,
// the first followed by its instance id ("person #7") when it has one.
[[nodiscard]] std::vector<std::string> legendLines(const Annotation* focused);

// The top-left corner a legend of these names can cover.
[[nodiscard]] cv::Rect legendBounds(const std::vector<std::string>& names, int pointSize, cv::Size size);
