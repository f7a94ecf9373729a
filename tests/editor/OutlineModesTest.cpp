// The outline modes driven as the panel drives them: keys, presses, moves and
// releases on a displayed image of 400 x 200 pixels (an 800 x 400 image).
#include "EditorFixture.h"

#include "annotation/Outlines.h"

#include <cmath>

namespace {

// A square outline of side 0.2 with its top-left corner at (0.4, 0.4).
std::vector<Contour> squareOutline()
{
    return { { { 0.4f, 0.4f }, { 0.6f, 0.4f }, { 0.6f, 0.6f }, { 0.4f, 0.6f } } };
}

struct OutlineModes : EditorFixture {
    // The annotation with the square outline, class "cat" with a keypoint, selected.
    void SetUp() override
    {
        names.cleanClassList({ "cat", "dog" });
        Annotation a = annotation(contoursBoundingBox(squareOutline()), { { "cat", 1.0f } });
        a.contours = squareOutline();
        ClassEntry cat = *a.classes.begin();
        cat.keypoints.insert(Keypoint { "nose", 1.0f, 0.5f, 0.5f });
        a.classes = ClassSet();
        a.classes.insert(cat);
        view.annotations.insert(a);
        move(0.5f, 0.5f);
        ASSERT_EQ(view.selectedRect, a.rect);
    }

    const Annotation& only() const
    {
        EXPECT_EQ(view.annotations.size(), 1u);
        return *view.annotations.begin();
    }

    // A left drag from one relative point to another over a few moves.
    void mouseDrag(ContourPoint from, ContourPoint to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        editor.handleMousePress(Qt::LeftButton, at(from.x, from.y), modifiers);
        for (int step = 1; step <= 4; ++step) {
            const float t = step / 4.0f;
            move(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t);
        }
        editor.handleMouseRelease(Qt::LeftButton, at(to.x, to.y));
    }

    void undo() { press(Qt::Key_Z, Qt::ControlModifier); }
    void redo() { press(Qt::Key_Y, Qt::ControlModifier); }
};

void expectOutline(const std::vector<Contour>& actual, const std::vector<Contour>& expected, float within = 1e-5f)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t c = 0; c < actual.size(); ++c) {
        ASSERT_EQ(actual[c].size(), expected[c].size()) << "contour " << c;
        for (std::size_t i = 0; i < actual[c].size(); ++i) {
            EXPECT_NEAR(actual[c][i].x, expected[c][i].x, within) << "contour " << c << " point " << i;
            EXPECT_NEAR(actual[c][i].y, expected[c][i].y, within) << "contour " << c << " point " << i;
        }
    }
}

} // namespace

TEST_F(OutlineModes, EnteringNeedsAFittingSelection)
{
    press(Qt::Key_V);
    EXPECT_EQ(view.editMode, EditMode::Vertex);
    EXPECT_EQ(editor.modeText(), "Vertex editing");
    // The same key again, or Esc, goes back.
    press(Qt::Key_V);
    EXPECT_EQ(view.editMode, EditMode::Default);
    press(Qt::Key_B);
    EXPECT_EQ(view.editMode, EditMode::Brush);
    EXPECT_EQ(editor.modeText(), "Brush 8 px");
    press(Qt::Key_X); // from one outline mode straight into another
    EXPECT_EQ(view.editMode, EditMode::Eraser);
    press(Qt::Key_Escape);
    EXPECT_EQ(view.editMode, EditMode::Default);
    EXPECT_TRUE(editor.modeText().isEmpty());

    // Without an outline there are no vertices to edit.
    Annotation bare = annotation({ 0.1f, 0.1f, 0.1f, 0.1f }, { { "dog", 1.0f } });
    view.annotations.insert(bare);
    move(0.1f, 0.1f);
    ASSERT_EQ(view.selectedRect, bare.rect);
    host.statusMessages.clear();
    press(Qt::Key_V);
    EXPECT_EQ(view.editMode, EditMode::Default);
    ASSERT_EQ(host.statusMessages.size(), 1);
    EXPECT_TRUE(host.statusMessages[0].contains("outline"));
    // The brush paints one from nothing; Shift+P adds one.
    press(Qt::Key_B);
    EXPECT_EQ(view.editMode, EditMode::Brush);
    press(Qt::Key_Escape);
    press(Qt::Key_P, Qt::ShiftModifier);
    EXPECT_EQ(view.editMode, EditMode::Polygon);
    EXPECT_EQ(editor.modeText(), "Adding a contour");
    press(Qt::Key_Escape);

    // Keypoint mode keeps its keys to itself.
    view.editMode = EditMode::Keypoint;
    press(Qt::Key_V);
    EXPECT_EQ(view.editMode, EditMode::Keypoint);
}

TEST_F(OutlineModes, DraggingAVertexIsOneStepAndTheBoxFollows)
{
    const Annotation before = only();
    press(Qt::Key_V);
    // The mouse over the bottom-right vertex shows it as the one to take.
    move(0.6f, 0.6f);
    ASSERT_TRUE(view.outline.hoveredVertex);
    EXPECT_EQ(*view.outline.hoveredVertex, (VertexRef { 0, 2 }));
    mouseDrag({ 0.6f, 0.6f }, { 0.7f, 0.8f });
    std::vector<Contour> expected = squareOutline();
    expected[0][2] = { 0.7f, 0.8f };
    expectOutline(only().contours, expected);
    expectBox(only().rect, { 0.55f, 0.6f, 0.3f, 0.4f });
    EXPECT_EQ(view.selectedRect, only().rect);
    // Classes and keypoints stay as they were.
    EXPECT_EQ(only().classes, before.classes);
    EXPECT_EQ(state.histories.current().undoSteps(), 1u);

    undo();
    EXPECT_EQ(only(), before);
    redo();
    expectOutline(only().contours, expected);
}

TEST_F(OutlineModes, VertexEditsWorkZoomedIn)
{
    editor.zoomView(at(0.5f, 0.5f) + host.shown.imageOffset, 4.0);
    ASSERT_EQ(host.shown.displayedCols, 1600);
    press(Qt::Key_V);
    // 20 screen pixels at 4x are 5 displayed pixels of the fitted view.
    const QPoint corner(static_cast<int>(0.6f * 1600), static_cast<int>(0.6f * 800));
    editor.handleMousePress(Qt::LeftButton, corner, Qt::NoModifier);
    editor.handleMouseMove(corner + QPoint(20, 0));
    editor.handleMouseRelease(Qt::LeftButton, corner + QPoint(20, 0));
    std::vector<Contour> expected = squareOutline();
    expected[0][2] = { (0.6f * 1600 + 20) / 1600, 0.6f };
    expectOutline(only().contours, expected, 1.0f / 1600);
    // 9 screen pixels away is out of reach zoomed in.
    const Annotation moved = only();
    editor.handleMousePress(Qt::LeftButton, corner + QPoint(20 + 9, 0), Qt::NoModifier);
    editor.handleMouseMove(corner + QPoint(60, 0));
    editor.handleMouseRelease(Qt::LeftButton, corner + QPoint(60, 0));
    EXPECT_EQ(only(), moved);
}

TEST_F(OutlineModes, InsertDeleteAndMoveTheWholeOutline)
{
    const Annotation before = only();
    press(Qt::Key_V);
    // Shift with a press on the left edge inserts a vertex there and drags it out.
    mouseDrag({ 0.4f, 0.5f }, { 0.3f, 0.5f }, Qt::ShiftModifier);
    std::vector<Contour> expected = squareOutline();
    expected[0].push_back({ 0.3f, 0.5f });
    expectOutline(only().contours, expected);
    EXPECT_EQ(state.histories.current().undoSteps(), 1u);
    // A plain press on an edge (no vertex, not inside) does nothing.
    mouseDrag({ 0.5f, 0.4f - 2.0f / 200 }, { 0.5f, 0.2f });
    expectOutline(only().contours, expected);
    // Delete takes the vertex under the mouse.
    move(0.3f, 0.5f);
    press(Qt::Key_Delete);
    expectOutline(only().contours, squareOutline());
    // A right click too; a contour keeps three vertices.
    editor.handleMousePress(Qt::RightButton, at(0.6f, 0.4f), Qt::NoModifier);
    EXPECT_EQ(only().contours[0].size(), 3u);
    host.statusMessages.clear();
    editor.handleMousePress(Qt::RightButton, at(0.4f, 0.4f), Qt::NoModifier);
    EXPECT_EQ(only().contours[0].size(), 3u);
    EXPECT_EQ(host.statusMessages.size(), 1);
    // A drag inside moves the whole outline, box with it.
    const Annotation triangle = only();
    // (Points whose displayed pixels are whole: 175, 100 and 225, 75.)
    mouseDrag({ 0.4375f, 0.5f }, { 0.5625f, 0.375f });
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(only().contours[0][i].x, triangle.contours[0][i].x + 0.125f, 1e-5);
        EXPECT_NEAR(only().contours[0][i].y, triangle.contours[0][i].y - 0.125f, 1e-5);
    }
    EXPECT_NEAR(only().rect.x_c, triangle.rect.x_c + 0.125f, 1e-5);
    EXPECT_NEAR(only().rect.y_c, triangle.rect.y_c - 0.125f, 1e-5);
    // Each edit that changed the outline is a step of its own.
    EXPECT_EQ(state.histories.current().undoSteps(), 4u);
    for (int i = 0; i < 4; ++i)
        undo();
    EXPECT_EQ(only(), before);
}

TEST_F(OutlineModes, ADragThatWouldCrossTheOutlineIsPutBack)
{
    const Annotation before = only();
    press(Qt::Key_V);
    // The bottom-right vertex pulled above the top edge.
    mouseDrag({ 0.6f, 0.6f }, { 0.5f, 0.3f });
    EXPECT_EQ(only(), before);
    ASSERT_FALSE(host.statusMessages.empty());
    EXPECT_TRUE(host.statusMessages.back().contains("cross"));
    EXPECT_EQ(state.histories.current().undoSteps(), 0u);
}

TEST_F(OutlineModes, DrawingPolygons)
{
    const BoundingBox first = view.selectedRect;
    press(Qt::Key_P);
    ASSERT_EQ(view.editMode, EditMode::Polygon);
    click(0.1f, 0.1f);
    click(0.3f, 0.1f);
    // Enter with two vertices closes nothing.
    host.statusMessages.clear();
    press(Qt::Key_Return);
    EXPECT_EQ(view.annotations.size(), 1u);
    EXPECT_EQ(host.statusMessages.size(), 1);
    click(0.3f, 0.3f);
    click(0.2f, 0.35f);
    press(Qt::Key_Backspace);
    EXPECT_EQ(view.outline.polygon.size(), 3u);
    press(Qt::Key_Return);
    ASSERT_EQ(view.annotations.size(), 2u);
    EXPECT_TRUE(view.outline.polygon.empty());
    const Annotation* drawn = find(view.selectedRect);
    ASSERT_NE(drawn, nullptr);
    expectOutline(drawn->contours, { { { 0.1f, 0.1f }, { 0.3f, 0.1f }, { 0.3f, 0.3f } } }, 1.0f / 400);
    expectBox(drawn->rect, contoursBoundingBox(drawn->contours));
    // The class of key 1, as a drawn box gets it.
    ASSERT_EQ(drawn->classes.size(), 1u);
    EXPECT_EQ(drawn->classes.begin()->name, names.className(1).toStdString());
    EXPECT_EQ(state.histories.current().undoSteps(), 1u);

    // A click on the first vertex closes a polygon too; one that crosses
    // itself stays open.
    click(0.7f, 0.1f);
    click(0.9f, 0.3f);
    click(0.9f, 0.1f);
    click(0.7f, 0.3f);
    click(0.7f, 0.1f);
    EXPECT_EQ(view.annotations.size(), 2u);
    EXPECT_EQ(view.outline.polygon.size(), 4u);
    press(Qt::Key_Backspace);
    click(0.7f + 3.0f / 400, 0.1f); // within reach of the first vertex
    EXPECT_EQ(view.annotations.size(), 3u);
    EXPECT_EQ(state.histories.current().undoSteps(), 2u);
    // Esc drops a polygon begun and leaves.
    click(0.5f, 0.9f);
    press(Qt::Key_Escape);
    EXPECT_EQ(view.editMode, EditMode::Default);
    EXPECT_TRUE(view.outline.polygon.empty());
    EXPECT_EQ(view.annotations.size(), 3u);

    undo();
    undo();
    EXPECT_EQ(view.annotations.size(), 1u);
    EXPECT_NE(find(first), nullptr);
}

TEST_F(OutlineModes, ShiftPAddsAContourToTheSelection)
{
    const Annotation before = only();
    press(Qt::Key_P, Qt::ShiftModifier);
    click(0.7f, 0.7f);
    click(0.8f, 0.7f);
    click(0.8f, 0.8f);
    press(Qt::Key_Return);
    ASSERT_EQ(view.annotations.size(), 1u);
    ASSERT_EQ(only().contours.size(), 2u);
    expectBox(only().rect, { 0.6f, 0.6f, 0.4f, 0.4f });
    EXPECT_EQ(only().classes, before.classes);
    undo();
    EXPECT_EQ(only(), before);
}

TEST_F(OutlineModes, BrushAndEraserStrokes)
{
    const Annotation before = only();
    press(Qt::Key_B);
    // Alt with the wheel: 8 px to 10 and back.
    EXPECT_TRUE(editor.modifiedWheel(1));
    EXPECT_EQ(state.brushRadius, 10.0f);
    EXPECT_TRUE(editor.modifiedWheel(-1));
    EXPECT_EQ(state.brushRadius, 8.0f);
    // A stroke from inside out to the right: the region reaches 8 px past (0.7, 0.5).
    mouseDrag({ 0.55f, 0.5f }, { 0.7f, 0.5f });
    const Annotation painted = only();
    ASSERT_EQ(painted.contours.size(), 1u);
    const BoundingBox box = painted.rect;
    EXPECT_NEAR(box.x_c + box.width / 2, (0.7f * 800 + 8) / 800, 1.5f / 800);
    EXPECT_NEAR(box.x_c - box.width / 2, 0.4f, 1.5f / 800);
    EXPECT_EQ(painted.classes, before.classes);
    EXPECT_EQ(state.histories.current().undoSteps(), 1u);
    // The eraser across the whole region: the annotation keeps its box.
    press(Qt::Key_X);
    state.brushRadius = 100;
    mouseDrag({ 0.4f, 0.5f }, { 0.75f, 0.5f });
    ASSERT_EQ(view.annotations.size(), 1u);
    EXPECT_TRUE(only().contours.empty());
    expectBox(only().rect, box);
    EXPECT_TRUE(host.statusMessages.back().contains("keeps its box"));
    EXPECT_EQ(state.histories.current().undoSteps(), 2u);
    undo();
    EXPECT_EQ(only(), painted);
    undo();
    EXPECT_EQ(only(), before);
}

TEST_F(OutlineModes, SimplifyCoarserWithEachPress)
{
    // A circle of 400 points, 0.3 wide (240 image pixels).
    Contour circle;
    for (int i = 0; i < 400; ++i) {
        const double a = 2.0 * M_PI * i / 400;
        circle.push_back({ static_cast<float>(0.5 + 0.15 * std::cos(a)), static_cast<float>(0.5 + 0.3 * std::sin(a)) });
    }
    view.annotations.modify(view.annotations.begin(), [&](Annotation& a) { a.contours = { circle }; });
    const Annotation before = only();
    press(Qt::Key_O);
    const std::size_t once = only().contours[0].size();
    EXPECT_LT(once, 400u);
    EXPECT_TRUE(host.statusMessages.back().contains("tolerance of 1 px"));
    // The 32-gon it gives has no vertex within 2 px of its neighbours' chord.
    press(Qt::Key_O);
    EXPECT_EQ(only().contours[0].size(), once);
    EXPECT_TRUE(host.statusMessages.back().contains("2 px"));
    press(Qt::Key_O);
    EXPECT_LT(only().contours[0].size(), once) << host.statusMessages.join("\n").toStdString();
    EXPECT_TRUE(host.statusMessages.back().contains("tolerance of 4 px"));
    // The box follows the simplified outline.
    expectBox(only().rect, contoursBoundingBox(only().contours));
    EXPECT_EQ(state.histories.current().undoSteps(), 2u);
    undo();
    EXPECT_EQ(only().contours[0].size(), once);
    undo();
    EXPECT_EQ(only(), before);
}

TEST_F(OutlineModes, SegmentationAsksBeforeReplacingAHandMadeOutline)
{
    host.segmentationChecked = true;
    // A model's outline is replaced without a question.
    press(Qt::Key_Q);
    EXPECT_EQ(host.quickSegments, 1);
    EXPECT_EQ(host.handOutlineQuestions, 0);
    // Edited by hand, it is asked about: no keeps it, yes replaces it.
    press(Qt::Key_V);
    mouseDrag({ 0.6f, 0.6f }, { 0.65f, 0.65f });
    press(Qt::Key_Escape);
    press(Qt::Key_Q);
    EXPECT_EQ(host.handOutlineQuestions, 1);
    EXPECT_EQ(host.quickSegments, 1);
    press(Qt::Key_Space);
    EXPECT_EQ(host.handOutlineQuestions, 2);
    EXPECT_EQ(host.segmentationEntries, 0);
    host.replaceHandOutline = true;
    press(Qt::Key_Q);
    EXPECT_EQ(host.quickSegments, 2);
    press(Qt::Key_Space);
    EXPECT_EQ(host.segmentationEntries, 1);
    // Undo brings the model's outline back, which asks nothing.
    undo();
    host.handOutlineQuestions = 0;
    press(Qt::Key_Q);
    EXPECT_EQ(host.handOutlineQuestions, 0);
}
