/*
 * Checks ClassList, the name list beside the image: its rows are sorted and duplicate-free, number
 * keys 1 to 9 are bound to a run of rows shown by per-key icons, Tab rolls that run, and check
 * marks follow the selection. Classes, keypoints and segmentation guides each have their own
 * model, and the list picks one from the EditMode it was built with, so tests switch modes by
 * assigning the fixture's mode. The file also pins the contrast rule that turns class colours into
 * readable row text.
 */
#include "editor/ClassList.h"

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QListView>
#include <QPixmap>

namespace {

// Icons that tell the keys apart by their cache key.
ClassList::KeyIcons distinctIcons()
{
    // Each key 0 to 9 gets a 4 x 4 pixmap in its own red level (key * 20), so every icon has its
    // own cache key and rowKeys can tell them apart.
    ClassList::KeyIcons icons;
    for (int key = 0; key < 10; ++key) {
        QPixmap pixmap(4, 4);
        pixmap.fill(QColor(key * 20, 0, 0));
        icons[key] = QIcon(pixmap);
    }
    return icons;
}

QStringList names(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QString("c%1").arg(i, 2, 10, QChar('0')); // c00, c01, ... sort in this order
    return list;
}

// The key shown by each row's icon (0 for none).
std::vector<int> rowKeys(const ClassList& list, const QStandardItemModel& model)
{
    std::vector<int> keys;
    for (int row = 0; row < model.rowCount(); ++row) {
        // Matches against the icons the list holds, not a fresh distinctIcons() call, whose new
        // pixmaps would carry other cache keys; a row whose icon matches none stays -1.
        const qint64 icon = model.item(row)->icon().cacheKey();
        int key = -1;
        for (int k = 0; k < 10; ++k) {
            if (list.keyIcons[k].cacheKey() == icon)
                key = k;
        }
        keys.push_back(key);
    }
    return keys;
}

// mode is declared before list because members are built in declaration order and list is built
// from mode; tests later assign mode and expect the list's next call to follow it.
struct ClassListFixture : ::testing::Test {
    EditMode mode = EditMode::Default;
    ClassList list { mode, distinctIcons() };
};

} // namespace

TEST_F(ClassListFixture, ThreeRowsBindThreeKeysAndTabThreeTimesComesBack)
{
    // "cat" appears twice but yields one row, and rows come out sorted, so "bird" is row 0 and
    // keys 1 to 3 go to rows 0 to 2.
    list.cleanClassList({ "dog", "cat", "bird", "cat" });
    ASSERT_EQ(list.classModel.rowCount(), 3);
    EXPECT_EQ(list.classModel.item(0)->text(), "bird");
    EXPECT_EQ(list.classKeyMap, (std::map<int, QString> { { 1, "bird" }, { 2, "cat" }, { 3, "dog" } }));
    EXPECT_EQ(rowKeys(list, list.classModel), (std::vector<int> { 1, 2, 3 }));

    // One roll moves classKeyStart from 0 to 1: key 1 goes to row 1 (cat), key 3 wraps to row 0
    // (bird), so the rows show keys 3, 1, 2.
    list.rollKeys(+1);
    EXPECT_EQ(list.classKeyMap, (std::map<int, QString> { { 1, "cat" }, { 2, "dog" }, { 3, "bird" } }));
    EXPECT_EQ(rowKeys(list, list.classModel), (std::vector<int> { 3, 1, 2 }));
    list.rollKeys(+1);
    list.rollKeys(+1);
    EXPECT_EQ(list.classKeyStart, 0);
    EXPECT_EQ(list.classKeyMap, (std::map<int, QString> { { 1, "bird" }, { 2, "cat" }, { 3, "dog" } }));

    // Shift+Tab goes back by exactly one row, wrapping round.
    list.rollKeys(-1);
    // From start 0 with three rows, one step back wraps to 2: key 1 is row 2 (dog) and key 2 wraps
    // to row 0 (bird).
    EXPECT_EQ(list.classKeyStart, 2);
    EXPECT_EQ(list.className(1), "dog");
    EXPECT_EQ(list.className(2), "bird");
}

TEST_F(ClassListFixture, HoveredRowGetsThePressedKey)
{
    list.cleanClassList({ "a", "b", "c", "d" });
    list.bindHoveredRow(0, 3); // row 0 and key 3: keys 1 and 2 stay unbound
    // The start is row minus (key - 1): 0 - 2 = -2. Keys 1 and 2 point before row 0 and stay
    // unbound, and only keys 3 and 4 are bound, so rows c and d show the keyless icon 0.
    EXPECT_EQ(list.classKeyStart, -2);
    EXPECT_EQ(list.classKeyMap, (std::map<int, QString> { { 3, "a" }, { 4, "b" } }));
    EXPECT_EQ(list.className(1), QString()); // a click then creates an annotation without class
    EXPECT_EQ(rowKeys(list, list.classModel), (std::vector<int> { 3, 4, 0, 0 }));

    list.cleanClassList(names(12));
    list.bindHoveredRow(10, 1);
    std::map<int, QString> expected;
    // Row 10 under key 1 with twelve rows: keys 1 and 2 take rows 10 and 11, then keys 3 to 9 wrap
    // round to rows 0 to 6.
    const int rows[] = { 10, 11, 0, 1, 2, 3, 4, 5, 6 };
    for (int key = 1; key <= 9; ++key)
        expected[key] = names(12)[rows[key - 1]];
    EXPECT_EQ(list.classKeyMap, expected);

    list.bindHoveredRow(-1, 1); // no row under the cursor: key 1 unbound, keys 2.. from row 0
    EXPECT_EQ(list.className(1), QString());
    EXPECT_EQ(list.className(2), "c00");
}

TEST_F(ClassListFixture, NewEntryWithExistingNameKeepsOneRowAndTakesKey1)
{
    list.cleanClassList({ "bird", "cat", "dog" });
    // A name already present adds no row; it only takes key 1 at its own row (row 1).
    list.newClassEntry("cat");
    ASSERT_EQ(list.classModel.rowCount(), 3);
    EXPECT_EQ(list.classModel.item(1)->text(), "cat");
    EXPECT_EQ(list.className(1), "cat");

    list.newClassEntry("ant");
    EXPECT_EQ(list.classModel.rowCount(), 4);
    // A new name goes in at its sorted place, here row 0, and takes key 1; keys then follow the
    // rows in order, so key 4 lands on row 3, "dog".
    EXPECT_EQ(list.classModel.item(0)->text(), "ant");
    EXPECT_EQ(list.className(1), "ant");
    EXPECT_EQ(list.className(4), "dog");
}

TEST_F(ClassListFixture, RowStyleAndColours)
{
    // Only the repeated "car" collapses; "Car" sorts before "car", as the row indices below
    // expect.
    list.addUnknownClasses({ "car", "Car", "car" });
    ASSERT_EQ(list.classModel.rowCount(), 2); // case matters for rows, not for the colour
    QStandardItem* upper = list.classModel.item(0);
    QStandardItem* lower = list.classModel.item(1);
    EXPECT_EQ(upper->text(), "Car");
    EXPECT_EQ(upper->foreground().color(), lower->foreground().color());
    // The class colour, lightened until the name is readable on the row.
    EXPECT_EQ(lower->foreground().color(), readableTextColour(QColor(255, 117, 0), nameListRowBackground()));
    EXPECT_NE(lower->foreground().color(), QColor(255, 117, 0));
    EXPECT_GE(lower->foreground().color().red(), 250);
    EXPECT_EQ(lower->background().color(), QColor(95, 95, 95, 255));
    EXPECT_EQ(lower->background().style(), Qt::SolidPattern);
    // Class rows are not user-checkable, yet they carry an Unchecked state that syncClassChecks
    // sets.
    EXPECT_FALSE(lower->isCheckable());
    EXPECT_EQ(lower->checkState(), Qt::Unchecked);
    EXPECT_EQ(classRowColour("person"), QColor(127, 255, 255));
}

TEST_F(ClassListFixture, ChecksFollowTheSelectionAndAddMissingClasses)
{
    list.cleanClassList({ "cat", "dog" });
    // Selected names are checked; "zebra" is not in the list, so it gets a row (row 2, after
    // "dog") and key 3.
    list.syncClassChecks({ "dog", "zebra" });
    ASSERT_EQ(list.classModel.rowCount(), 3);
    EXPECT_EQ(list.classModel.item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(list.classModel.item(1)->checkState(), Qt::Checked);
    EXPECT_EQ(list.classModel.item(2)->text(), "zebra");
    EXPECT_EQ(list.classModel.item(2)->checkState(), Qt::Checked);
    EXPECT_EQ(list.className(3), "zebra");

    list.syncClassChecks({});
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(list.classModel.item(row)->checkState(), Qt::Unchecked);

    // "Clean List" drops names no annotation uses.
    list.cleanClassList({ "dog" });
    EXPECT_EQ(list.classModel.rowCount(), 1);
}

TEST_F(ClassListFixture, ModesSwapListTitleAndButtons)
{
    QGroupBox group;
    QListView view;
    QWidget frame(&group);
    group.show();
    // attach hands the list its view, the titled group box and the frame; showClasses and the
    // other show methods then set the view's model, the group's title and the frame's visibility.
    list.attach(&view, &group, &frame);
    list.cleanClassList({ "cat", "person" });
    list.showClasses();
    EXPECT_EQ(view.model(), &list.classModel);

    mode = EditMode::Keypoint;
    list.showKeypoints("person", { "nose", "left_eye", "right_eye" });
    EXPECT_EQ(group.title(), "Keypoints (person)");
    EXPECT_TRUE(frame.isHidden());
    EXPECT_EQ(view.model(), &list.keypointModel);
    // Keypoint keys follow the schema order given to showKeypoints, not alphabetical order.
    EXPECT_EQ(list.keypointKeyMap, (std::map<int, QString> { { 1, "nose" }, { 2, "left_eye" }, { 3, "right_eye" } }));
    EXPECT_EQ(list.keypointModel.item(1)->foreground().color(),
        readableTextColour(QColor(255, 136, 0), nameListRowBackground()));
    // In Keypoint mode the roll moves only the keypoint keys; className(1) still gives "cat".
    list.rollKeys(1); // Tab rolls the keypoint keys, not the class keys
    EXPECT_EQ(list.keypointName(1), "left_eye");
    EXPECT_EQ(list.className(1), "cat");
    list.syncKeypointChecks("right_eye");
    EXPECT_EQ(list.keypointModel.item(2)->checkState(), Qt::Checked);
    EXPECT_EQ(list.keypointModel.item(0)->checkState(), Qt::Unchecked);

    mode = EditMode::Default;
    list.showClasses();
    EXPECT_EQ(group.title(), "Classes");
    EXPECT_FALSE(frame.isHidden());
    EXPECT_EQ(view.model(), &list.classModel);

    mode = EditMode::Segmentation;
    list.showGuides();
    EXPECT_EQ(group.title(), "Segmentation Guides");
    ASSERT_EQ(list.guideModel.rowCount(), 3);
    EXPECT_EQ(list.guideModel.item(2)->text(), "Delete Selected");
    // Segmentation guides have three rows with keys fixed at 1 to 3, which neither rollKeys nor
    // bindKeys changes.
    EXPECT_EQ(rowKeys(list, list.guideModel), (std::vector<int> { 1, 2, 3 }));
    list.rollKeys(1); // fixed guide keys
    list.bindKeys(2);
    EXPECT_EQ(rowKeys(list, list.guideModel), (std::vector<int> { 1, 2, 3 }));
    // In Segmentation mode a selected "Object" checks guide row 0 and adds no class row, so the
    // class model keeps its two rows.
    list.syncClassChecks({ "Object" });
    EXPECT_EQ(list.guideModel.item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(list.classModel.rowCount(), 2);
}

TEST_F(ClassListFixture, KeypointListWithoutNamesBindsNothing)
{
    mode = EditMode::Keypoint;
    // With no keypoint names there are no rows, so binding and rolling both leave the key map
    // empty.
    list.showKeypoints("car", {});
    EXPECT_TRUE(list.keypointKeyMap.empty());
    list.rollKeys(1);
    list.rollKeys(-1);
    EXPECT_TRUE(list.keypointKeyMap.empty());
}

// Every row's text reaches a contrast of 4.5 : 1 on its background, whatever
// the class or keypoint colour; a colour that already does is kept as it is.
TEST(NameListContrast, EveryRowIsReadableAndColoursKeepTheirHue)
{
    // The grey row background that every class and keypoint row uses, as in the RowStyleAndColours
    // test.
    const QColor row = nameListRowBackground();
    // The known ratios of the rule: black on white, and a pure red on the grey row.
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio(Qt::red, row), 1.59, 0.01);
    EXPECT_EQ(readableTextColour(Qt::white, row), QColor(Qt::white));

    QStringList names = { "person", "car", "Car", "dog", "red", "Object", "Background", "nose", "left_eye" };
    // Three hundred generated names add a wide spread of class colours to the fixed ones.
    for (int i = 0; i < 300; ++i)
        names << QString("class%1").arg(i);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QColor colour = classRowColour(name);
        const QColor text = readableTextColour(colour, row);
        EXPECT_GE(contrastRatio(text, row), 4.5);
        // Blended toward white or black, never turned into another hue.
        if (colour.saturation() > 60 && text.saturation() > 0) {
            EXPECT_LE(std::abs(text.hsvHue() - colour.hsvHue()), 4) << text.name().toStdString();
        }
    }
    // Pure colours whose contrast on the grey row is far below 4.5, such as the red measured
    // above, must still be brought up to it.
    for (const QColor& colour : { QColor(Qt::red), QColor(Qt::blue), QColor(0, 0, 139), QColor(128, 0, 128) }) {
        SCOPED_TRACE(colour.name().toStdString());
        EXPECT_GE(contrastRatio(readableTextColour(colour, row), row), 4.5);
    }
}
