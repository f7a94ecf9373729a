// Editing outlines by hand: hit-testing in screen pixels, vertex and outline
// moves, the crossing check, polygon closing, handle thinning and
// simplification.
#include "annotation/OutlineEditing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// A square of side 0.2 with its top-left corner at (0.4, 0.4), clockwise on screen.
Contour square()
{
    return { { 0.4f, 0.4f }, { 0.6f, 0.4f }, { 0.6f, 0.6f }, { 0.4f, 0.6f } };
}

// n points evenly on a circle of radius r around (0.5, 0.5).
Contour circle(int n, float r = 0.3f)
{
    Contour points;
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * M_PI * i / n;
        points.push_back({ static_cast<float>(0.5 + r * std::cos(a)), static_cast<float>(0.5 + r * std::sin(a)) });
    }
    return points;
}

void expectPoint(ContourPoint actual, ContourPoint expected)
{
    EXPECT_FLOAT_EQ(actual.x, expected.x);
    EXPECT_FLOAT_EQ(actual.y, expected.y);
}

} // namespace

TEST(OutlineEditing, VertexHitsMeasureScreenPixels)
{
    const std::vector<Contour> outline { square() };
    // At 400 x 200 screen pixels, (0.4, 0.4) is at (160, 80).
    const struct {
        const char* name;
        ContourPoint at;
        ScreenScale scale;
        double tolerance;
        std::optional<VertexRef> expected;
    } cases[] = {
        { "on the vertex", { 0.4f, 0.4f }, { 400, 200 }, 8, VertexRef { 0, 0 } },
        { "7 px right", { 0.4f + 7.0f / 400, 0.4f }, { 400, 200 }, 8, VertexRef { 0, 0 } },
        { "9 px right", { 0.4f + 9.0f / 400, 0.4f }, { 400, 200 }, 8, std::nullopt },
        { "2.5 fitted px at fit", { 0.4f + 2.5f / 400, 0.4f }, { 400, 200 }, 8, VertexRef { 0, 0 } },
        { "the same point is 10 px away at 4x zoom", { 0.4f + 2.5f / 400, 0.4f }, { 1600, 800 }, 8, std::nullopt },
        { "6 px down counts rows", { 0.6f, 0.6f - 6.0f / 200 }, { 400, 200 }, 8, VertexRef { 0, 2 } },
        { "the nearer of two", { 0.59f, 0.41f }, { 400, 200 }, 50, VertexRef { 0, 1 } },
        { "in the middle, far from all", { 0.5f, 0.5f }, { 400, 200 }, 8, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<VertexRef> hit = nearestVertex(outline, c.at, c.scale, c.tolerance);
        ASSERT_EQ(hit.has_value(), c.expected.has_value());
        if (hit) {
            EXPECT_EQ(*hit, *c.expected);
        }
    }
}

TEST(OutlineEditing, EdgeHitsGiveThePointOnTheEdge)
{
    const std::vector<Contour> outline { square() };
    const ScreenScale scale { 400, 200 };
    // 4 px above the top edge, a quarter along it.
    const std::optional<EdgeHit> top = nearestEdge(outline, { 0.45f, 0.4f - 4.0f / 200 }, scale, 6);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->contour, 0);
    EXPECT_EQ(top->index, 0);
    expectPoint(top->at, { 0.45f, 0.4f });
    // The closing edge, from the last vertex back to the first.
    const std::optional<EdgeHit> left = nearestEdge(outline, { 0.4f - 2.0f / 400, 0.5f }, scale, 6);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->index, 3);
    expectPoint(left->at, { 0.4f, 0.5f });
    EXPECT_FALSE(nearestEdge(outline, { 0.5f, 0.4f - 8.0f / 200 }, scale, 6));
}

TEST(OutlineEditing, InsideCountsHolesOut)
{
    const Contour hole { { 0.45f, 0.45f }, { 0.55f, 0.45f }, { 0.55f, 0.55f }, { 0.45f, 0.55f } };
    const std::vector<Contour> ring { square(), hole };
    EXPECT_TRUE(insideOutline(ring, { 0.42f, 0.5f }));
    EXPECT_FALSE(insideOutline(ring, { 0.5f, 0.5f }));
    EXPECT_FALSE(insideOutline(ring, { 0.7f, 0.5f }));
    EXPECT_FALSE(insideOutline({}, { 0.5f, 0.5f }));
}

TEST(OutlineEditing, MoveInsertDeleteVertices)
{
    std::vector<Contour> outline { square() };
    ASSERT_TRUE(moveVertex(outline, { 0, 2 }, { 0.7f, 0.65f }));
    expectPoint(outline[0][2], { 0.7f, 0.65f });
    // Kept within the image.
    ASSERT_TRUE(moveVertex(outline, { 0, 0 }, { -0.2f, 1.3f }));
    expectPoint(outline[0][0], { 0.0f, 1.0f });
    EXPECT_FALSE(moveVertex(outline, { 0, 4 }, { 0.5f, 0.5f }));
    EXPECT_FALSE(moveVertex(outline, { 1, 0 }, { 0.5f, 0.5f }));

    outline = { square() };
    const std::optional<VertexRef> inserted = insertVertex(outline, EdgeHit { 0, 3, { 0.4f, 0.5f } });
    ASSERT_TRUE(inserted);
    EXPECT_EQ(*inserted, (VertexRef { 0, 4 }));
    ASSERT_EQ(outline[0].size(), 5u);
    expectPoint(outline[0][4], { 0.4f, 0.5f });
    EXPECT_FALSE(insertVertex(outline, EdgeHit { 0, 5, { 0.4f, 0.5f } }));

    EXPECT_EQ(deleteVertex(outline, { 0, 4 }), VertexDeletion::Deleted);
    EXPECT_EQ(outline[0], square());
    EXPECT_EQ(deleteVertex(outline, { 0, 1 }), VertexDeletion::Deleted);
    ASSERT_EQ(outline[0].size(), 3u);
    // A contour keeps three vertices.
    EXPECT_EQ(deleteVertex(outline, { 0, 0 }), VertexDeletion::TooFewVertices);
    EXPECT_EQ(outline[0].size(), 3u);
    EXPECT_EQ(deleteVertex(outline, { 2, 0 }), VertexDeletion::NoSuchVertex);
}

TEST(OutlineEditing, MovingAnOutlineKeepsItInTheImage)
{
    const struct {
        const char* name;
        float dx, dy;
        ContourPoint made;
    } cases[] = {
        { "free move", 0.1f, -0.2f, { 0.1f, -0.2f } },
        { "stopped at the right edge", 0.5f, 0.0f, { 0.4f, 0.0f } },
        { "stopped at the top edge", 0.0f, -0.45f, { 0.0f, -0.4f } },
        { "stopped on both", -0.9f, 0.9f, { -0.4f, 0.4f } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Contour> outline { square() };
        const ContourPoint made = moveOutline(outline, c.dx, c.dy);
        EXPECT_NEAR(made.x, c.made.x, 1e-6);
        EXPECT_NEAR(made.y, c.made.y, 1e-6);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_NEAR(outline[0][i].x, square()[i].x + c.made.x, 1e-6);
            EXPECT_NEAR(outline[0][i].y, square()[i].y + c.made.y, 1e-6);
        }
    }
}

TEST(OutlineEditing, CrossingsAndPolygonClosing)
{
    const Contour bowTie { { 0.1f, 0.1f }, { 0.5f, 0.5f }, { 0.5f, 0.1f }, { 0.1f, 0.5f } };
    // Two squares meeting at one corner: traced outlines touch like this.
    const Contour touching { { 0.0f, 0.0f }, { 0.2f, 0.0f }, { 0.2f, 0.2f }, { 0.4f, 0.2f }, { 0.4f, 0.4f },
        { 0.2f, 0.4f }, { 0.2f, 0.2f }, { 0.0f, 0.2f } };
    const struct {
        const char* name;
        Contour polygon;
        PolygonClosing expected;
    } cases[] = {
        { "triangle", { { 0.1f, 0.1f }, { 0.5f, 0.1f }, { 0.3f, 0.4f } }, PolygonClosing::Closed },
        { "square", square(), PolygonClosing::Closed },
        { "two vertices", { { 0.1f, 0.1f }, { 0.5f, 0.1f } }, PolygonClosing::TooFewVertices },
        { "nothing", {}, PolygonClosing::TooFewVertices },
        { "bow tie", bowTie, PolygonClosing::CrossesItself },
        { "touching at a point", touching, PolygonClosing::Closed },
        { "a fine circle", circle(500), PolygonClosing::Closed },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(checkPolygonClosing(c.polygon), c.expected);
    }
    // The vertex check sees what a moved vertex changes.
    Contour dragged = square();
    EXPECT_FALSE(crossesAtVertex(dragged, 2));
    dragged[2] = { 0.5f, 0.3f }; // above the top edge: edge 2-3 crosses edge 0-1
    EXPECT_TRUE(crossesAtVertex(dragged, 2));
    EXPECT_TRUE(crossesItself(dragged));
    dragged[2] = { 0.5f, 0.5f }; // inside: a concave quadrilateral, no crossing
    EXPECT_FALSE(crossesAtVertex(dragged, 2));
    EXPECT_FALSE(crossesItself(dragged));
}

TEST(OutlineEditing, HandlesThinOutWhenZoomedOut)
{
    const Contour many = circle(10000);
    const struct {
        const char* name;
        Contour contour;
        ScreenScale scale;
        int stride;
    } cases[] = {
        { "few vertices: all", square(), { 400, 200 }, 1 },
        { "100 vertices: all", circle(100), { 400, 200 }, 1 },
        { "10000 at fit: about 100", many, { 800, 600 }, 100 },
        { "101 at fit: every second", circle(101), { 100, 100 }, 2 },
        // The circle is 2 pi 0.3 wide: at 50000 screen pixels across its
        // 10000 vertices lie about 9.4 px apart.
        { "10000 zoomed far in: all", many, { 50000, 50000 }, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(handleStride(c.contour, c.scale), c.stride);
    }
    // Only shown handles are picked: vertex 1 of the thinned circle is not.
    const std::vector<Contour> outline { many };
    const std::optional<VertexRef> hit = nearestVertex(outline, many[1], { 800, 600 }, 8);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->index, 0);
}

TEST(OutlineEditing, SimplifyWithATolerance)
{
    // A square of 100 x 99 pixels on a 200 x 100 image, a point on every pixel of its sides.
    const ContourPoint corners[] = { { 50, 0 }, { 150, 0 }, { 150, 99 }, { 50, 99 } };
    Contour dense;
    for (int side = 0; side < 4; ++side) {
        const ContourPoint a = corners[side];
        const ContourPoint b = corners[(side + 1) % 4];
        const int steps = static_cast<int>(std::abs(b.x - a.x) + std::abs(b.y - a.y));
        for (int i = 0; i < steps; ++i)
            dense.push_back({ (a.x + (b.x - a.x) * i / steps) / 200, (a.y + (b.y - a.y) * i / steps) / 100 });
    }
    ASSERT_EQ(dense.size(), 398u);
    const std::vector<Contour> simplified = simplifiedOutline({ dense }, 1.0, 200, 100);
    ASSERT_EQ(simplified.size(), 1u);
    ASSERT_EQ(simplified[0].size(), 4u);
    for (const ContourPoint& p : simplified[0]) {
        const bool corner = std::any_of(std::begin(corners), std::end(corners),
            [&](ContourPoint c) { return std::abs(p.x * 200 - c.x) < 1e-3 && std::abs(p.y * 100 - c.y) < 1e-3; });
        EXPECT_TRUE(corner) << p.x * 200 << ", " << p.y * 100;
    }
    // A zigzag of half a pixel on the top side goes at a tolerance of one
    // pixel and stays at a quarter.
    Contour zigzag;
    for (int x = 0; x <= 100; ++x)
        zigzag.push_back({ x / 1000.0f, (10.0f + 0.5f * static_cast<float>(x % 2)) / 1000 });
    zigzag.push_back({ 0.1f, 0.05f });
    zigzag.push_back({ 0.0f, 0.05f });
    EXPECT_LE(outlinePointCount(simplifiedOutline({ zigzag }, 1.0, 1000, 1000)), 5u);
    EXPECT_GT(outlinePointCount(simplifiedOutline({ zigzag }, 0.25, 1000, 1000)), 100u);
    // A contour that a tolerance shrinks below three points is left out.
    const Contour speck { { 0.5f, 0.5f }, { 0.501f, 0.5f }, { 0.501f, 0.501f }, { 0.5f, 0.501f } };
    EXPECT_EQ(simplifiedOutline({ speck, dense }, 4.0, 200, 100).size(), 1u);
}
