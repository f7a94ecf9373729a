/*
 * Checks how the editor picks what the mouse points at. nearestBox returns the box of the
 * annotation whose centre is nearest in relative coordinates, with ties going to the first in list
 * order, and skips segmentation carriers when asked to. nearestKeypoint returns the nearest
 * keypoint, with ties going by name. isEmptySelection recognises the result of an empty list.
 */
#include "editor/Selection.h"

#include <gtest/gtest.h>

namespace {

// Classes get confidences 0.2, 0.3, and so on in the order given, since conf is raised before each
// insert.
Annotation box(float x, float y, float w, float h, std::vector<std::string> classes = {})
{
    Annotation annotation;
    annotation.rect = { x, y, w, h };
    float conf = 0.1f;
    for (const std::string& name : classes)
        annotation.classes.insert({ name, conf += 0.1f, {} });
    return annotation;
}

} // namespace

TEST(Selection, NoAnnotationsGiveTheEmptySelection)
{
    EXPECT_TRUE(isEmptySelection(nearestBox({}, 0.5f, 0.5f, false)));
    // A box with zero width but non-zero height is not the empty selection.
    EXPECT_FALSE(isEmptySelection({ 0.0f, 0.0f, 0.0f, 0.1f }));
}

TEST(Selection, NearestCentreWinsAndTiesGoToTheEarlierAnnotation)
{
    // Same centre, different sizes: the smaller width comes first in list order.
    AnnotationList list { box(0.5f, 0.5f, 0.4f, 0.4f), box(0.5f, 0.5f, 0.2f, 0.2f), box(0.9f, 0.9f, 0.1f, 0.1f) };
    ASSERT_EQ(list.front().rect.width, 0.2f);
    const struct {
        float x, y;
        // From (0.6, 0.4) the centre (0.5, 0.5) is about 0.14 away and (0.9, 0.9) about 0.58, so
        // the 0.2 box wins; from (0.85, 0.8) the small box is about 0.11 away against 0.46.
        BoundingBox expected;
    } cases[] = {
        { 0.5f, 0.5f, { 0.5f, 0.5f, 0.2f, 0.2f } },
        { 0.0f, 0.0f, { 0.5f, 0.5f, 0.2f, 0.2f } },
        { 0.6f, 0.4f, { 0.5f, 0.5f, 0.2f, 0.2f } },
        { 0.85f, 0.8f, { 0.9f, 0.9f, 0.1f, 0.1f } },
        // The mouse in the view's margin, outside the image, still selects.
        { 1.7f, 1.2f, { 0.9f, 0.9f, 0.1f, 0.1f } },
        { -0.4f, 0.5f, { 0.5f, 0.5f, 0.2f, 0.2f } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(nearestBox(list, c.x, c.y, false), c.expected);
    }
}

TEST(Selection, DistanceIsTakenInRelativeUnits)
{
    // Centres 0.1 apart horizontally and 0.08 vertically from the mouse: the
    // vertical one is nearer in relative units, whatever the image's shape.
    AnnotationList list { box(0.6f, 0.5f, 0.1f, 0.1f), box(0.5f, 0.58f, 0.1f, 0.1f) };
    EXPECT_EQ(nearestBox(list, 0.5f, 0.5f, false).y_c, 0.58f);
}

TEST(Selection, SegmentationCarrierIsNeverChosen)
{
    // A 2 by 2 carrier with Background and Object, and a zero-size box with Object alone.
    AnnotationList list { box(0.5f, 0.5f, 2.0f, 2.0f, { "Background", "Object" }),
        box(0.1f, 0.1f, 0.0f, 0.0f, { "Object" }) };
    // With the flag set the carrier is passed over even though the mouse is on its centre; the
    // zero-size box is still chosen.
    EXPECT_EQ(nearestBox(list, 0.5f, 0.5f, true), (BoundingBox { 0.1f, 0.1f, 0.0f, 0.0f }));
    EXPECT_EQ(nearestBox(list, 0.5f, 0.5f, false), (BoundingBox { 0.5f, 0.5f, 2.0f, 2.0f }));
}

TEST(Selection, NearestKeypointInNameOrderOnTies)
{
    // From (0.5, 0.5), b and a are both 0.25 away and a wins by name even though b is listed
    // first; from (0.8, 0.8), c is about 0.14 away against about 0.30 for a.
    KeypointSet keypoints { { "b", 1.0f, 0.25f, 0.5f }, { "a", 1.0f, 0.75f, 0.5f }, { "c", 1.0f, 0.9f, 0.9f } };
    EXPECT_EQ(nearestKeypoint(keypoints, 0.5f, 0.5f)->key, "a");
    EXPECT_EQ(nearestKeypoint(keypoints, 0.8f, 0.8f)->key, "c");
    EXPECT_FALSE(nearestKeypoint({}, 0.5f, 0.5f).has_value());
}
