#pragma once

#include "annotation/ViewState.h"

#include <opencv2/core.hpp>

#include <optional>
#include <vector>

// Draws the picture the annotation view shows: the image scaled to the shown
// size with the annotations, markers, contours or masks and the legend of the
// selected annotation, as the edit mode asks.
//
// render() runs on every mouse move, so the renderer saves work in three ways,
// each giving exactly the picture a full redraw gives:
// - it keeps the scaled image while the image and the shown size stay the same;
// - in Default mode it keeps the last picture and the state it shows, and
//   redraws only the region where the drawing of the new state can differ
//   (nothing at all when the state is unchanged, as on most mouse moves);
// - in Segmentation mode it blends each overlay only where it changes pixels.
// Options turns them off, for comparison and measurement.
class AnnotationRenderer {
public:
    struct Options {
        bool keepScaledImage = true;
        bool blendChangedRegionOnly = true;
        bool redrawChangedRegionOnly = true;
    };

    // Full-resolution RGB image; an empty one clears the renderer.
    void setImage(const cv::Mat& rgbImage);
    const cv::Mat& image() const { return image_; }

    void setOptions(Options options);

    // The picture at shownSize (RGB, 8 bit, a new buffer each time). Empty
    // without an image or when shownSize has no area. Drawing adds the
    // definitions of class names it meets to state.classDefinitions.
    [[nodiscard]] cv::Mat render(ViewState& state, cv::Size shownSize);

private:
    // What the last Default-mode picture shows.
    struct Shown {
        cv::Mat picture;
        AnnotationList annotations;
        std::vector<ClassDefinition> classDefinitions;
        BoundingBox selectedRect;
        bool editing = false;
        Annotation heldAnnotation;
        bool dragBottom = false, dragLeft = false, dragTop = false, dragRight = false, dragWhole = false;
        int labelPointSize = 0;
    };

    cv::Mat scaledImage(cv::Size shownSize);
    // The rectangles whose pixels can differ between shown_ and a drawing of
    // state; the whole picture when the change is not local.
    std::vector<cv::Rect> changedRegion(const ViewState& state) const;
    void remember(const ViewState& state, const cv::Mat& picture);

    cv::Mat image_;
    cv::Mat scaled_;
    cv::Mat scratch_;
    std::optional<Shown> shown_;
    Options options_;
};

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
void drawAnnotation(cv::Mat& picture, const Annotation& annotation, EdgeHighlights highlights, ViewState& state);

// A cross (x) or plus (+) centred on a relative point, first in the outline
// colour with thickness 2, then in the main colour with thickness 1.
void drawCrossMarker(cv::Mat& picture, float x, float y, const cv::Scalar& main, const cv::Scalar& outline);
void drawPlusMarker(cv::Mat& picture, float x, float y, const cv::Scalar& main, const cv::Scalar& outline);

// The class names of the held or selected annotation, top left on a
// half-transparent black band, each in its class colour. Painted with Qt
// through a QImage over the picture's own pixels. Needs a QGuiApplication.
void drawLegend(cv::Mat& picture, const ViewState& state);
