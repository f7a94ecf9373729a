// Drawing a box by dragging with the left button: corner to corner, shown
// while dragging, the class of key 1, segmented with the box as prompt while
// "Quick Segmentation" is checked; a press released where it was stays a click.
#include "EditorFixture.h"

namespace {

struct DrawFixture : EditorFixture {
    void SetUp() override { names.cleanClassList({ "cat", "dog" }); }
    void pressAt(QPoint pixel) { editor.handleMousePress(Qt::LeftButton, pixel); }
    void moveTo(QPoint pixel) { editor.handleMouseMove(pixel); }
    void releaseAt(QPoint pixel) { editor.handleMouseRelease(Qt::LeftButton, pixel); }
};

} // namespace

TEST_F(DrawFixture, DraggingDrawsABoxFromCornerToCorner)
{
    // The 400 x 200 displayed image: pixel (80, 40) is (0.2, 0.2).
    editor.handleMouseMove({ 80, 40 });
    pressAt({ 80, 40 });
    moveTo({ 83, 42 }); // a few pixels: still a click
    EXPECT_TRUE(view.annotations.empty());
    moveTo({ 200, 120 });
    ASSERT_EQ(view.annotations.size(), 1u); // shown while dragging
    EXPECT_FLOAT_EQ(view.annotations.front().rect.x_c, 0.35f);
    EXPECT_FLOAT_EQ(view.annotations.front().rect.width, 0.3f);
    EXPECT_FLOAT_EQ(view.annotations.front().rect.height, 0.4f);
    moveTo({ 40, 160 }); // dragged back past the start: corners swap
    ASSERT_EQ(view.annotations.size(), 1u);
    releaseAt({ 40, 160 });
    ASSERT_EQ(view.annotations.size(), 1u);
    const Annotation& drawn = view.annotations.front();
    EXPECT_FLOAT_EQ(drawn.rect.x_c, 0.15f);
    EXPECT_FLOAT_EQ(drawn.rect.y_c, 0.5f);
    EXPECT_FLOAT_EQ(drawn.rect.width, 0.1f);
    EXPECT_FLOAT_EQ(drawn.rect.height, 0.6f);
    ASSERT_EQ(drawn.classes.size(), 1u);
    EXPECT_EQ(drawn.classes.front().name, "cat");
    EXPECT_EQ(drawn.classes.front().conf, 0.0f);
    EXPECT_EQ(host.quickSegments, 0);
    // One step for the whole gesture.
    EXPECT_EQ(state.histories.current().undoSteps(), 1u);
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(view.annotations.empty());
}

TEST_F(DrawFixture, ABoxDrawnPastTheBorderIsCutThereAndSegmentedWhenAsked)
{
    host.segmentationChecked = true;
    editor.handleMouseMove({ 300, 100 });
    pressAt({ 300, 100 });
    moveTo({ 500, 300 });
    releaseAt({ 500, 300 });
    ASSERT_EQ(view.annotations.size(), 1u);
    const BoundingBox box = view.annotations.front().rect;
    EXPECT_FLOAT_EQ(box.x_c + box.width / 2, 1.0f);
    EXPECT_FLOAT_EQ(box.y_c + box.height / 2, 1.0f);
    EXPECT_FLOAT_EQ(box.x_c - box.width / 2, 0.75f);
    // Segmented with the box as prompt (Q on the drawn box), not from a point.
    EXPECT_EQ(host.quickSegments, 1);
    EXPECT_TRUE(host.segmentedClicks.empty());
}

TEST_F(DrawFixture, APressReleasedWhereItWasIsTheClickOfOld)
{
    host.segmentationChecked = true;
    editor.handleMouseMove({ 200, 100 });
    pressAt({ 200, 100 });
    EXPECT_TRUE(view.annotations.empty()); // decided on release
    moveTo({ 202, 99 });
    releaseAt({ 202, 99 });
    ASSERT_EQ(view.annotations.size(), 1u);
    // The segmenter's box from the click point (the fake answers with its box).
    EXPECT_EQ(view.annotations.front().rect, host.segmentedBox);
    ASSERT_EQ(host.segmentedClicks.size(), 1u);
    EXPECT_EQ(host.segmentedClicks.front(), QPoint(200, 100));
    // The right button still creates on the press.
    host.segmentationChecked = false;
    editor.handleMousePress(Qt::RightButton, { 40, 40 });
    EXPECT_EQ(view.annotations.size(), 2u);
}
