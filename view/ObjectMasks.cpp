/*
 * Finds and caches where annotation masks fall on a picture, for Segmentation mode. Entries are
 * keyed by a mask's data pointer. entry() rebuilds an entry whenever the held matrix differs, so a
 * reused address never returns stale results. At fit, bounds and within share one resized, cropped
 * mask per picture size. Zoomed in, bounds scales the mask's own box of set pixels, and within
 * scales only the requested region. keepOnly erases the entries whose masks the state no longer
 * carries.
 */
#include "view/ObjectMasks.h"

#include "view/PixelRegion.h"
#include "view/ScaledPart.h"
#include "view/ViewState.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <unordered_set>

double objectMaskThreshold(const cv::Mat& mask)
{
    // 8-bit masks split at 127, so 128..255 count as set; any other depth counts values above
    // zero.
    return mask.depth() == CV_8U ? 127.0 : 0.0;
}

cv::Mat objectMaskSetPixels(const cv::Mat& mask)
{
    // Only channel 0 is compared; first shares the mask's data when the mask has one channel.
    cv::Mat first = mask;
    if (first.channels() > 1)
        cv::extractChannel(mask, first, 0);
    cv::Mat set;
    cv::compare(first, objectMaskThreshold(first), set, cv::CMP_GT);
    return set;
}

namespace {

// Equal data pointers alone are not enough: a new matrix can start at a freed buffer's address
// with another size, type or step.
bool sameMatrix(const cv::Mat& a, const cv::Mat& b)
{
    return a.data == b.data && a.size == b.size && a.type() == b.type() && a.step == b.step;
}

// The displayed pixels whose bilinear sample of the source touches source
// pixels first to last - 1 (scale: source pixels per displayed pixel), with
// room for rounding.
std::pair<long long, long long> displayedSpan(int first, int last, double scale)
{
    // Worked example with scale 2 and source pixels 10..19: floor(9/2)-2 = 2 and ceil(21/2)+3 =
    // 14, so displayed pixels 2..13 are covered. The extra pixels cover the bilinear neighbour and
    // rounding.
    return { static_cast<long long>(std::floor((first - 1) / scale)) - 2,
        static_cast<long long>(std::ceil((last + 1) / scale)) + 3 };
}

} // namespace

ObjectMasks::Entry& ObjectMasks::entry(const cv::Mat& mask)
{
    // operator[] adds an empty entry for a new pointer. A mismatch replaces the whole entry,
    // dropping its cached box and fit.
    Entry& found = entries_[mask.data];
    if (!sameMatrix(found.mask, mask)) {
        found = Entry();
        found.mask = mask;
    }
    return found;
}

const ObjectMasks::Entry& ObjectMasks::fittedEntry(const cv::Mat& mask, cv::Size size)
{
    Entry& found = entry(mask);
    if (found.fitted.empty() || found.fitSize != size) {
        // The mask resized to the whole picture, as every picture at fit has
        // always drawn it; only the part around its set pixels is kept.
        cv::Mat scaled;
        cv::resize(mask, scaled, size, 0, 0, cv::INTER_LINEAR);
        const cv::Mat set = objectMaskSetPixels(scaled);
        found.fitSize = size;
        found.fitBounds = cv::boundingRect(set);
        // An all-unset mask keeps a 1x1 zero matrix, so fitted is not empty and the entry is not
        // rebuilt on every call.
        found.fitted = found.fitBounds.empty() ? cv::Mat(1, 1, CV_8UC1, cv::Scalar(0)) : set(found.fitBounds).clone();
    }
    return found;
}

cv::Rect ObjectMasks::bounds(const cv::Mat& mask, const PictureMapping& mapping, cv::Size size)
{
    if (mask.empty() || size.width <= 0 || size.height <= 0)
        return {};
    const PictureMapping m = mapping.orWhole(size);
    if (m.isWhole(size))
        return fittedEntry(mask, size).fitBounds;

    Entry& found = entry(mask);
    if (!found.boxKnown) {
        // The box is in mask pixels and does not depend on the mapping, so it is found once per
        // mask.
        found.box = cv::boundingRect(objectMaskSetPixels(mask));
        found.boxKnown = true;
    }
    if (found.box.empty() || m.cols <= 0 || m.rows <= 0)
        return {};
    // The scale is mask pixels per displayed pixel. The spans are in displayed-image coordinates,
    // so they are shifted by the mapping's origin and clipped to the picture.
    const auto [left, right] = displayedSpan(found.box.x, found.box.br().x, static_cast<double>(mask.cols) / m.cols);
    const auto [top, bottom] = displayedSpan(found.box.y, found.box.br().y, static_cast<double>(mask.rows) / m.rows);
    return rectWithin(left - m.origin.x, top - m.origin.y, right - m.origin.x, bottom - m.origin.y, size);
}

cv::Mat ObjectMasks::within(const cv::Mat& mask, const PictureMapping& mapping, cv::Size size, cv::Rect region)
{
    cv::Mat result = cv::Mat::zeros(region.size(), CV_8UC1);
    if (mask.empty() || region.empty())
        return result;
    const PictureMapping m = mapping.orWhole(size);
    if (m.isWhole(size)) {
        const Entry& found = fittedEntry(mask, size);
        // Only the overlap with the kept crop is copied; pixels outside fitBounds stay zero.
        const cv::Rect common = region & found.fitBounds;
        if (!common.empty())
            found.fitted(common - found.fitBounds.tl()).copyTo(result(common - region.tl()));
        return result;
    }
    // Same scale, with the origin moved to region's top-left, so scaledPart yields exactly
    // region's pixels of the zoomed picture.
    const PictureMapping part { m.cols, m.rows, m.origin + region.tl() };
    return objectMaskSetPixels(scaledPart(mask, part, region.size()));
}

void ObjectMasks::keepOnly(const ViewState& state)
{
    if (entries_.empty())
        return;
    std::unordered_set<const uchar*> carried;
    for (const Annotation& annotation : state.annotations) {
        if (!annotation.mask.empty())
            carried.insert(annotation.mask.data);
    }
    // The held annotation's mask is kept only while editing.
    if (state.editing && !state.heldAnnotation.mask.empty())
        carried.insert(state.heldAnnotation.mask.data);
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (carried.count(it->first))
            ++it;
        else
            it = entries_.erase(it);
    }
}
