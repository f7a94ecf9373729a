// Undo and redo in Segmentation mode and of a segmented drawn box, through
// the editor without a window: guide edits are steps of their own while the
// mode lasts and the outline follows them; leaving folds the whole
// segmentation into one step of the image; a drawn box and its outline are
// one step, also when the outline comes later.
#include "EditorFixture.h"

#include "annotation/AnnotationFile.h"
#include "editor/QuickSegmentation.h"
#include "editor/SegmentationFold.h"
#include "editor/UndoHistory.h"

#include <functional>

namespace {

const BoundingBox catBox { 0.5f, 0.5f, 0.2f, 0.2f };

struct SegmentationUndo : EditorFixture {
    void SetUp() override { names.cleanClassList({ "cat" }); }

    // Space on the cat, as the panel does it: the guides and a carrier whose
    // outline the model would give.
    void enterOnCat()
    {
        move(0.5f, 0.5f);
        ASSERT_GT(view.selectedRect.width, 0.0f);
        ASSERT_TRUE(enterSegmentationGuides(view, state));
        outline(0.02f);
    }

    // What the model's answer does to the carrier: an outline (its size
    // tells the answers apart).
    void outline(float half)
    {
        for (auto it = view.annotations.begin(); it != view.annotations.end(); ++it) {
            if (!isSegmentationCarrier(*it))
                continue;
            view.annotations.modify(it, [half](Annotation& carrier) {
                carrier.contours
                    = { { { 0.5f - half, 0.5f - half }, { 0.5f + half, 0.5f - half }, { 0.5f + half, 0.5f + half } } };
            });
            return;
        }
        FAIL() << "no carrier";
    }
};

struct Step {
    const char* name;
    std::function<void(SegmentationUndo&)> run;
};

} // namespace

TEST_F(SegmentationUndo, GuideEditsAreStepsOfTheModeAndTheFoldBackIsOneStepOfTheImage)
{
    const Annotation cat = annotation(catBox, { { "cat", 1.0f } });
    view.annotations.insert(cat);
    ASSERT_NO_FATAL_FAILURE(enterOnCat());
    const AnnotationList entered = view.annotations;

    const std::vector<Step> steps = {
        { "left click: object point",
            [](SegmentationUndo& f) {
                f.move(0.45f, 0.45f);
                f.click(0.45f, 0.45f);
                f.outline(0.03f);
            } },
        { "right click: background point",
            [](SegmentationUndo& f) {
                f.move(0.58f, 0.42f);
                f.click(0.58f, 0.42f, Qt::RightButton);
                f.outline(0.025f);
            } },
        { "2: background point at the mouse",
            [](SegmentationUndo& f) {
                f.move(0.42f, 0.58f);
                f.press(Qt::Key_2);
            } },
        { "E held: the object point moved",
            [](SegmentationUndo& f) {
                f.move(0.45f, 0.45f);
                f.press(Qt::Key_E);
                f.drag(30, 20);
                f.release(Qt::Key_E);
                f.outline(0.04f);
            } },
        { "Delete: the point under the mouse",
            [](SegmentationUndo& f) {
                f.move(0.42f, 0.58f);
                f.press(Qt::Key_Delete);
            } },
    };
    std::vector<AnnotationList> states { view.annotations };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.run(*this);
        EXPECT_NE(view.annotations, states.back()) << "the step changed nothing";
        states.push_back(view.annotations);
        EXPECT_EQ(state.segmentationHistory.undoSteps(), states.size() - 1);
        EXPECT_EQ(state.histories.current().undoSteps(), 0u);
    }

    // Undo walks the guide edits back and asks for the outline of the guides
    // it brings back; the mode stays.
    for (size_t k = states.size() - 1; k > 0; --k) {
        const int updates = host.segmentationUpdates;
        press(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(view.annotations, states[k - 1]) << "after undo to state " << k - 1;
        EXPECT_GT(host.segmentationUpdates, updates);
    }
    EXPECT_EQ(view.editMode, EditMode::Segmentation);
    host.statusMessages.clear();
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view.annotations, entered);
    ASSERT_EQ(host.statusMessages.size(), 1);
    EXPECT_TRUE(host.statusMessages.front().startsWith("No guide edit to undo"))
        << host.statusMessages.front().toStdString();
    for (size_t k = 1; k < states.size(); ++k) {
        press(k % 2 ? Qt::Key_Y : Qt::Key_Z, k % 2 ? Qt::ControlModifier : Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(view.annotations, states[k]) << "after redo to state " << k;
    }

    // Esc folds back: one step of the image, whatever the guides did.
    press(Qt::Key_Escape);
    ASSERT_EQ(view.editMode, EditMode::Default);
    const AnnotationList folded = view.annotations;
    ASSERT_EQ(folded.size(), 1u);
    EXPECT_FALSE(folded.front().contours.empty());
    EXPECT_EQ(state.histories.current().undoSteps(), 1u);
    EXPECT_EQ(state.segmentationHistory.undoSteps(), 0u);
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view.annotations, AnnotationList { cat });
    press(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(view.annotations, folded);

    // A new segmentation starts with no guide edits of the last one.
    ASSERT_NO_FATAL_FAILURE(enterOnCat());
    const AnnotationList again = view.annotations;
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view.annotations, again);
    EXPECT_EQ(view.editMode, EditMode::Segmentation);
}

namespace {

const BoundingBox fittedBox { 0.41f, 0.4f, 0.1f, 0.12f };

struct DrawnBoxUndo : EditorFixture {
    void SetUp() override
    {
        names.cleanClassList({ "cat" });
        host.segmentationChecked = true;
    }

    // A left drag from (0.3, 0.3) to (0.5, 0.5); the drawn box is the one
    // selected when the button is released.
    void draw()
    {
        editor.handleMousePress(Qt::LeftButton, at(0.3f, 0.3f));
        editor.handleMouseMove(at(0.4f, 0.4f));
        editor.handleMouseMove(at(0.5f, 0.5f));
        host.onQuickSegment = [this, landsAtOnce = landsAtOnce] {
            drawn = view.selectedRect;
            if (landsAtOnce)
                land(drawn);
        };
        editor.handleMouseRelease(Qt::LeftButton, at(0.5f, 0.5f));
        host.onQuickSegment = nullptr;
    }

    // What the panel does when a box segmentation lands: the annotation of
    // the box takes the outline and the box fitted to it.
    void land(const BoundingBox& box)
    {
        const EditSnapshot before = editor.snapshot();
        const auto found = findByBox(view.annotations, box);
        ASSERT_NE(found, view.annotations.end());
        Annotation outlined = *found;
        outlined.contours = { { { 0.37f, 0.35f }, { 0.45f, 0.35f }, { 0.41f, 0.46f } } };
        outlined.rect = fittedBox;
        eraseByBox(view.annotations, box);
        view.annotations.insert(outlined);
        view.selectedRect = fittedBox;
        editor.recordLandedSegmentation(before, box);
    }

    bool landsAtOnce = false;
    BoundingBox drawn;
};

struct DrawnRow {
    const char* name;
    std::function<void(DrawnBoxUndo&)> run;
    // How many undo steps the row makes.
    size_t steps;
};

struct FreshDrawn final : DrawnBoxUndo {
    void TestBody() override { }
};

} // namespace

TEST_F(DrawnBoxUndo, ADrawnBoxAndItsOutlineAreOneStepWhenTheOutlineWaits)
{
    const std::vector<DrawnRow> rows = {
        { "the outline at once",
            [](DrawnBoxUndo& f) {
                f.landsAtOnce = true;
                f.draw();
            },
            1 },
        { "the outline after waiting for the embedding",
            [](DrawnBoxUndo& f) {
                f.draw();
                ASSERT_EQ(f.host.quickSegments, 1);
                ASSERT_NE(f.find(f.drawn), nullptr);
                EXPECT_NEAR(f.drawn.width, 0.2f, 0.01f);
                f.land(f.drawn);
            },
            1 },
        { "a click made while it waits: three steps",
            [](DrawnBoxUndo& f) {
                f.draw();
                f.move(0.8f, 0.8f);
                f.click(0.8f, 0.8f);
                f.land(f.drawn);
            },
            3 },
        { "Q on the drawn box later is a step of its own",
            [](DrawnBoxUndo& f) {
                f.draw();
                f.move(0.4f, 0.4f);
                f.host.onQuickSegment = [&f] { f.land(f.drawn); };
                f.press(Qt::Key_Q);
            },
            2 },
    };
    for (const DrawnRow& row : rows) {
        SCOPED_TRACE(row.name);
        FreshDrawn f;
        f.SetUp();
        row.run(f);
        ASSERT_NE(f.find(fittedBox), nullptr);
        EXPECT_FALSE(f.find(fittedBox)->contours.empty());
        const AnnotationList last = f.view.annotations;
        EXPECT_EQ(f.state.histories.current().undoSteps(), row.steps);
        for (size_t k = 0; k < row.steps; ++k)
            f.press(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(f.view.annotations.empty()) << annotationFileText(f.view.annotations, true);
        for (size_t k = 0; k < row.steps; ++k)
            f.press(Qt::Key_Y, Qt::ControlModifier);
        EXPECT_EQ(f.view.annotations, last);
    }
}
