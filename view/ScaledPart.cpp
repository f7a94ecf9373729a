#include "view/ScaledPart.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Where the picture's pixels along one axis sample the source: in steps of
// 1/INTER_TAB_SIZE source pixel, from each pixel's own place on the
// displayed image, the centre of displayed pixel X lying at
// (X + 0.5) * source / displayed - 0.5.
std::vector<int> samplePositions(int sourceLength, int displayedLength, int origin, int count)
{
    const double scale = static_cast<double>(sourceLength) / displayedLength;
    std::vector<int> positions(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double at = ((static_cast<double>(origin) + i + 0.5) * scale - 0.5) * cv::INTER_TAB_SIZE;
        positions[static_cast<size_t>(i)] = cv::saturate_cast<int>(std::floor(at + 0.5));
    }
    return positions;
}

} // namespace

cv::Mat scaledPart(const cv::Mat& source, const PictureMapping& m, cv::Size size)
{
    cv::Mat part;
    scaledPart(source, m, size, part);
    return part;
}

void scaledPart(const cv::Mat& source, const PictureMapping& m, cv::Size size, cv::Mat& part)
{
    if (source.empty() || size.width <= 0 || size.height <= 0 || m.cols <= 0 || m.rows <= 0) {
        part.release();
        return;
    }
    // Bilinear sampling through a map whose every entry depends only on the
    // pixel's place on the displayed image, never on where the picture
    // starts: a part of a part, or a strip drawn after a pan, comes out
    // exactly as the same pixels of a bigger picture. The map is made and
    // used a band of rows at a time; each row holds the same columns.
    const std::vector<int> xs = samplePositions(source.cols, m.cols, m.origin.x, size.width);
    const std::vector<int> ys = samplePositions(source.rows, m.rows, m.origin.y, size.height);
    constexpr int fraction = cv::INTER_TAB_SIZE - 1;
    constexpr int bandRows = 32;
    const int band = std::min(bandRows, size.height);
    cv::Mat points(band, size.width, CV_16SC2);
    cv::Mat weights(band, size.width, CV_16UC1);
    std::vector<short> columns(static_cast<size_t>(size.width));
    std::vector<ushort> columnWeights(static_cast<size_t>(size.width));
    for (int x = 0; x < size.width; ++x) {
        const int at = xs[static_cast<size_t>(x)];
        columns[static_cast<size_t>(x)] = cv::saturate_cast<short>(at >> cv::INTER_BITS);
        columnWeights[static_cast<size_t>(x)] = static_cast<ushort>(at & fraction);
    }
    part.create(size, source.type());
    for (int top = 0; top < size.height; top += band) {
        const int rows = std::min(band, size.height - top);
        for (int r = 0; r < rows; ++r) {
            const int at = ys[static_cast<size_t>(top + r)];
            const short row = cv::saturate_cast<short>(at >> cv::INTER_BITS);
            const ushort rowWeight = static_cast<ushort>((at & fraction) * cv::INTER_TAB_SIZE);
            short* point = points.ptr<short>(r);
            ushort* weight = weights.ptr<ushort>(r);
            for (int x = 0; x < size.width; ++x) {
                point[2 * x] = columns[static_cast<size_t>(x)];
                point[2 * x + 1] = row;
                weight[x] = static_cast<ushort>(rowWeight + columnWeights[static_cast<size_t>(x)]);
            }
        }
        cv::Mat target = part.rowRange(top, top + rows);
        cv::remap(source, target, points.rowRange(0, rows), weights.rowRange(0, rows), cv::INTER_LINEAR,
            cv::BORDER_REPLICATE);
    }
}
