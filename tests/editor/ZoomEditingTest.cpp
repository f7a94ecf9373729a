// Editing on a zoomed view: the same mouse travel moves an edge by the same
// number of screen pixels, so by fewer image pixels; clicks and keypoints land
// where the zoomed view shows them; the view keys zoom, pan and fit.
#include "EditorFixture.h"

TEST_F(EditorFixture, TheEditingStepIsFinerByTheZoom)
{
    float grown[2] = {};
    for (int zoomed = 0; zoomed < 2; ++zoomed) {
        host.fitView();
        view.annotations.clear();
        view.annotations.insert(annotation({ 0.5f, 0.5f, 0.2f, 0.2f }));
        if (zoomed)
            host.zoomView(host.shown.imageOffset + QPoint(200, 100), 4.0);
        editor.handleMouseMove(QPoint(host.shown.displayedCols / 2, host.shown.displayedRows / 2));
        press(Qt::Key_D);
        drag(100, 0);
        release(Qt::Key_D);
        grown[zoomed] = view.annotations.front().rect.width - 0.2f;
    }
    EXPECT_NEAR(grown[0], 100 * 0.2f / 400, 1e-6);
    EXPECT_NEAR(grown[1], 100 * 0.2f / 1600, 1e-6);
}

TEST_F(EditorFixture, ClicksOnAZoomedViewLandWhereTheyAreShown)
{
    host.zoomView(host.shown.imageOffset + QPoint(100, 50), 4.0); // 1600 x 800, around (0.25, 0.25)
    ASSERT_EQ(host.shown.displayedCols, 1600);
    // The displayed pixel (500, 300) of the zoomed image is the relative
    // point (0.3125, 0.375).
    editor.handleMouseMove({ 500, 300 });
    editor.handleMousePress(Qt::RightButton, { 500, 300 });
    ASSERT_EQ(view.annotations.size(), 1u);
    EXPECT_FLOAT_EQ(view.annotations.front().rect.x_c, 0.3125f);
    EXPECT_FLOAT_EQ(view.annotations.front().rect.y_c, 0.375f);
}

TEST_F(EditorFixture, ViewKeysZoomAtTheMousePanAndFit)
{
    const QPoint widget = host.shown.imageOffset + QPoint(100, 50);
    editor.handleMouseMove(QPoint(100, 50));
    press(Qt::Key_Plus);
    ASSERT_EQ(host.zooms.size(), 1u);
    EXPECT_DOUBLE_EQ(host.zooms.back(), 1.25);
    // The mouse did not move on the screen: the displayed pixel under it is
    // taken again.
    EXPECT_EQ(state.mousePos + host.shown.imageOffset, widget);
    press(Qt::Key_Minus);
    EXPECT_DOUBLE_EQ(host.zooms.back(), 0.8);
    const QPoint before = host.shown.imageOffset;
    press(Qt::Key_Left);
    EXPECT_EQ(host.shown.imageOffset, before + QPoint(AnnotationEditor::arrowPanStep, 0));
    press(Qt::Key_Up, Qt::NoModifier, true); // repeats act
    EXPECT_EQ(host.shown.imageOffset, before + QPoint(AnnotationEditor::arrowPanStep, AnnotationEditor::arrowPanStep));
    EXPECT_EQ(state.mousePos + host.shown.imageOffset, widget);
    press(Qt::Key_F);
    EXPECT_EQ(host.shown.displayedCols, 400);
    // None of it is an undo step.
    EXPECT_EQ(state.histories.current().undoSteps(), 0u);
}

TEST_F(EditorFixture, CtrlZeroZoomsToOneToOneAtTheMouse)
{
    const QPoint widget = host.shown.imageOffset + QPoint(100, 50);
    editor.handleMouseMove(QPoint(100, 50));
    press(Qt::Key_0, Qt::ControlModifier);
    ASSERT_EQ(host.actualSizePoints.size(), 1u);
    EXPECT_EQ(host.actualSizePoints.front(), widget);
    EXPECT_EQ(host.shown.displayedCols, 800); // the fixture's image width
    // The mouse did not move on the screen: the displayed pixel under it is
    // taken again, and the view's zoom is no undo step.
    EXPECT_EQ(state.mousePos + host.shown.imageOffset, widget);
    EXPECT_EQ(state.histories.current().undoSteps(), 0u);
    // Plain 0 is no key of the view.
    press(Qt::Key_0);
    EXPECT_EQ(host.actualSizePoints.size(), 1u);
}
