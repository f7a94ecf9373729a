#pragma once

#include "view/ViewGeometry.h"

#include <opencv2/core.hpp>

#include <unordered_map>

struct ViewState;

// The value above which a pixel of a (scaled) annotation mask counts as set:
// the logit 0 for a decoder's float mask; for an 8-bit mask the middle, so
// that the edge of a scaled mask lies halfway between set and unset pixels,
// as the logits' zero crossing lies between their pixels.
[[nodiscard]] double objectMaskThreshold(const cv::Mat& mask);

// A (scaled) annotation mask's set pixels: 255 where its first channel is
// above the threshold, 0 elsewhere.
[[nodiscard]] cv::Mat objectMaskSetPixels(const cv::Mat& mask);

// The object masks of Segmentation mode on the picture, with the work of
// finding them kept between pictures. An annotation's mask from the decoder
// is often as large as the image: scaling it to the picture, or finding the
// box around its set pixels, costs more than the rest of a picture. Masks are
// never written in place (a new mask is a new matrix), so while a mask's
// buffer is held here it stands for the same pixels.
class ObjectMasks {
public:
    // Where a picture of size showing mapping can hold the mask's set pixels
    // (empty when it holds none).
    [[nodiscard]] cv::Rect bounds(const cv::Mat& mask, const PictureMapping& mapping, cv::Size size);

    // The mask's set pixels (255, else 0) within region of that picture,
    // exactly as a mask of the whole picture has them: at fit the mask
    // resized to the picture, zoomed in its shown part scaled like the image.
    [[nodiscard]] cv::Mat within(const cv::Mat& mask, const PictureMapping& mapping, cv::Size size, cv::Rect region);

    // Forgets the masks that neither the state's annotations nor its held
    // annotation carry.
    void keepOnly(const ViewState& state);

private:
    struct Entry {
        cv::Mat mask;
        // The box around the set pixels of the mask's first channel, in
        // mask pixels; found when first asked for.
        bool boxKnown = false;
        cv::Rect box;
        // The mask resized to a fitted picture of fitSize: its set pixels
        // within fitBounds.
        cv::Size fitSize;
        cv::Rect fitBounds;
        cv::Mat fitted;
    };

    Entry& entry(const cv::Mat& mask);
    const Entry& fittedEntry(const cv::Mat& mask, cv::Size size);

    std::unordered_map<const uchar*, Entry> entries_;
};

// What Segmentation mode's drawing keeps between pictures: the scaled object
// masks and the buffer of the overlay it blends.
struct SegmentationBuffers {
    ObjectMasks masks;
    cv::Mat overlay;
};
