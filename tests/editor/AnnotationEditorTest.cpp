/*
 * Unit tests of the annotation editor: each test feeds mouse moves, clicks and key presses through
 * EditorFixture's helpers, then checks the view's annotations, selection and edit mode, the class
 * and keypoint models in `names`, the fake cursor and the calls the editor made on `host`. The
 * drag tests convert pointer travel to image fractions at 0.2 per pixel over 400 displayed columns
 * and 200 displayed rows, so 200 pixels across and 100 pixels up give +0.1 and -0.1. Cursor
 * positions are displayed pixels plus an offset of (10, 20) plus the global origin (1000, 0), and
 * a held cursor parks at (500, 400).
 */
#include "EditorFixture.h"
#include "support/AnnotationBuilders.h"

#include "editor/Selection.h"

// --- selection -------------------------------------------------------------

TEST_F(EditorFixture, MouseMoveSelectsNearestAndClearsWithoutAnnotations)
{
    view.selectedRect = { 0.5f, 0.5f, 0.1f, 0.1f }; // left over from an earlier image
    move(0.5f, 0.5f);
    EXPECT_TRUE(isEmptySelection(view.selectedRect));
    EXPECT_EQ(state.mousePos, at(0.5f, 0.5f));
    // Only lower bounds are checked here: the move must give the view focus and render at least
    // once.
    EXPECT_GE(host.focusCalls, 1);
    EXPECT_GE(host.renders, 1);

    view.annotations.insert(annotation({ 0.25f, 0.5f, 0.1f, 0.1f }));
    view.annotations.insert(annotation({ 0.75f, 0.5f, 0.1f, 0.1f }));
    // (0.7, 0.1) is inside neither box, but its centre is nearer 0.75 than 0.25, so the nearest
    // annotation is selected.
    move(0.7f, 0.1f);
    EXPECT_EQ(view.selectedRect.x_c, 0.75f);
    // In the margin, left of the image.
    editor.handleMouseMove({ -30, 100 });
    // A point outside the image still selects the nearest box, here the left one.
    EXPECT_EQ(view.selectedRect.x_c, 0.25f);
}

TEST_F(EditorFixture, MouseMoveOnEmptyImageIsIgnored)
{
    // With no image shown, the move is dropped before anything else: no selection, no stored mouse
    // position and no render.
    host.shown = {};
    view.annotations.insert(annotation({ 0.25f, 0.5f, 0.1f, 0.1f }));
    editor.handleMouseMove({ 100, 100 });
    EXPECT_TRUE(isEmptySelection(view.selectedRect));
    EXPECT_EQ(state.mousePos, QPoint());
    EXPECT_EQ(host.renders, 0);
}

TEST_F(EditorFixture, SelectionRefreshesClassChecks)
{
    // The class list is kept sorted, so "cat" is row 0 and "dog" is row 1.
    names.cleanClassList({ "cat", "dog" });
    view.annotations.insert(annotation({ 0.25f, 0.5f, 0.1f, 0.1f }, { { "dog", 1.0f } }));
    view.annotations.insert(annotation({ 0.75f, 0.5f, 0.1f, 0.1f }, { { "zebra", 1.0f } }));
    move(0.2f, 0.5f);
    EXPECT_EQ(names.classModel.item(1)->checkState(), Qt::Checked);
    move(0.8f, 0.5f);
    // An annotation whose class the list lacks adds the class, checked.
    ASSERT_EQ(names.classModel.rowCount(), 3);
    // Moving to the "zebra" box unchecks "dog" and appends "zebra" as row 2.
    EXPECT_EQ(names.classModel.item(1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(names.classModel.item(2)->text(), "zebra");
    EXPECT_EQ(names.classModel.item(2)->checkState(), Qt::Checked);
}

TEST_F(EditorFixture, HeldAnnotationKeepsTheSelection)
{
    view.annotations.insert(annotation({ 0.25f, 0.5f, 0.1f, 0.1f }));
    view.annotations.insert(annotation({ 0.75f, 0.5f, 0.1f, 0.1f }));
    move(0.25f, 0.5f);
    press(Qt::Key_E);
    ASSERT_TRUE(view.editing);
    // The pointer would now be over the other annotation; the held one stays selected.
    state.mousePos = at(0.75f, 0.5f);
    drag(400, 0);
    EXPECT_EQ(view.selectedRect, view.heldAnnotation.rect);
    EXPECT_GT(view.selectedRect.x_c, 0.25f);
    // While an annotation is held, selectNearest returns the held box whatever point it is given.
    EXPECT_EQ(editor.selectNearest(0.75f, 0.5f), view.heldAnnotation.rect);
}

TEST_F(EditorFixture, EscInDefaultModeChangesNothing)
{
    names.cleanClassList({ "cat" });
    view.annotations.insert(annotation({ 0.25f, 0.5f, 0.1f, 0.1f }, { { "cat", 1.0f } }));
    move(0.25f, 0.5f);
    const AnnotationList before = view.annotations;
    press(Qt::Key_Escape);
    EXPECT_EQ(view.annotations, before);
    EXPECT_EQ(view.editMode, EditMode::Default);
    EXPECT_EQ(view.selectedRect, before.front().rect);
}

// --- creating, classes ---------------------------------------------------------

TEST_F(EditorFixture, ClickCreatesTenthBoxWithKey1ClassCutAtTheBorder)
{
    // A click on an image with no annotations makes a 0.1 x 0.1 box centred on the click, with no
    // classes and id -1, and selects it.
    click(0.5f, 0.5f);
    ASSERT_EQ(view.annotations.size(), 1u);
    expectBox(view.annotations.front().rect, { 0.5f, 0.5f, 0.1f, 0.1f });
    EXPECT_TRUE(view.annotations.front().classes.empty());
    EXPECT_EQ(view.annotations.front().id, -1);
    EXPECT_EQ(view.selectedRect, view.annotations.front().rect);

    names.cleanClassList({ "person" });
    // A box centred at 0.02 would span -0.03 to 0.07. It is cut to 0 to 0.07 and gets key 1's
    // class with confidence 0.
    click(0.02f, 0.5f, Qt::RightButton);
    const Annotation* edge = find(view.selectedRect);
    ASSERT_NE(edge, nullptr);
    EXPECT_FLOAT_EQ(edge->rect.x_c - edge->rect.width / 2, 0.0f);
    EXPECT_FLOAT_EQ(edge->rect.x_c + edge->rect.width / 2, 0.07f);
    ASSERT_EQ(edge->classes.size(), 1u);
    EXPECT_EQ(edge->classes.front().name, "person");
    EXPECT_EQ(edge->classes.front().conf, 0.0f);
    EXPECT_EQ(names.classModel.item(0)->checkState(), Qt::Checked); // the tail's check refresh
}

TEST_F(EditorFixture, ClickWithQuickSegmentationAsksTheSegmenterAndClampsItsBox)
{
    // With quick segmentation on, the click's screen point goes to the segmenter. Its box, 0.85 to
    // 1.05, is clamped to a right edge of 1.0.
    host.segmentationChecked = true;
    host.segmentedBox = { 0.95f, 0.5f, 0.2f, 0.2f };
    click(0.4f, 0.6f);
    ASSERT_EQ(host.segmentedClicks.size(), 1u);
    EXPECT_EQ(host.segmentedClicks[0], at(0.4f, 0.6f));
    ASSERT_EQ(view.annotations.size(), 1u);
    EXPECT_FLOAT_EQ(view.annotations.front().rect.x_c + view.annotations.front().rect.width / 2, 1.0f);
}

TEST_F(EditorFixture, NumberKeyTwiceAddsClassThenEntersKeypointMode)
{
    // Real widgets let attach() show the mode switch as a title change, a hidden frame and a
    // swapped list model.
    QGroupBox group;
    QListView list;
    QWidget frame;
    names.attach(&list, &group, &frame);
    names.cleanClassList({ "car", "person" });
    host.schemas["person"] = QStringList { "nose", "left_eye" };
    view.annotations.insert(annotation({ 0.5f, 0.5f, 0.2f, 0.4f }));
    move(0.5f, 0.5f);

    // In the sorted list (car, person), key 2 is "person". The first press adds it with confidence
    // 1 and stays in Default mode.
    press(Qt::Key_2);
    const Annotation* selected = find(view.selectedRect);
    ASSERT_NE(selected, nullptr);
    ASSERT_EQ(selected->classes.size(), 1u);
    EXPECT_EQ(selected->classes.front().name, "person");
    EXPECT_EQ(selected->classes.front().conf, 1.0f);
    EXPECT_EQ(view.editMode, EditMode::Default);
    EXPECT_EQ(names.classModel.item(1)->checkState(), Qt::Checked);

    // A second press on a class the box already has enters Keypoint mode for that class and binds
    // key 1 to its first schema name. It adds no class.
    press(Qt::Key_2);
    EXPECT_EQ(view.editMode, EditMode::Keypoint);
    EXPECT_EQ(view.keypointClassName, "person");
    EXPECT_EQ(group.title(), "Keypoints (person)");
    EXPECT_TRUE(frame.isHidden());
    EXPECT_EQ(list.model(), &names.keypointModel);
    EXPECT_EQ(names.keypointName(1), "nose");
    EXPECT_EQ(find(view.selectedRect)->classes.size(), 1u);

    // Escape undoes each step of the switch and clears the keypoint class name.
    press(Qt::Key_Escape);
    EXPECT_EQ(view.editMode, EditMode::Default);
    EXPECT_EQ(group.title(), "Classes");
    EXPECT_FALSE(frame.isHidden());
    EXPECT_EQ(list.model(), &names.classModel);
    EXPECT_TRUE(view.keypointClassName.empty());
}

TEST_F(EditorFixture, NumberKeysWithoutSelectionOrBindingChangeNothing)
{
    names.cleanClassList({ "cat" });
    view.annotations.insert(annotation({ 0.5f, 0.5f, 0.2f, 0.4f }));
    const AnnotationList before = view.annotations;
    press(Qt::Key_1); // nothing selected yet
    press(Qt::Key_5); // unbound key
    move(0.5f, 0.5f);
    press(Qt::Key_5);
    press(Qt::Key_C);
    EXPECT_EQ(view.annotations, before);
    press(Qt::Key_1, Qt::NoModifier, true); // an auto-repeated number key is ignored
    EXPECT_EQ(view.annotations, before);
}

TEST_F(EditorFixture, AltNumberRemovesClassAskingOnlyWhenItHasKeypoints)
{
    names.cleanClassList({ "car", "person" });
    Annotation both = annotation({ 0.5f, 0.5f, 0.2f, 0.4f }, { { "car", 1.0f } });
    ClassEntry person { "person", 1.0f, {} };
    person.keypoints.insert({ "nose", 1.0f, 0.5f, 0.4f });
    both.classes.insert(person);
    view.annotations.insert(both);
    move(0.5f, 0.5f);

    press(Qt::Key_1, Qt::AltModifier); // car: no keypoints, no question
    EXPECT_TRUE(host.confirmQuestions.isEmpty());
    EXPECT_EQ(find(view.selectedRect)->classes.size(), 1u);

    host.confirmAnswer = false; // Cancel keeps the class and its keypoints
    press(Qt::Key_2, Qt::AltModifier);
    EXPECT_EQ(host.confirmQuestions, QStringList { "person" });
    ASSERT_EQ(find(view.selectedRect)->classes.size(), 1u);
    EXPECT_EQ(find(view.selectedRect)->classes.front().keypoints.size(), 1u);

    host.confirmAnswer = true;
    // Answering yes removes "person" together with its keypoints, which leaves no class.
    press(Qt::Key_2, Qt::AltModifier);
    EXPECT_TRUE(find(view.selectedRect)->classes.empty());
}

TEST_F(EditorFixture, CtrlNumberReplacesTheClassesByTheBoundOne)
{
    names.cleanClassList({ "car", "person", "dog" }); // keys 1 car, 2 dog, 3 person: the list is sorted
    ClassEntry personWithNose { "person", 0.6f, {} };
    personWithNose.keypoints.insert({ "nose", 1.0f, 0.5f, 0.4f });
    // Each case gives the box's starting classes, the Ctrl+number key, the answer to any confirm
    // question, the questions expected and the resulting classes.
    struct Case {
        const char* name;
        std::vector<ClassEntry> classes;
        int key;
        bool answer; // to the question about a class with keypoints
        QStringList questions;
        std::vector<ClassEntry> expected;
    };
    // For example, "a class with keypoints goes on yes": Ctrl+2 binds "dog", and "person" has
    // keypoints, so it is asked about and dropped, while "dog" keeps its 0.4. In "no keeps every
    // class", the No answer leaves everything as it was, and the bound "car" is not added either.
    const std::vector<Case> cases = {
        { "one class for another", { { "car", 0.7f, {} } }, Qt::Key_2, true, {}, { { "dog", 1.0f, {} } } },
        { "the bound class stays with its confidence", { { "car", 0.7f, {} }, { "dog", 0.4f, {} } }, Qt::Key_1, true,
            {}, { { "car", 0.7f, {} } } },
        { "the bound class keeps its keypoints", { { "car", 0.7f, {} }, personWithNose }, Qt::Key_3, true, {},
            { personWithNose } },
        { "a class with keypoints goes on yes", { personWithNose, { "dog", 0.4f, {} } }, Qt::Key_2, true, { "person" },
            { { "dog", 0.4f, {} } } },
        { "no keeps every class", { personWithNose, { "dog", 0.4f, {} } }, Qt::Key_1, false, { "person" },
            { personWithNose, { "dog", 0.4f, {} } } },
        { "an unbound key changes nothing", { { "car", 0.7f, {} } }, Qt::Key_5, true, {}, { { "car", 0.7f, {} } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.annotations.clear();
        Annotation shown = annotation({ 0.5f, 0.5f, 0.2f, 0.4f });
        for (const ClassEntry& entry : c.classes)
            shown.classes.insert(entry);
        view.annotations.insert(shown);
        host.confirmQuestions.clear();
        host.confirmAnswer = c.answer;
        move(0.5f, 0.5f);
        // The undo count is taken before the key so that a change can be shown to add exactly one
        // step.
        const std::size_t stepsBefore = state.histories.current().undoSteps();

        press(c.key, Qt::ControlModifier);

        EXPECT_EQ(host.confirmQuestions, c.questions);
        EXPECT_EQ(view.editMode, EditMode::Default);
        const Annotation* selected = find(view.selectedRect);
        ASSERT_NE(selected, nullptr);
        ClassSet expected;
        for (const ClassEntry& entry : c.expected)
            expected.insert(entry);
        EXPECT_EQ(selected->classes, expected);
        // The check marks of the class list follow the new classes.
        for (int row = 0; row < names.classModel.rowCount(); ++row) {
            const bool has = selected->classes.contains(names.classModel.item(row)->text().toStdString());
            EXPECT_EQ(names.classModel.item(row)->checkState(), has ? Qt::Checked : Qt::Unchecked) << row;
        }
        // A change is one undo step, which brings the classes back.
        if (selected->classes != shown.classes) {
            EXPECT_EQ(state.histories.current().undoSteps(), stepsBefore + 1);
            // Ctrl+Z must restore the classes as they were before the key.
            press(Qt::Key_Z, Qt::ControlModifier);
            ASSERT_NE(find(view.selectedRect), nullptr);
            EXPECT_EQ(find(view.selectedRect)->classes, shown.classes);
        }
    }
}

TEST_F(EditorFixture, CBindsKey1ToTheSelectedAnnotationsFirstClass)
{
    names.cleanClassList({ "a", "b", "c" });
    // The classes are given as "c" then "b", but the set's first entry is "b", and C binds that
    // entry.
    view.annotations.insert(annotation({ 0.5f, 0.5f, 0.2f, 0.4f }, { { "c", 1.0f }, { "b", 1.0f } }));
    view.annotations.insert(annotation({ 0.1f, 0.1f, 0.1f, 0.1f }));
    move(0.5f, 0.5f);
    press(Qt::Key_C);
    EXPECT_EQ(names.className(1), "b");
    move(0.1f, 0.1f); // no classes: nothing
    press(Qt::Key_C);
    EXPECT_EQ(names.className(1), "b");
}

TEST_F(EditorFixture, NewEntryAskedByKeyAndTheListKeys)
{
    names.cleanClassList({ "b", "c" });
    host.newClassName = "a";
    // Ctrl+N takes its name from the host. The sorted list makes "a" row 0, so it lands on key 1.
    press(Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(names.classModel.rowCount(), 3);
    EXPECT_EQ(names.className(1), "a");
    host.newClassName.clear(); // cancelled
    // Shift+N from the list asks for a name too, and an empty answer adds nothing.
    editor.handleNameListKey(Qt::Key_N, Qt::ShiftModifier, -1);
    EXPECT_EQ(names.classModel.rowCount(), 3);

    // Binding row 2 ("c") to key 2 through the list's key handler leaves key 1 on "b".
    editor.handleNameListKey(Qt::Key_2, Qt::NoModifier, 2);
    EXPECT_EQ(names.className(2), "c");
    EXPECT_EQ(names.className(1), "b");
    // Backtab steps key 1 back to "a", and Tab steps it forward to "b" again.
    editor.handleNameListKey(Qt::Key_Backtab, Qt::ShiftModifier, -1);
    EXPECT_EQ(names.className(1), "a");
    press(Qt::Key_Tab);
    EXPECT_EQ(names.className(1), "b");
}

TEST_F(EditorFixture, DeleteRemovesSelectedAndReselects)
{
    view.annotations.insert(annotation({ 0.25f, 0.5f, 0.1f, 0.1f }));
    view.annotations.insert(annotation({ 0.75f, 0.5f, 0.1f, 0.1f }));
    // Ctrl+D deletes the selected (left) box, and the remaining box becomes selected.
    move(0.3f, 0.5f);
    press(Qt::Key_D, Qt::ControlModifier);
    ASSERT_EQ(view.annotations.size(), 1u);
    EXPECT_EQ(view.selectedRect.x_c, 0.75f);
    press(Qt::Key_Delete, Qt::NoModifier, true); // acts on auto-repeat
    EXPECT_TRUE(view.annotations.empty());
    EXPECT_TRUE(isEmptySelection(view.selectedRect));
}

// --- editing with drag keys ---------------------------------------------------------

TEST_F(EditorFixture, DragKeyParksHidesEditsAndReleasesTheCursor)
{
    view.annotations.insert(annotation({ 0.5f, 0.5f, 0.2f, 0.2f }, { { "cat", 1.0f } }));
    view.annotations.insert(annotation({ 0.1f, 0.1f, 0.1f, 0.1f }));
    move(0.5f, 0.5f);
    // Pressing D on a selection starts an edit. It sets the right-edge flag, hides the cursor
    // once, parks it at the anchor and takes the annotation out of the list into heldAnnotation.
    press(Qt::Key_D);
    ASSERT_TRUE(view.editing);
    EXPECT_TRUE(view.drag.dragRight);
    EXPECT_EQ(cursor.hidden, 1);
    EXPECT_EQ(state.cursorAnchor, QPoint(500, 400));
    EXPECT_EQ(view.annotations.size(), 1u); // the held one left the list
    EXPECT_EQ(view.heldAnnotation.classes.front().name, "cat");

    drag(100, 50); // 100 px at 0.2 over 400 displayed columns: the right edge moves by 0.05
    EXPECT_EQ(cursor.position, QPoint(500, 400)); // parked again after every move
    // The right edge goes from 0.6 to 0.65 while the left stays at 0.4, so the width is 0.25 and
    // the centre is 0.525. The vertical travel changes nothing.
    expectBox(view.selectedRect, { 0.525f, 0.5f, 0.25f, 0.2f });
    EXPECT_EQ(view.heldAnnotation.rect, view.selectedRect);

    press(Qt::Key_D, Qt::NoModifier, true); // D repeating: still one edit
    drag(-100, 0);
    expectBox(view.selectedRect, { 0.5f, 0.5f, 0.2f, 0.2f });

    // Releasing the last drag key puts the held annotation back, shows the cursor and moves it
    // over the box.
    release(Qt::Key_D);
    EXPECT_FALSE(view.editing);
    EXPECT_EQ(cursor.hidden, 0);
    // Over the box centre (about displayed (200, 100)) + offset (10, 20), mapped to global.
    const QPoint centre(static_cast<int>(view.selectedRect.x_c * 400), static_cast<int>(view.selectedRect.y_c * 200));
    EXPECT_EQ(cursor.position, centre + QPoint(10, 20) + QPoint(1000, 0));
    // 0.5 * 400 + 10 + 1000 = 1210.
    EXPECT_NEAR(cursor.position.x(), 1210, 1);
    ASSERT_EQ(view.annotations.size(), 2u);
    EXPECT_NE(find(view.selectedRect), nullptr);
}

TEST_F(EditorFixture, DragKeysWithoutSelectionOnlyRender)
{
    view.annotations.insert(annotation({ 0.5f, 0.5f, 0.2f, 0.2f }));
    press(Qt::Key_W); // nothing selected yet
    EXPECT_FALSE(view.editing);
    // Without a selection, the key only sets its flag. No edit starts and the cursor stays shown.
    EXPECT_TRUE(view.drag.dragTop);
    EXPECT_EQ(cursor.hidden, 0);
    release(Qt::Key_W);
    EXPECT_FALSE(view.drag.dragTop);
    EXPECT_EQ(view.annotations.size(), 1u);
}

TEST_F(EditorFixture, DAndAHeldTogetherShiftTheBox)
{
    view.annotations.insert(annotation({ 0.5f, 0.5f, 0.2f, 0.2f }));
    move(0.5f, 0.5f);
    press(Qt::Key_D);
    // D and A held together move both edges, so the box shifts without changing size.
    press(Qt::Key_A);
    drag(40, 0); // 0.02
    expectBox(view.selectedRect, { 0.52f, 0.5f, 0.2f, 0.2f });
    release(Qt::Key_D);
    EXPECT_TRUE(view.editing); // A still held
    drag(40, 0); // only the left edge moves now
    // The left edge goes from 0.42 to 0.44 and the right stays at 0.62, giving a width of 0.18 and
    // a centre of 0.53.
    expectBox(view.selectedRect, { 0.53f, 0.5f, 0.18f, 0.2f });
    release(Qt::Key_A);
    EXPECT_FALSE(view.editing);
}

TEST_F(EditorFixture, RightEdgePulledPastLeftEdgeStopsAtWidthZero)
{
    view.annotations.insert(annotation({ 0.5f, 0.5f, 0.2f, 0.2f }));
    move(0.5f, 0.5f);
    press(Qt::Key_D);
    // The travel of -2000 pixels is -1.0, far past the left edge at 0.4. The width stops at 0, and
    // the centre rests on the left edge.
    drag(-2000, 0);
    EXPECT_FLOAT_EQ(view.selectedRect.width, 0.0f);
    EXPECT_FLOAT_EQ(view.selectedRect.x_c, 0.4f);
    release(Qt::Key_D);
    EXPECT_FLOAT_EQ(view.annotations.front().rect.width, 0.0f);
}

TEST_F(EditorFixture, DragKeyOnBoxReachingOutsidePullsItInAtOnce)
{
    // This box spans 0.93 to 1.03, so it reaches past the right border.
    const BoundingBox outside { 0.98f, 0.5f, 0.1f, 0.1f };
    view.annotations.insert(annotation(outside));
    move(0.98f, 0.5f);
    ASSERT_EQ(view.selectedRect, outside);
    press(Qt::Key_W); // no mouse travel at all
    // Pressing the key alone cuts the box to 0.93 to 1.0, a width of 0.07.
    EXPECT_FLOAT_EQ(view.selectedRect.x_c + view.selectedRect.width / 2, 1.0f);
    EXPECT_FLOAT_EQ(view.selectedRect.width, 0.07f);
    release(Qt::Key_W);

    view.annotations.clear();
    // This box's top is at -0.07. E shifts it so the top is at 0, which puts the centre at 0.05.
    view.annotations.insert(annotation({ 0.5f, -0.02f, 0.2f, 0.1f }));
    move(0.5f, 0.0f);
    press(Qt::Key_E); // E moves it in, keeping its size
    expectBox(view.selectedRect, { 0.5f, 0.05f, 0.2f, 0.1f });
}

TEST_F(EditorFixture, MoveWithEStopsAtBorderAndCarriesKeypointsAndContours)
{
    Annotation held = annotation({ 0.8f, 0.5f, 0.2f, 0.2f });
    ClassEntry person { "person", 1.0f, {} };
    person.keypoints.insert({ "nose", 1.0f, 0.8f, 0.45f });
    held.classes.insert(person);
    held.contours = { { { 0.7f, 0.4f }, { 0.9f, 0.6f } } };
    view.annotations.insert(held);
    move(0.8f, 0.5f);
    press(Qt::Key_E);
    // The travel is +2.0, but the move stops when the right edge reaches 1.0, which puts the
    // centre at 0.9. A second push gains nothing.
    drag(4000, 0); // far past the right border
    EXPECT_FLOAT_EQ(view.selectedRect.x_c, 0.9f);
    drag(4000, 0);
    EXPECT_FLOAT_EQ(view.selectedRect.x_c, 0.9f);
    release(Qt::Key_E);
    const Annotation& moved = view.annotations.front();
    // Keypoints and contour points shift by exactly the box's shift, with no clamping of their
    // own.
    const float shift = moved.rect.x_c - 0.8f;
    EXPECT_EQ(moved.classes.front().keypoints.front().x, 0.8f + shift);
    EXPECT_EQ(moved.contours[0][0].x, 0.7f + shift);
    EXPECT_EQ(moved.contours[0][1].x, 0.9f + shift);
}

TEST_F(EditorFixture, ClicksWhileHoldingDropCopies)
{
    view.annotations.insert(annotation({ 0.5f, 0.5f, 0.2f, 0.2f }, { { "cat", 1.0f } }));
    move(0.5f, 0.5f);
    press(Qt::Key_E);
    click(0.1f, 0.1f); // a copy at the held position, whatever the click position
    EXPECT_EQ(view.annotations.size(), 1u);
    click(0.1f, 0.1f, Qt::RightButton); // the same again: an equal annotation is already there
    EXPECT_EQ(view.annotations.size(), 1u);
    // After the move, the held box differs from the first copy, so the next drop adds a second
    // annotation.
    drag(100, 0);
    click(0.1f, 0.1f, Qt::RightButton);
    EXPECT_EQ(view.annotations.size(), 2u);
    release(Qt::Key_E); // the held one equals the last copy
    EXPECT_EQ(view.annotations.size(), 2u);

    // With quick segmentation on, a drop goes to the host's segmenter instead.
    host.segmentationChecked = true;
    press(Qt::Key_E);
    click(0.1f, 0.1f);
    EXPECT_EQ(host.segmentedDrops, 1);
    release(Qt::Key_E);
}

TEST_F(EditorFixture, DeleteDoesNothingWhileHolding)
{
    view.annotations.insert(annotation({ 0.5f, 0.5f, 0.2f, 0.2f }));
    move(0.5f, 0.5f);
    // While S holds the box out of the list, Delete is ignored, and the release puts the box back.
    press(Qt::Key_S);
    press(Qt::Key_Delete);
    release(Qt::Key_S);
    EXPECT_EQ(view.annotations.size(), 1u);
}

TEST_F(EditorFixture, ReleasingDragKeysForAnImageChangePutsTheHeldAnnotationBack)
{
    view.annotations.insert(annotation({ 0.5f, 0.5f, 0.2f, 0.2f }, { { "cat", 1.0f } }));
    move(0.5f, 0.5f);
    press(Qt::Key_E);
    press(Qt::Key_W);
    drag(40, 0);
    ASSERT_TRUE(view.annotations.empty());
    // releaseDragKeys ends the edit, clears every drag flag, shows the cursor and reinserts the
    // held box at its moved place (0.5 + 40 * 0.2 / 400 = 0.52).
    editor.releaseDragKeys();
    EXPECT_FALSE(view.editing);
    EXPECT_FALSE(view.drag.dragWhole || view.drag.dragTop);
    EXPECT_EQ(cursor.hidden, 0);
    ASSERT_EQ(view.annotations.size(), 1u);
    EXPECT_FLOAT_EQ(view.annotations.front().rect.x_c, 0.52f);
    // The keys' later releases change nothing.
    release(Qt::Key_E);
    release(Qt::Key_W);
    EXPECT_EQ(view.annotations.size(), 1u);
    EXPECT_EQ(cursor.hidden, 0);
}

TEST_F(EditorFixture, PageKeysStepImagesAndReselectAtTheMouse)
{
    view.annotations.insert(annotation({ 0.25f, 0.5f, 0.1f, 0.1f }));
    state.mousePos = at(0.25f, 0.5f);
    // The host records each step: +1 for PageDown, and -1 for PageUp even when it is
    // auto-repeated. The selection then follows the stored mouse position.
    press(Qt::Key_PageDown);
    press(Qt::Key_PageUp, Qt::NoModifier, true);
    EXPECT_EQ(host.steps, (std::vector<int> { 1, -1 }));
    EXPECT_EQ(view.selectedRect.x_c, 0.25f);
    // Ctrl+S saves once, and the auto-repeated Shift+S adds no second save.
    press(Qt::Key_S, Qt::ControlModifier);
    press(Qt::Key_S, Qt::ShiftModifier, true); // repeats do not save again
    EXPECT_EQ(host.saves, 1);
}

// --- keypoint mode ---------------------------------------------------------------

struct KeypointModeFixture : EditorFixture {
    // Every test here starts in Keypoint mode for "person", with five schema names and the person
    // box selected. Key 1 enters the mode because the box already has that class.
    void SetUp() override
    {
        names.cleanClassList({ "person" });
        host.schemas["person"] = QStringList { "a_nose", "b_eye", "c_ear", "d_hip", "e_knee" };
        view.annotations.insert(annotation({ 0.5f, 0.5f, 0.4f, 0.8f }, { { "person", 1.0f } }));
        move(0.5f, 0.5f);
        press(Qt::Key_1);
        ASSERT_EQ(view.editMode, EditMode::Keypoint);
    }
    // This assumes the selected annotation exists and that its first class is "person".
    const KeypointSet& keypoints() const { return find(view.selectedRect)->classes.front().keypoints; }
};

TEST_F(KeypointModeFixture, FiveNamesAndSixClicksReplaceTheFirst)
{
    // Each click places the name on key 1 and then moves key 1 on: a_nose at 0.1, b_eye at 0.2,
    // c_ear at 0.3, d_hip at 0.4, e_knee at 0.6. The sixth click wraps to a_nose and moves it to
    // 0.7.
    const float xs[] = { 0.1f, 0.2f, 0.3f, 0.4f, 0.6f, 0.7f };
    for (float x : xs) {
        move(x, 0.25f);
        click(x, 0.25f);
    }
    ASSERT_EQ(keypoints().size(), 5u);
    EXPECT_EQ(keypoints().find(std::string("a_nose"))->x, 0.7f);
    EXPECT_EQ(keypoints().find(std::string("b_eye"))->x, 0.2f);
    EXPECT_EQ(keypoints().find(std::string("e_knee"))->x, 0.6f);
    EXPECT_EQ(keypoints().find(std::string("e_knee"))->y, 0.25f);
    EXPECT_EQ(names.keypointName(1), "b_eye");
}

TEST_F(KeypointModeFixture, NumberKeyPlacesOrMovesItsKeypointAtTheMouse)
{
    move(0.3f, 0.3f);
    // A number key places its name at the mouse, and pressing it again moves that keypoint, even
    // outside the box and the image. Either way the confidence is 1.
    press(Qt::Key_3);
    move(0.9f, 1.2f); // outside the box and the image
    press(Qt::Key_3);
    ASSERT_EQ(keypoints().size(), 1u);
    EXPECT_EQ(keypoints().front().key, "c_ear");
    EXPECT_EQ(keypoints().front().x, 0.9f);
    EXPECT_EQ(keypoints().front().y, 1.2f);
    EXPECT_EQ(keypoints().front().conf, 1.0f);
    press(Qt::Key_3, Qt::AltModifier); // Alt does nothing here
    EXPECT_EQ(keypoints().size(), 1u);
    EXPECT_EQ(view.editMode, EditMode::Keypoint);
}

TEST_F(KeypointModeFixture, MouseSelectsKeypointsAndCBindsKey1)
{
    move(0.2f, 0.2f);
    // Key 1 places a_nose at 0.2 and key 4 places d_hip at 0.8. A move to 0.7 then selects the
    // nearest keypoint, d_hip, and checks its row 3.
    press(Qt::Key_1);
    move(0.8f, 0.8f);
    press(Qt::Key_4);
    move(0.7f, 0.7f);
    EXPECT_EQ(view.selectedKeypoint, std::optional<std::string>("d_hip"));
    EXPECT_EQ(names.keypointModel.item(3)->checkState(), Qt::Checked);
    EXPECT_EQ(view.selectedRect, (BoundingBox { 0.5f, 0.5f, 0.4f, 0.8f })); // the annotation stays selected
    // C binds key 1 to the selected keypoint's name, so the next click places d_hip.
    press(Qt::Key_C);
    EXPECT_EQ(names.keypointName(1), "d_hip");
    move(0.3f, 0.3f);
    click(0.3f, 0.3f); // the next click continues from there
    EXPECT_EQ(keypoints().find(std::string("d_hip"))->x, 0.3f);
}

TEST_F(KeypointModeFixture, EMovesTheSelectedKeypointAndReleasesOverIt)
{
    move(0.2f, 0.2f);
    press(Qt::Key_1);
    move(0.2f, 0.2f);
    ASSERT_TRUE(view.selectedKeypoint);
    // E with a keypoint selected moves only that keypoint, and the annotation stays in the list.
    press(Qt::Key_E);
    ASSERT_TRUE(view.editing);
    EXPECT_EQ(view.annotations.size(), 1u); // nothing leaves the list in this mode
    drag(200, -100); // +0.1, -0.1
    EXPECT_FLOAT_EQ(keypoints().front().x, 0.3f);
    EXPECT_FLOAT_EQ(keypoints().front().y, 0.1f);
    press(Qt::Key_W); // sets its flag, changes nothing
    drag(0, 0);
    release(Qt::Key_W);
    release(Qt::Key_E);
    EXPECT_FALSE(view.editing);
    // On release the cursor goes over the keypoint: displayed (0.3 * 400, 0.1 * 200) = (120, 20),
    // plus the (10, 20) offset and the (1000, 0) origin.
    EXPECT_EQ(cursor.position, QPoint(1000 + 10 + 120, 20 + 20));
    EXPECT_EQ(view.annotations.size(), 1u);
}

TEST_F(KeypointModeFixture, DeletingTheLastKeypointLeavesNoneSelected)
{
    move(0.2f, 0.2f);
    press(Qt::Key_2);
    move(0.2f, 0.2f);
    ASSERT_EQ(view.selectedKeypoint, std::optional<std::string>("b_eye"));
    // Delete removes the selected keypoint and clears the keypoint selection, so the second Delete
    // has nothing to act on.
    press(Qt::Key_Delete);
    EXPECT_TRUE(keypoints().empty());
    EXPECT_FALSE(view.selectedKeypoint);
    press(Qt::Key_Delete); // nothing selected: nothing
    EXPECT_EQ(view.annotations.size(), 1u);
}

TEST_F(KeypointModeFixture, ClickRollsKeysEvenWhenNothingIsPlaced)
{
    view.selectedRect = { 0.1f, 0.1f, 0.1f, 0.1f }; // no annotation with this box
    // The left click moves key 1 on although no annotation matches the selected box. The right
    // click leaves key 1 where it is, and no keypoint is placed.
    editor.handleMousePress(Qt::LeftButton, at(0.3f, 0.3f));
    EXPECT_EQ(names.keypointName(1), "b_eye");
    editor.handleMousePress(Qt::RightButton, at(0.3f, 0.3f));
    EXPECT_EQ(names.keypointName(1), "b_eye");
    EXPECT_TRUE(find({ 0.5f, 0.5f, 0.4f, 0.8f })->classes.front().keypoints.empty());
}

TEST_F(KeypointModeFixture, EscWhileMovingAKeypointInsertsNothingStale)
{
    move(0.2f, 0.2f);
    press(Qt::Key_1);
    move(0.2f, 0.2f);
    press(Qt::Key_E);
    // Escape during a keypoint move leaves the mode. The later E release then inserts nothing,
    // shows the cursor and key 1 is back on the class.
    press(Qt::Key_Escape);
    release(Qt::Key_E);
    EXPECT_EQ(view.editMode, EditMode::Default);
    EXPECT_EQ(view.annotations.size(), 1u);
    EXPECT_EQ(cursor.hidden, 0);
    EXPECT_EQ(names.className(1), "person");
}

TEST_F(EditorFixture, KeypointModeWithoutNamesPlacesNothing)
{
    names.cleanClassList({ "car" });
    view.annotations.insert(annotation({ 0.5f, 0.5f, 0.4f, 0.8f }, { { "car", 1.0f } }));
    move(0.5f, 0.5f);
    // "car" has no schema, but key 1 still enters the mode. The click and the key then place
    // nothing.
    press(Qt::Key_1);
    ASSERT_EQ(view.editMode, EditMode::Keypoint);
    click(0.2f, 0.2f);
    press(Qt::Key_1);
    EXPECT_TRUE(view.annotations.front().classes.front().keypoints.empty());
}

// --- segmentation mode hooks -------------------------------------------------------

TEST_F(EditorFixture, SegmentationInputsAndFoldBackOnEsc)
{
    const BoundingBox target { 0.5f, 0.5f, 0.2f, 0.2f };
    view.annotations.insert(annotation(target, { { "cat", 1.0f } }));
    view.annotations.insert(annotation({ 0.1f, 0.1f, 0.1f, 0.1f }, { { "dog", 1.0f } }));
    move(0.5f, 0.5f);
    // What entering the mode leaves behind: the image's annotations aside, a box
    // guide and a carrier holding a result in the live list.
    state.segmentedRect = target;
    state.segmentationBackup = view.annotations;
    view.annotations.clear();
    view.annotations.insert(annotation(target, { { "Object", 0.0f } }));
    Annotation carrier = annotation({ 0.5f, 0.5f, 2.0f, 2.0f }, { { "Object", 0.0f }, { "Background", 0.0f } });
    carrier.contours = { { { 0.375f, 0.25f }, { 0.625f, 0.25f }, { 0.625f, 0.75f } } };
    view.annotations.insert(carrier);
    view.editMode = EditMode::Segmentation;

    // In Segmentation mode, Space and Q do not reach the host.
    press(Qt::Key_Space);
    press(Qt::Key_Q);
    EXPECT_EQ(host.segmentationEntries, 0);
    EXPECT_EQ(host.quickSegments, 0);

    // The left click adds an "Object" point and the right click a "Background" point, each as a
    // zero-size box at the click. That makes four annotations and two segmenter updates.
    click(0.3f, 0.3f); // object point
    click(0.7f, 0.7f, Qt::RightButton); // background point
    EXPECT_EQ(view.annotations.size(), 4u);
    EXPECT_EQ(host.segmentationUpdates, 2);
    const Annotation* background = find({ 0.7f, 0.7f, 0.0f, 0.0f });
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->classes.front().name, "Background");
    move(0.7f, 0.7f);
    press(Qt::Key_3); // deletes the selected guide
    EXPECT_EQ(find({ 0.7f, 0.7f, 0.0f, 0.0f }), nullptr);
    press(Qt::Key_7); // 4 to 9 do nothing
    // Deleting with key 3 sent one more update. Key 7 sent none.
    EXPECT_EQ(host.segmentationUpdates, 3);

    // Escape restores the backup, and the target box takes the carrier's contour bounds. Those are
    // x 0.375 to 0.625, a width of 0.25 about 0.5, and y 0.25 to 0.75, a height of 0.5 about 0.5.
    // The target keeps "cat", gains the contours, and the backup is cleared.
    press(Qt::Key_Escape);
    EXPECT_EQ(view.editMode, EditMode::Default);
    ASSERT_EQ(view.annotations.size(), 2u);
    const Annotation* folded = find({ 0.5f, 0.5f, 0.25f, 0.5f });
    ASSERT_NE(folded, nullptr);
    EXPECT_EQ(folded->classes.front().name, "cat");
    EXPECT_EQ(folded->contours, carrier.contours);
    EXPECT_NE(find({ 0.1f, 0.1f, 0.1f, 0.1f }), nullptr);
    EXPECT_TRUE(state.segmentationBackup.empty());
}

TEST_F(EditorFixture, SpaceAndQReachTheSegmenterOnlyInDefaultMode)
{
    view.annotations.insert(annotation({ 0.5f, 0.5f, 0.2f, 0.2f }));
    move(0.5f, 0.5f);
    // Q and Space each reach the host once, and the auto-repeated Space is ignored.
    press(Qt::Key_Q);
    press(Qt::Key_Space);
    press(Qt::Key_Space, Qt::NoModifier, true);
    EXPECT_EQ(host.quickSegments, 1);
    EXPECT_EQ(host.segmentationEntries, 1);
}
