#pragma once

#include "view/ViewZoom.h"

#include <opencv2/core.hpp>

#include <optional>

// A quick stand-in for the picture of a new zoom, made from the picture on
// the screen: while the wheel turns, each notch shows the last picture scaled
// to the new zoom (one resize of at most the view's pixels) and the exact
// picture is drawn once the wheel rests. Parts of the view the last picture
// did not cover are left in the background colour.

// Where the picture shown for zoom before lands in the picture of zoom after:
// from is the part of the old picture (its pixels) that stays in sight, to is
// where it goes on the new picture. Only the part covered of the old picture
// counts (an earlier preview covers only a part of its own; empty: all of
// it). Nothing when none of it stays in sight.
struct PreviewPlacement {
    cv::Rect from;
    cv::Rect to;
};
[[nodiscard]] std::optional<PreviewPlacement> previewPlacement(
    const ViewZoom& before, const ViewZoom& after, const cv::Rect& covered = {});

// The new picture (the size of after's visible part) made from picture, the
// one drawn for before, of which covered (empty: all) holds real pixels.
// Empty when after shows no image.
[[nodiscard]] cv::Mat zoomPreview(const cv::Mat& picture, const ViewZoom& before, const ViewZoom& after,
    const cv::Scalar& background, const cv::Rect& covered = {});
