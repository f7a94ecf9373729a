#pragma once

#include "annotation/AnnotationDrawing.h"
#include "annotation/PixelRegion.h"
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
// What the renderer's last Default-mode picture shows: the picture and the
// parts of the state it was drawn from. (Outside the class so that every
// compiler sees its default member values complete when std::optional asks.)
struct ShownPicture {
    cv::Mat picture;
    AnnotationList annotations;
    std::vector<ClassDefinition> classDefinitions;
    BoundingBox selectedRect;
    bool editing = false;
    Annotation heldAnnotation;
    DragFlags drag;
    int labelPointSize = 0;
    PictureMapping mapping;
};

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
    // The picture of size pictureSize showing the part of the displayed image
    // that mapping says (zoomed in: the part inside the view). Only that part
    // of the image is scaled.
    [[nodiscard]] cv::Mat render(ViewState& state, const PictureMapping& mapping, cv::Size pictureSize);

private:
    using Shown = ShownPicture;

    cv::Mat scaledImage(cv::Size shownSize);
    // The rectangles whose pixels can differ between shown_ and a drawing of
    // state; the whole picture when the change is not local.
    PixelRegion changedRegion(const ViewState& state) const;
    // The parts of changedRegion: the listed annotations (false when that
    // alone is the whole picture), the held annotation, and the legend.
    bool addListChanges(PixelRegion& changed, const ViewState& state) const;
    void addHeldChanges(PixelRegion& changed, const ViewState& state) const;
    void addLegendChanges(PixelRegion& changed, const ViewState& state) const;
    void remember(const ViewState& state, const cv::Mat& picture);

    cv::Mat image_;
    cv::Mat scaled_;
    PictureMapping scaledMapping_;
    PictureMapping mapping_;
    cv::Mat scratch_;
    std::optional<Shown> shown_;
    Options options_;
};
