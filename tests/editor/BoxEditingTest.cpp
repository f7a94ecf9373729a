/*
 * Tests the box geometry helpers: edge dragging with `resizeEdges`, moving a held annotation with
 * everything attached to it, clamping to the image, and turning screen travel into relative units.
 * Boxes are stored by centre and size in image-relative units, so the helpers below derive the
 * edges from them.
 */
#include "editor/BoxEditing.h"
#include "support/AnnotationBuilders.h"

#include <gtest/gtest.h>

namespace {

// Left edge is centre minus half width, so { 0.5, 0.5, 0.2, 0.2 } gives 0.4 and its right edge
// 0.6.
float left(const BoundingBox& b)
{
    return b.x_c - b.width / 2;
}
float right(const BoundingBox& b)
{
    return b.x_c + b.width / 2;
}

} // namespace

TEST(BoxEditing, RightEdgePulledPastLeftEdgeCollapsesOnOldLeftEdge)
{
    const BoundingBox box { 0.5f, 0.5f, 0.2f, 0.2f };
    DragFlags d;
    d.dragRight = true;
    // The right edge at 0.6 moved by -0.5 would sit at 0.1, past the left edge at 0.4, so the box
    // collapses to width 0 centred on 0.4.
    const BoundingBox out = resizeEdges(box, d, -0.5f, 0.0f);
    EXPECT_FLOAT_EQ(out.width, 0.0f);
    EXPECT_FLOAT_EQ(out.x_c, 0.4f);
    // Only dx counts with just the right edge dragged: right 0.6 + 0.1 = 0.7, left stays 0.4, so
    // width 0.3 and centre 0.55; the 0.3 of dy is ignored.
    expectBox(resizeEdges(box, d, 0.1f, 0.3f), { 0.55f, 0.5f, 0.3f, 0.2f });

    DragFlags w; // the top edge pulled below the bottom edge
    w.dragTop = true;
    // The top edge at 0.4 moved by 0.7 reaches 1.1, below the bottom edge at 0.6, so the height
    // collapses to 0 on 0.6.
    const BoundingBox up = resizeEdges(box, w, 0.0f, 0.7f);
    EXPECT_FLOAT_EQ(up.height, 0.0f);
    EXPECT_FLOAT_EQ(up.y_c, 0.6f);
}

TEST(BoxEditing, DAndATogetherShiftTheBox)
{
    DragFlags flags;
    flags.dragLeft = true;
    flags.dragRight = true;
    const BoundingBox box { 0.5f, 0.5f, 0.2f, 0.2f };
    // Both edges move by 0.05, from 0.4 and 0.6 to 0.45 and 0.65, so the width stays 0.2.
    const BoundingBox out = resizeEdges(box, flags, 0.05f, 0.0f);
    EXPECT_FLOAT_EQ(out.width, 0.2f);
    EXPECT_FLOAT_EQ(left(out), 0.45f);
    EXPECT_FLOAT_EQ(right(out), 0.65f);
}

TEST(BoxEditing, ResizingStopsAtTheBorder)
{
    DragFlags flags;
    flags.dragRight = true;
    // The right edge at 0.95 + 0.3 is held at 1.0 while the left stays at 0.85, so the width
    // becomes 0.15.
    const BoundingBox out = resizeEdges({ 0.9f, 0.5f, 0.1f, 0.1f }, flags, 0.3f, 0.0f);
    EXPECT_FLOAT_EQ(right(out), 1.0f);
    EXPECT_FLOAT_EQ(left(out), 0.85f);
}

TEST(BoxEditing, MoveStopsAtBorderAndShiftsKeypointsAndContoursByTheSameAmount)
{
    Annotation held;
    held.rect = { 0.8f, 0.5f, 0.2f, 0.2f };
    ClassEntry person { "person", 1.0f, {} };
    person.keypoints.insert({ "nose", 0.9f, 0.8f, 0.45f });
    person.keypoints.insert({ "tail", 0.5f, 1.2f, 0.5f }); // outside the image, never clamped
    held.classes.insert(person);
    held.contours = { { { 0.75f, 0.45f }, { 0.85f, 0.55f } } };
    BoundingBox selected = held.rect;
    DragFlags flags;
    flags.dragWhole = true;
    flags.dragRight = true; // ignored while E moves the box

    // The right edge starts at 0.9, so only 0.1 of the 0.5 dx is allowed; dy of -0.1 fits, so the
    // centre goes to 0.4. Keypoints and contour points get that same shift.
    editHeldAnnotation(held, selected, flags, 0.5f, -0.1f);

    EXPECT_FLOAT_EQ(right(selected), 1.0f);
    EXPECT_FLOAT_EQ(selected.width, 0.2f);
    EXPECT_FLOAT_EQ(selected.y_c, 0.4f);
    EXPECT_EQ(held.rect, selected);
    const float dx = selected.x_c - 0.8f;
    const float dy = selected.y_c - 0.5f;
    const ClassEntry& moved = *held.classes.find(std::string("person"));
    EXPECT_EQ(moved.keypoints.find(std::string("nose"))->x, 0.8f + dx);
    EXPECT_EQ(moved.keypoints.find(std::string("nose"))->y, 0.45f + dy);
    EXPECT_EQ(moved.keypoints.find(std::string("tail"))->x, 1.2f + dx);
    EXPECT_EQ(held.contours[0][1].x, 0.85f + dx);
    EXPECT_EQ(held.contours[0][1].y, 0.55f + dy);

    // Pushing further against the border moves nothing.
    const Annotation before = held;
    // The box already touches the right border and dy is 0, so the allowed shift is zero and the
    // annotation must compare equal to before.
    editHeldAnnotation(held, selected, flags, 0.3f, 0.0f);
    EXPECT_EQ(held, before);
}

TEST(BoxEditing, BoxWiderThanImageEndsAtLeftZeroWhenMoved)
{
    // A box wider than the image cannot fit, so its left edge is put at 0, giving a centre of 0.7.
    const BoundingBox out = moveWithinImage({ 0.5f, 0.5f, 1.4f, 0.2f }, 0.1f, 0.0f);
    EXPECT_FLOAT_EQ(left(out), 0.0f);
    EXPECT_FLOAT_EQ(out.width, 1.4f);
}

TEST(BoxEditing, TravelScalesBySpeedFactorAndDisplayedSize)
{
    // Ten screen pixels at the default factor move an edge by two displayed pixels.
    const QPointF g = travelToRelative({ 10, -20 }, 0.2f, 400, 200);
    EXPECT_FLOAT_EQ(g.x(), 2.0f / 400.0f);
    EXPECT_FLOAT_EQ(g.y(), -4.0f / 200.0f);
}
