// The brush and the eraser on an annotation's region: the outline traced
// again from the painted raster, cut at the image border.
#include "editor/OutlinePainting.h"
#include "annotation/OutlineEditing.h"
#include "annotation/Outlines.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

namespace {

constexpr int W = 200;
constexpr int H = 100;

// The pixel rectangle (left, top)-(right, bottom), inclusive, as a relative contour.
Contour pixelRect(int left, int top, int right, int bottom)
{
    const float w = W;
    const float h = H;
    return { { left / w, top / h }, { right / w, top / h }, { right / w, bottom / h }, { left / w, bottom / h } };
}

BrushStroke stroke(std::vector<cv::Point2f> points, float radius, bool erases = false)
{
    return { std::move(points), radius, erases };
}

// The pixels the contours enclose on the whole image.
int area(const std::vector<Contour>& contours)
{
    return cv::countNonZero(outlineRegion(contours, W, H, cv::Rect(0, 0, W, H)));
}

// The box around the contours in pixels (left, top, right, bottom inclusive).
cv::Rect pixelBox(const std::vector<Contour>& contours)
{
    return cv::boundingRect(outlineRegion(contours, W, H, cv::Rect(0, 0, W, H)));
}

} // namespace

TEST(OutlinePainting, RegionRoundTripsThroughTheTracing)
{
    // A hand-drawn rectangle fills its pixels, edges included.
    EXPECT_EQ(area({ pixelRect(10, 20, 29, 39) }), 20 * 20);
    // A hole stays open.
    EXPECT_EQ(area({ pixelRect(10, 10, 49, 49), pixelRect(20, 20, 29, 29) }), 40 * 40 - 8 * 8);
    // Only the asked part is drawn.
    const cv::Mat part = outlineRegion({ pixelRect(10, 20, 29, 39) }, W, H, cv::Rect(20, 30, 40, 40));
    EXPECT_EQ(cv::countNonZero(part), 10 * 10);
}

TEST(OutlinePainting, StrokesPaintAndErase)
{
    const std::vector<Contour> box { pixelRect(40, 20, 79, 59) }; // 40 x 40 pixels
    const struct {
        const char* name;
        std::vector<Contour> outline;
        BrushStroke stroke;
        int contours;
        cv::Rect box; // x, y, width, height in pixels
    } cases[] = {
        { "a dot on nothing", {}, stroke({ { 100, 50 } }, 5), 1, { 95, 45, 11, 11 } },
        { "a line on nothing", {}, stroke({ { 20, 50 }, { 60, 50 } }, 3), 1, { 17, 47, 47, 7 } },
        { "widening to the right", box, stroke({ { 80, 40 } }, 10), 1, { 40, 20, 51, 40 } },
        { "a cut through the middle", box, stroke({ { 60, 10 }, { 60, 70 } }, 2, true), 2, { 40, 20, 40, 40 } },
        { "a bite out of the corner", box, stroke({ { 40, 20 } }, 5, true), 1, { 40, 20, 40, 40 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PaintedOutline painted = paintOutline(c.outline, c.stroke, W, H);
        EXPECT_TRUE(painted.changed);
        EXPECT_EQ(static_cast<int>(painted.contours.size()), c.contours);
        EXPECT_EQ(pixelBox(painted.contours), c.box);
    }
    // The cut takes the stroke's pixels (5 wide, 40 tall) out of the box.
    const PaintedOutline cut = paintOutline(box, stroke({ { 60, 10 }, { 60, 70 } }, 2, true), W, H);
    EXPECT_EQ(area(cut.contours), 40 * 40 - 5 * 40);
}

TEST(OutlinePainting, AStrokeAcrossTheBorderIsCutThere)
{
    // From inside over the right edge and out at the bottom right corner.
    const PaintedOutline painted = paintOutline({}, stroke({ { 180, 50 }, { 230, 50 }, { 230, 130 } }, 6), W, H);
    ASSERT_TRUE(painted.changed);
    ASSERT_EQ(painted.contours.size(), 1u);
    for (const ContourPoint& p : painted.contours[0]) {
        EXPECT_GE(p.x, 0.0f);
        EXPECT_LE(p.x, (W - 1.0f) / W);
        EXPECT_GE(p.y, 0.0f);
        EXPECT_LE(p.y, (H - 1.0f) / H);
    }
    EXPECT_EQ(pixelBox(painted.contours), cv::Rect(174, 44, 26, 13));
    const BoundingBox fitted = contoursBoundingBox(painted.contours);
    EXPECT_FLOAT_EQ(fitted.x_c + fitted.width / 2, (W - 1.0f) / W);

    // A stroke wholly outside the image changes nothing.
    const std::vector<Contour> box { pixelRect(40, 20, 79, 59) };
    const PaintedOutline outside = paintOutline(box, stroke({ { -30, -30 }, { 300, -30 } }, 10), W, H);
    EXPECT_FALSE(outside.changed);
    EXPECT_EQ(outside.contours, box);
}

TEST(OutlinePainting, ErasingEverythingLeavesNoOutline)
{
    const std::vector<Contour> box { pixelRect(40, 20, 79, 59) };
    const PaintedOutline erased = paintOutline(box, stroke({ { 40, 40 }, { 80, 40 } }, 30, true), W, H);
    EXPECT_TRUE(erased.changed);
    EXPECT_TRUE(erased.contours.empty());
    // Painting where it is painted already, or erasing where nothing is,
    // leaves the hand-made points as they were (no retracing).
    const PaintedOutline same = paintOutline(box, stroke({ { 60, 40 } }, 5), W, H);
    EXPECT_FALSE(same.changed);
    EXPECT_EQ(same.contours, box);
    const PaintedOutline nothing = paintOutline(box, stroke({ { 150, 80 } }, 5, true), W, H);
    EXPECT_FALSE(nothing.changed);
    EXPECT_EQ(nothing.contours, box);
}

TEST(OutlinePainting, TheTracingKeepsTheSegmentationsPointLimit)
{
    // 12,500 specks of 2 x 2 pixels: 50,000 points, far beyond the limit.
    const int width = 1000;
    const int height = 200;
    std::vector<Contour> specks;
    for (int y = 2; y < height; y += 4) {
        for (int x = 2; x < width; x += 4) {
            const float l = (x + 0.5f) / width;
            const float r = (x + 1.5f) / width;
            const float t = (y + 0.5f) / height;
            const float b = (y + 1.5f) / height;
            specks.push_back({ { l, t }, { r, t }, { r, b }, { l, b } });
        }
    }
    ASSERT_GT(outlinePointCount(specks), kMaxOutlinePoints);
    // One more dot in a free corner makes it trace again.
    const PaintedOutline painted = paintOutline(specks, stroke({ { 0, 0 } }, 0), width, height);
    ASSERT_TRUE(painted.changed);
    EXPECT_GT(outlinePointCount(painted.contours), 0u);
    EXPECT_LE(outlinePointCount(painted.contours), kMaxOutlinePoints);
    EXPECT_TRUE(painted.notes.any());
}
