// Undo and redo through the editor without a window, and the edits the
// editor must never lose: a held box released onto an equal one, a dropped
// copy equal to an annotation already there, a click in the margin.
#include "EditorFixture.h"

#include "editor/KeyMap.h"
#include "editor/KeyRepeatFilter.h"
#include "editor/UndoHistory.h"

#include <QGroupBox>
#include <QListView>

#include <functional>

namespace {

struct HistoryFixture : EditorFixture {
    void SetUp() override
    {
        names.cleanClassList({ "cat", "dog" });
        host.schemas["cat"] = QStringList { "ear", "nose" };
    }
};

// A fresh editor for each row of a table.
struct FreshEditor final : HistoryFixture {
    void TestBody() override { }
};

// The mouse goes to (x, y) first (not when x is negative: a drag cycle is
// running); the selection there is what undoing the action brings back.
struct Action {
    const char* name;
    float x;
    float y;
    std::function<void(HistoryFixture&)> run;
};

// One row: annotations to start from and the user actions, each of which
// must make exactly one undo step.
struct Sequence {
    const char* name;
    std::vector<Annotation> start;
    std::vector<Action> actions;
};

const BoundingBox catBox { 0.5f, 0.5f, 0.2f, 0.2f };
const BoundingBox dogBox { 0.2f, 0.3f, 0.1f, 0.1f };

} // namespace

TEST_F(HistoryFixture, EachActionIsOneStepAndUndoRedoWalkTheSavedStates)
{
    const Annotation cat = annotation(catBox, { { "cat", 1.0f } });
    const Annotation dog = annotation(dogBox, { { "dog", 1.0f } });
    const std::vector<Sequence> sequences = {
        { "clicks create", {},
            {
                { "click", 0.3f, 0.3f, [](HistoryFixture& f) { f.click(0.3f, 0.3f); } },
                { "click", 0.7f, 0.6f, [](HistoryFixture& f) { f.click(0.7f, 0.6f); } },
            } },
        { "classes by number keys and Alt", { cat },
            {
                { "2 adds dog", 0.5f, 0.5f, [](HistoryFixture& f) { f.press(Qt::Key_2); } },
                { "Alt+1 removes cat", 0.5f, 0.5f, [](HistoryFixture& f) { f.press(Qt::Key_1, Qt::AltModifier); } },
            } },
        { "delete", { cat, dog },
            {
                { "Delete", 0.5f, 0.5f, [](HistoryFixture& f) { f.press(Qt::Key_Delete); } },
                { "Delete", 0.2f, 0.3f, [](HistoryFixture& f) { f.press(Qt::Key_Delete); } },
            } },
        { "a whole drag cycle with two keys", { cat },
            {
                { "E and D held, moved twice", 0.5f, 0.5f,
                    [](HistoryFixture& f) {
                        f.press(Qt::Key_E);
                        f.drag(40, 10);
                        f.press(Qt::Key_D);
                        f.drag(20, 0);
                        f.release(Qt::Key_E);
                        f.drag(20, 0);
                        f.release(Qt::Key_D);
                    } },
            } },
        { "a drop, then the rest of the cycle", { cat },
            {
                { "E, moved, dropped", 0.5f, 0.5f,
                    [](HistoryFixture& f) {
                        f.press(Qt::Key_E);
                        f.drag(100, 0);
                        f.click(0.5f, 0.5f, Qt::RightButton);
                    } },
                { "moved on, released", -1.0f, -1.0f,
                    [](HistoryFixture& f) {
                        f.drag(0, 100);
                        f.release(Qt::Key_E);
                    } },
            } },
        { "keypoints placed", { cat },
            {
                { "1 on cat enters keypoint mode, click places", 0.5f, 0.5f,
                    [](HistoryFixture& f) {
                        f.press(Qt::Key_1);
                        ASSERT_EQ(f.view.editMode, EditMode::Keypoint);
                        f.move(0.45f, 0.45f);
                        f.click(0.45f, 0.45f);
                    } },
                { "2 places the nose", 0.55f, 0.5f, [](HistoryFixture& f) { f.press(Qt::Key_2); } },
            } },
    };

    for (const Sequence& sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        FreshEditor f;
        f.SetUp();
        for (const Annotation& a : sequence.start)
            f.view.annotations.insert(a);
        std::vector<EditSnapshot> states { f.editor.snapshot() };
        std::vector<BoundingBox> selectionBefore;
        for (const Action& action : sequence.actions) {
            SCOPED_TRACE(action.name);
            if (action.x >= 0.0f)
                f.move(action.x, action.y);
            selectionBefore.push_back(f.view.selectedRect);
            action.run(f);
            states.push_back(f.editor.snapshot());
            EXPECT_NE(states.back(), states[states.size() - 2]) << "the action changed nothing";
            EXPECT_EQ(f.state.histories.current().undoSteps(), states.size() - 1);
        }
        f.press(Qt::Key_Escape);
        for (size_t k = states.size() - 1; k > 0; --k) {
            f.press(Qt::Key_Z, Qt::ControlModifier);
            EXPECT_EQ(f.view.annotations, states[k - 1].annotations) << "after undo to state " << k - 1;
            EXPECT_EQ(f.view.selectedRect, selectionBefore[k - 1]);
        }
        f.host.statusMessages.clear();
        f.press(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(f.view.annotations, states.front().annotations);
        EXPECT_EQ(f.host.statusMessages, QStringList { "Nothing to undo." });
        for (size_t k = 1; k < states.size(); ++k) {
            f.press(
                k % 2 ? Qt::Key_Y : Qt::Key_Z, k % 2 ? Qt::ControlModifier : Qt::ControlModifier | Qt::ShiftModifier);
            EXPECT_EQ(f.view.annotations, states[k].annotations) << "after redo to state " << k;
        }
        // A new action after an undo drops what could be redone.
        f.press(Qt::Key_Z, Qt::ControlModifier);
        f.move(0.9f, 0.9f);
        f.click(0.9f, 0.9f);
        EXPECT_EQ(f.state.histories.current().redoSteps(), 0u);
    }
}

TEST_F(HistoryFixture, TwoHundredStepsAndAHistoryPerImage)
{
    for (int i = 0; i < 210; ++i) {
        const float x = 0.05f + 0.06f * static_cast<float>(i % 15);
        const float y = 0.05f + 0.06f * static_cast<float>(i / 15);
        move(x, y);
        click(x, y);
    }
    ASSERT_EQ(view.annotations.size(), 210u);
    const AnnotationList all = view.annotations;

    // Another image has a history of its own; coming back finds this one.
    state.histories.setCurrentImage("other.png");
    view.annotations.clear();
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(view.annotations.empty());
    state.histories.setCurrentImage(QString());
    view.annotations = all;

    for (int i = 0; i < 210; ++i)
        editor.undo();
    EXPECT_TRUE(view.annotations.empty());
    for (int i = 0; i < 210; ++i)
        editor.redo();
    EXPECT_EQ(view.annotations, all);
}

TEST_F(HistoryFixture, MouseMovesAndUnchangingKeysRecordNothing)
{
    view.annotations.insert(annotation(catBox, { { "cat", 1.0f } }));
    move(0.5f, 0.5f);
    move(0.1f, 0.1f);
    press(Qt::Key_Tab);
    press(Qt::Key_C);
    press(Qt::Key_1); // no annotation selected at (0.1, 0.1)? the cat is the nearest one
    const size_t afterClass = state.histories.current().undoSteps();
    press(Qt::Key_E);
    release(Qt::Key_E); // a drag cycle without travel changes nothing
    EXPECT_EQ(state.histories.current().undoSteps(), afterClass);
}

TEST_F(HistoryFixture, UndoEndsARunningDragCycleFirst)
{
    view.annotations.insert(annotation(catBox, { { "cat", 1.0f } }));
    move(0.5f, 0.5f);
    press(Qt::Key_E);
    drag(50, 0);
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(view.editing);
    ASSERT_EQ(view.annotations.size(), 1u);
    EXPECT_EQ(view.annotations.front().rect, catBox);
    EXPECT_EQ(cursor.hidden, 0);
    press(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_FLOAT_EQ(view.annotations.front().rect.x_c, 0.5f + 50 * 0.2f / 400);
}

TEST_F(HistoryFixture, SegmentationFoldBackIsOneStep)
{
    view.annotations.insert(annotation(catBox, { { "cat", 1.0f } }));
    move(0.5f, 0.5f);
    // What the panel does on Space: the image's annotations set aside, the
    // box guide and a result carrier with an outline in the live list.
    state.segmentedRect = catBox;
    state.segmentationBackup = view.annotations;
    view.annotations.clear();
    view.editMode = EditMode::Segmentation;
    Annotation carrier = annotation({ 0.5f, 0.5f, 2.0f, 2.0f }, { { "Object", 0.0f }, { "Background", 0.0f } });
    carrier.contours = { { { 0.45f, 0.45f }, { 0.55f, 0.45f }, { 0.55f, 0.55f } } };
    view.annotations.insert(carrier);
    press(Qt::Key_Z, Qt::ControlModifier); // nothing in the mode
    EXPECT_EQ(view.editMode, EditMode::Segmentation);
    press(Qt::Key_Escape);
    ASSERT_EQ(view.annotations.size(), 1u);
    EXPECT_FALSE(view.annotations.front().contours.empty());
    press(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(view.annotations.size(), 1u);
    EXPECT_EQ(view.annotations.front(), annotation(catBox, { { "cat", 1.0f } }));
}

// Released onto an annotation it equals (same box and confidence sum), the
// held box would vanish into it; it goes back to where the cycle began.
TEST_F(HistoryFixture, HeldBoxReleasedOntoAnEqualOneGoesBack)
{
    const BoundingBox target { 0.6f, 0.5f, 0.2f, 0.2f };
    view.annotations.insert(annotation(catBox, { { "cat", 1.0f } }));
    view.annotations.insert(annotation(target, { { "dog", 1.0f } }));
    move(0.5f, 0.5f);
    press(Qt::Key_E);
    ASSERT_EQ(view.heldAnnotation.rect, catBox);
    // 0.1 of 400 pixels at the speed factor 0.2: 200 screen pixels.
    drag(200, 0);
    ASSERT_EQ(view.heldAnnotation.rect, target);
    release(Qt::Key_E);
    ASSERT_EQ(view.annotations.size(), 2u);
    EXPECT_NE(findByBox(view.annotations, catBox), view.annotations.end());
    EXPECT_EQ(findByBox(view.annotations, catBox)->classes.front().name, "cat");
    EXPECT_EQ(findByBox(view.annotations, target)->classes.front().name, "dog");
    EXPECT_EQ(view.selectedRect, catBox);
    ASSERT_EQ(host.statusMessages.size(), 1);
    EXPECT_TRUE(host.statusMessages.front().contains("went back")) << host.statusMessages.front().toStdString();
    // Nothing changed, so nothing to undo.
    EXPECT_EQ(state.histories.current().undoSteps(), 0u);
}

TEST_F(HistoryFixture, DroppedCopyEqualToAnotherIsNotDroppedAndSaysSo)
{
    view.annotations.insert(annotation(catBox, { { "cat", 1.0f } }));
    move(0.5f, 0.5f);
    press(Qt::Key_E);
    drag(100, 0);
    click(0.5f, 0.5f, Qt::RightButton);
    ASSERT_EQ(view.annotations.size(), 1u); // the copy; the cat is held
    EXPECT_TRUE(host.statusMessages.empty());
    click(0.5f, 0.5f, Qt::RightButton);
    EXPECT_EQ(view.annotations.size(), 1u);
    ASSERT_EQ(host.statusMessages.size(), 1);
    EXPECT_TRUE(host.statusMessages.front().contains("not dropped"));
    // Released without moving on, the held one equals its copy: it goes back
    // to where it was and both are kept.
    release(Qt::Key_E);
    ASSERT_EQ(view.annotations.size(), 2u);
    EXPECT_NE(findByBox(view.annotations, catBox), view.annotations.end());
    EXPECT_EQ(host.statusMessages.size(), 2);
}

TEST_F(HistoryFixture, ClicksInTheMarginCreateNothing)
{
    struct Case {
        const char* name;
        QPoint pixel; // displayed-image pixel of the 400 x 200 image
        bool creates;
    };
    const Case cases[] = {
        { "left margin", { -1, 100 }, false },
        { "above", { 200, -1 }, false },
        { "right margin", { 400, 100 }, false },
        { "below", { 200, 200 }, false },
        { "far away", { 900, -300 }, false },
        { "top-left pixel", { 0, 0 }, true },
        { "bottom-right pixel", { 399, 199 }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.annotations.clear();
        for (Qt::MouseButton button : { Qt::LeftButton, Qt::RightButton }) {
            editor.handleMouseMove(c.pixel);
            editor.handleMousePress(button, c.pixel);
            editor.handleMouseRelease(button, c.pixel);
        }
        EXPECT_EQ(view.annotations.size(), c.creates ? 1u : 0u);
        for (const Annotation& a : view.annotations) {
            EXPECT_GT(a.rect.width, 0.0f);
            EXPECT_GT(a.rect.height, 0.0f);
        }
    }
    // Guide points of Segmentation mode likewise.
    view.annotations.clear();
    view.editMode = EditMode::Segmentation;
    editor.handleMousePress(Qt::LeftButton, { -5, 50 });
    EXPECT_TRUE(view.annotations.empty());
}

TEST(WindowKeys, SaveImageStepsAndUndoActAnywhereOtherKeysOnlyOverTheView)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        ViewKeyAction action;
    };
    const Case cases[] = {
        { Qt::Key_S, Qt::ControlModifier, ViewKeyAction::SaveAnnotations },
        { Qt::Key_S, Qt::ShiftModifier, ViewKeyAction::None },
        { Qt::Key_PageUp, Qt::NoModifier, ViewKeyAction::PreviousImage },
        { Qt::Key_PageDown, Qt::NoModifier, ViewKeyAction::NextImage },
        { Qt::Key_Z, Qt::ControlModifier, ViewKeyAction::Undo },
        { Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, ViewKeyAction::Redo },
        { Qt::Key_Y, Qt::ControlModifier, ViewKeyAction::Redo },
        { Qt::Key_Z, Qt::NoModifier, ViewKeyAction::None },
        { Qt::Key_1, Qt::NoModifier, ViewKeyAction::None },
        { Qt::Key_Tab, Qt::NoModifier, ViewKeyAction::None },
        { Qt::Key_N, Qt::ControlModifier, ViewKeyAction::None },
        { Qt::Key_Delete, Qt::NoModifier, ViewKeyAction::None },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(windowKeyRule(c.key, c.modifiers).action, c.action);
        if (c.action != ViewKeyAction::None) {
            EXPECT_EQ(viewKeyRule(c.key, c.modifiers).action, c.action);
        }
    }
}

TEST(KeyRepeatFilter, AReleaseFollowedAtOnceByAPressOfTheSameKeyIsRepeat)
{
    KeyRepeatFilter filter;
    // A held E arrives as release/press pairs: each press absorbs its release.
    for (qint64 t = 0; t < 1500; t += 40) {
        EXPECT_FALSE(filter.holdRelease(Qt::Key_E, t));
        EXPECT_FALSE(filter.due(t + 1));
        EXPECT_TRUE(filter.absorbPress(Qt::Key_E));
        EXPECT_FALSE(filter.holding());
    }
    // The real release: nothing follows, it goes through after the wait.
    EXPECT_FALSE(filter.holdRelease(Qt::Key_E, 2000));
    EXPECT_FALSE(filter.due(2000 + KeyRepeatFilter::holdMs - 1));
    EXPECT_EQ(filter.due(2000 + KeyRepeatFilter::holdMs), std::optional<int>(Qt::Key_E));
    EXPECT_FALSE(filter.due(5000));

    // A press of another key is no repeat; the held release comes first.
    EXPECT_FALSE(filter.holdRelease(Qt::Key_E, 6000));
    EXPECT_FALSE(filter.absorbPress(Qt::Key_D));
    EXPECT_EQ(filter.flush(), std::optional<int>(Qt::Key_E));
    // A second key's release hands back the first.
    filter.holdRelease(Qt::Key_E, 7000);
    EXPECT_EQ(filter.holdRelease(Qt::Key_D, 7001), std::optional<int>(Qt::Key_E));
    EXPECT_EQ(filter.flush(), std::optional<int>(Qt::Key_D));
}
