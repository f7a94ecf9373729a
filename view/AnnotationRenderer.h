#pragma once

#include "view/AnnotationDrawing.h"
#include "view/ObjectMasks.h"
#include "view/PixelRegion.h"
#include "view/ViewState.h"

#include <opencv2/core.hpp>

#include <optional>
#include <vector>

// Draws the picture the annotation view shows: the image scaled to the shown
// size with the annotations, markers, contours or masks and the legend of the
// selected annotation, as the edit mode asks.
//
// render() runs on every mouse move, so the renderer saves work in three ways,
// each giving exactly the picture a full redraw gives:
// - it keeps the scaled image while the image and the shown size stay the
//   same; zoomed in, it scales only the region it redraws;
// - in Default and Segmentation mode it keeps the last picture and the state
//   it shows, and redraws only the region where the drawing of the new state
//   can differ (nothing at all when the state is unchanged, as on most mouse
//   moves); after a pan it moves the last picture and also redraws the newly
//   shown strips and a margin along every edge (see below);
// - in Segmentation mode it makes and blends each mask only where it changes
//   pixels, and keeps the scaled object masks between pictures.
// Options turns them off, for comparison and measurement.
//
// One exception to "exactly" after a pan: OpenCV cuts anti-aliased lines
// (contours, skeletons, keypoint dots) at the picture's edge before drawing
// them, which can move such a line's anti-aliasing by a step anywhere along
// the part of it that crosses into the picture. A moved picture keeps the
// line as the earlier picture's edge cut it; everything else, and every line
// that does not cross the edge, is exact.
// What the renderer's last picture shows: the picture and the parts of the
// state it was drawn from. (Outside the class so that every compiler sees
// its default member values complete when std::optional asks.)
struct ShownPicture {
    cv::Mat picture;
    EditMode editMode = EditMode::Default;
    AnnotationList annotations;
    std::vector<ClassDefinition> classDefinitions;
    BoundingBox selectedRect;
    bool editing = false;
    Annotation heldAnnotation;
    DragFlags drag;
    int labelPointSize = 0;
    bool confidenceLabels = false;
    float confidenceFloor = 0.0f;
    PictureMapping mapping;
};

class AnnotationRenderer {
public:
    struct Options {
        bool keepScaledImage = true;
        bool blendChangedRegionOnly = true;
        bool redrawChangedRegionOnly = true;
    };

    // Full-resolution RGB image, or BGR with bgr set (then only the scaled
    // picture is converted: no full-size RGB copy is needed); an empty one
    // clears the renderer.
    void setImage(const cv::Mat& image, bool bgr = false);
    const cv::Mat& image() const { return image_; }

    void setOptions(Options options);

    // The picture at shownSize (RGB, 8 bit). The caller may keep it but must
    // not write into it: the renderer keeps it as its last picture, and never
    // writes into a picture it has given out. Empty
    // without an image or when shownSize has no area. Drawing adds the
    // definitions of class names it meets to state.classDefinitions.
    [[nodiscard]] cv::Mat render(ViewState& state, cv::Size shownSize);
    // The picture of size pictureSize showing the part of the displayed image
    // that mapping says (zoomed in: the part inside the view). Only that part
    // of the image is scaled.
    [[nodiscard]] cv::Mat render(ViewState& state, const PictureMapping& mapping, cv::Size pictureSize);

private:
    using Shown = ShownPicture;

    // Whether the picture of this mode is kept and redrawn where it changes.
    bool keepsPictures(EditMode mode) const;
    cv::Mat scaledImage(cv::Size shownSize);
    // The scaled image within region, into target (a picture of the mapping).
    void copyScaled(cv::Mat& target, const PixelRegion& region);
    // The picture redrawn from the last one where it can differ; none when
    // that is not worth it (a full redraw is as cheap) or not possible.
    std::optional<cv::Mat> redrawChanged(ViewState& state, cv::Size shownSize);
    // The picture drawn over the scaled image in the edit mode of state,
    // limited to clip when there is one.
    void drawMode(cv::Mat& picture, ViewState& state, const PixelRegion* clip);
    // Where the pixels of the last picture, moved by shift, can differ from a
    // drawing of state on a picture of size: false when the change is not local.
    bool addStateChanges(PixelRegion& changed, const ViewState& state, cv::Point shift, cv::Size size);
    // The parts of addStateChanges: the listed annotations, the held
    // annotation, and the legend.
    bool addListChanges(PixelRegion& changed, const ViewState& state, cv::Size size);
    void addHeldChanges(PixelRegion& changed, const ViewState& state, cv::Size size);
    void addLegendChanges(PixelRegion& changed, const ViewState& state, cv::Point shift, cv::Size size) const;
    // Where an annotation's drawing in the last picture's mode can land.
    cv::Rect drawnBounds(const Annotation& annotation, cv::Size size);
    void remember(const ViewState& state, const cv::Mat& picture);
    // A picture buffer of size that no one else holds.
    cv::Mat freeBuffer(cv::Size size);

    cv::Mat image_;
    bool bgr_ = false;
    cv::Mat scaled_;
    PictureMapping scaledMapping_;
    PictureMapping mapping_;
    cv::Mat scratch_;
    std::optional<Shown> shown_;
    // A picture buffer no one else holds, for the next redraw.
    cv::Mat spare_;
    SegmentationBuffers segmentation_;
    Options options_;
};
