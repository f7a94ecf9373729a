/*
 * Tests the annotation record types and the ordered containers that hold them. Classes and
 * keypoints each live in an ordered set keyed by name in byte order, where the first entry for a
 * name is kept. `AnnotationList` is ordered by box and then by the sum of class confidences.
 * Copies of a list share elements until one copy changes, and `modify` moves an element whose
 * ordering fields change or refuses a change that would collide with another element. Free
 * functions that clamp boxes to the image, convert boxes and contours to pixels, truncate floats
 * to ints and place the model file next to its meta file are also checked.
 */
#include "annotation/Annotation.h"
#include "annotation/DetectorMeta.h"
#include "support/AnnotationBuilders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

ClassEntry entry(const std::string& name, float conf)
{
    ClassEntry e;
    e.name = name;
    e.conf = conf;
    return e;
}

// The keypoint confidence defaults to 1 so callers can give just a key and a position.
Keypoint keypoint(const std::string& key, float x, float y, float conf = 1.0f)
{
    Keypoint k;
    k.key = key;
    k.x = x;
    k.y = y;
    k.conf = conf;
    return k;
}

} // namespace

TEST(AnnotationRecords, DefaultsAreZeroEmptyAndNoId)
{
    Annotation a;
    EXPECT_EQ(a.rect, (BoundingBox { 0, 0, 0, 0 }));
    EXPECT_TRUE(a.classes.empty());
    // An id of -1 means the annotation has no id.
    EXPECT_EQ(a.id, -1);
    EXPECT_TRUE(a.contours.empty());
    EXPECT_TRUE(a.mask.empty());
    ClassEntry c;
    EXPECT_TRUE(c.name.empty());
    EXPECT_EQ(c.conf, 0.0f);
    Keypoint k;
    EXPECT_TRUE(k.key.empty());
    EXPECT_EQ(k.x, 0.0f);
}

TEST(AnnotationRecords, CopySharesTheMaskButNotTheRest)
{
    Annotation a = annotationWith({ 0.5f, 0.5f, 0.2f, 0.2f }, { entry("cat", 1.0f) });
    a.mask = cv::Mat::zeros(4, 4, CV_8UC1);
    a.contours = { { { 0.1f, 0.1f }, { 0.2f, 0.2f } } };
    // Copying an `Annotation` copies its `cv::Mat` header, which shares the pixel buffer, while
    // the contours and classes become independent copies.
    Annotation b = a;
    b.mask.at<unsigned char>(1, 1) = 255;
    EXPECT_EQ(a.mask.at<unsigned char>(1, 1), 255) << "the pixel buffer is shared";
    b.contours[0][0].x = 0.9f;
    // Entries in a set are changed through `modify`, which reports whether the change kept the
    // set's rules.
    b.classes.modify(b.classes.begin(), [](ClassEntry& e) { e.conf = 0.5f; });
    EXPECT_EQ(a.contours[0][0].x, 0.1f);
    EXPECT_EQ(a.classes.front().conf, 1.0f);
}

TEST(AnnotationRecords, KeypointsAndClassesKeepTheFirstOfAName)
{
    ClassEntry person = entry("person", 0.9f);
    // `insert` returns a pair whose `.second` is false when the key already exists. The existing
    // entry is kept, so "nose" stays at x 0.1.
    EXPECT_TRUE(person.keypoints.insert(keypoint("nose", 0.1f, 0.2f)).second);
    EXPECT_FALSE(person.keypoints.insert(keypoint("nose", 0.5f, 0.5f)).second);
    person.keypoints.insert(keypoint("ear", 0.3f, 0.3f));
    // "e" is a prefix of "ear" and therefore sorts before it.
    person.keypoints.insert(keypoint("e", 0.3f, 0.3f));
    ASSERT_EQ(person.keypoints.size(), 3u);
    EXPECT_EQ(person.keypoints[0].key, "e") << "a prefix comes first";
    EXPECT_EQ(person.keypoints[1].key, "ear");
    EXPECT_EQ(person.keypoints.find(std::string("nose"))->x, 0.1f);

    Annotation a;
    ClassEntry second = entry("person", 0.1f);
    a.classes.insert(person);
    // The second "person" is refused, so the first one, with confidence 0.9 and three keypoints,
    // remains.
    a.classes.insert(second);
    ASSERT_EQ(a.classes.size(), 1u);
    EXPECT_EQ(a.classes.front().conf, 0.9f);
    EXPECT_EQ(a.classes.front().keypoints.size(), 3u);
}

TEST(AnnotationRecords, NamesCompareByUtf8Bytes)
{
    // "Z" (0x5A) < "a" (0x61) < "é" (0xC3 0xA9): unsigned byte order, not locale order.
    ClassSet classes { entry("\xC3\xA9t\xC3\xA9", 1), entry("a", 1), entry("Z", 1) };
    ASSERT_EQ(classes.size(), 3u);
    EXPECT_EQ(classes[0].name, "Z");
    EXPECT_EQ(classes[1].name, "a");
    EXPECT_EQ(classes[2].name, "\xC3\xA9t\xC3\xA9");
}

// For equal boxes the list key is the confidence sum. The second insert sums to 0.25 + 0.25 = 0.5,
// which equals the first entry's 0.5, so it is refused and id 1 stays.
TEST(AnnotationListOrder, EqualBoxesAreOrderedByConfidenceSumAndEqualSumsKeepTheFirst)
{
    const BoundingBox box { 0.5f, 0.5f, 0.2f, 0.2f };
    {
        AnnotationList list;
        EXPECT_TRUE(list.insert(annotationWith(box, { entry("a", 0.5f) }, 1)).second);
        EXPECT_FALSE(list.insert(annotationWith(box, { entry("a", 0.25f), entry("b", 0.25f) }, 2)).second);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].id, 1);
        EXPECT_EQ(list[0].classes.size(), 1u);
    }
    {
        AnnotationList list;
        list.insert(annotationWith(box, { entry("a", 0.7f) }));
        list.insert(annotationWith(box, { entry("a", 0.4f) }));
        // Equal boxes end up in ascending order of sum: 0, 0.4, 0.7.
        list.insert(annotationWith(box)); // sum 0
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(confidenceSum(list[0]), 0.0f);
        EXPECT_EQ(confidenceSum(list[1]), 0.4f);
        EXPECT_EQ(confidenceSum(list[2]), 0.7f);
    }
}

TEST(AnnotationListOrder, BoxesCompareFieldByFieldInCentreThenSizeOrder)
{
    AnnotationList list;
    list.insert(annotationWith({ 0.5f, 0.5f, 0.2f, 0.3f }));
    list.insert(annotationWith({ 0.5f, 0.5f, 0.2f, 0.1f })); // differs in height only
    list.insert(annotationWith({ 0.5f, 0.5f, 0.1f, 0.9f })); // smaller width wins over larger height
    list.insert(annotationWith({ 0.5f, 0.4f, 0.9f, 0.9f }));
    list.insert(annotationWith({ 0.1f, 0.9f, 0.9f, 0.9f }));
    const std::vector<BoundingBox> expected { { 0.1f, 0.9f, 0.9f, 0.9f }, { 0.5f, 0.4f, 0.9f, 0.9f },
        { 0.5f, 0.5f, 0.1f, 0.9f }, { 0.5f, 0.5f, 0.2f, 0.1f }, { 0.5f, 0.5f, 0.2f, 0.3f } };
    ASSERT_EQ(list.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(list[i].rect, expected[i]) << i;
}

// Class names play no part in the key either. Both entries have sum 1.0 on the same box, so the
// second is refused although its name, id, contours and mask all differ.
TEST(AnnotationListOrder, IdContoursAndMaskPlayNoPart)
{
    const BoundingBox box { 0.5f, 0.5f, 0.2f, 0.2f };
    AnnotationList list;
    list.insert(annotationWith(box, { entry("a", 1.0f) }, 3));
    Annotation other = annotationWith(box, { entry("b", 1.0f) }, 4);
    other.contours = { { { 0.1f, 0.1f } } };
    other.mask = cv::Mat::ones(2, 2, CV_8UC1);
    EXPECT_FALSE(list.insert(other).second);
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, 3);
}

TEST(AnnotationListLookup, FindAndEraseByBoxUseExactEqualityAndTheFirstMatch)
{
    const BoundingBox box { 0.5f, 0.5f, 0.2f, 0.2f };
    AnnotationList list;
    list.insert(annotationWith(box, { entry("a", 0.9f) }, 2));
    list.insert(annotationWith(box, { entry("a", 0.1f) }, 1));
    list.insert(annotationWith({ 0.3f, 0.3f, 0.1f, 0.1f }));

    // The list holds no zero box yet, so a zero box finds nothing.
    EXPECT_EQ(findByBox(list, { 0, 0, 0, 0 }), list.end()) << "the all-zero box matches only a real zero box";
    // A height one float step above 0.2 is not found: matching uses exact float equality with no
    // tolerance.
    EXPECT_EQ(findByBox(list, { 0.5f, 0.5f, 0.2f, std::nextafter(0.2f, 1.0f) }), list.end());
    auto found = findByBox(list, box);
    ASSERT_NE(found, list.end());
    // Of the two entries with this box, id 1 has sum 0.1 and id 2 has sum 0.9, so id 1 comes first
    // in list order and is the one returned.
    EXPECT_EQ(found->id, 1) << "the first in list order, the smaller sum";

    list.insert(annotationWith({ 0, 0, 0, 0 }));
    EXPECT_NE(findByBox(list, { 0, 0, 0, 0 }), list.end());

    // Only the first match is removed, so id 2 is still found. The list goes from four entries,
    // counting the zero box, down to three, and the failed erase leaves it at three.
    EXPECT_TRUE(eraseByBox(list, box));
    ASSERT_NE(findByBox(list, box), list.end());
    EXPECT_EQ(findByBox(list, box)->id, 2);
    EXPECT_FALSE(eraseByBox(list, { 0.7f, 0.7f, 0.1f, 0.1f }));
    EXPECT_EQ(list.size(), 3u);
}

// The lookup searches by box in the ordered list; a box the order cannot
// place (NaN compares false both ways) must not hide the others, and a NaN
// box is never found (NaN equals nothing).
TEST(AnnotationListLookup, FindsEveryBoxOfALongListAlsoBesideANanBox)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    AnnotationList list;
    for (int i = 0; i < 200; ++i)
        list.insert(annotationWith({ 0.001f * static_cast<float>(i), 0.5f, 0.1f, 0.1f }, {}, i));
    list.insert(annotationWith({ nan, 0.2f, 0.1f, 0.1f }, {}, 1000));
    list.insert(annotationWith({ 0.05f, nan, 0.1f, 0.1f }, {}, 1001));
    for (const Annotation& annotation : list) {
        const auto found = findByBox(list, annotation.rect);
        if (std::isnan(annotation.rect.x_c) || std::isnan(annotation.rect.y_c)) {
            EXPECT_EQ(found, list.end());
            continue;
        }
        ASSERT_NE(found, list.end()) << annotation.id;
        EXPECT_EQ(found->id, annotation.id);
    }
    // No `x_c` in the list reaches 0.5, so this box is absent.
    EXPECT_EQ(findByBox(list, { 0.5f, 0.5f, 0.1f, 0.1f }), list.end());
}

// Copies share their elements until one changes; a change never reaches the
// other copy, whichever of the changing calls makes it.
TEST(AnnotationListSharing, CopiesShareUntilOneChangesAndAChangeStaysInItsCopy)
{
    const BoundingBox first { 0.2f, 0.2f, 0.1f, 0.1f };
    const BoundingBox second { 0.6f, 0.6f, 0.1f, 0.1f };
    AnnotationList original;
    original.insert(annotationWith(first, { entry("a", 0.5f) }, 1));
    original.insert(annotationWith(second, { entry("b", 0.5f) }, 2));
    // A copy of the untouched list that every case is compared against.
    const AnnotationList before = original;

    const struct {
        const char* name;
        std::function<void(AnnotationList&)> change;
    } cases[] = {
        { "insert",
            [](AnnotationList& l) {
                l.insert(annotationWith({ 0.4f, 0.4f, 0.1f, 0.1f }));
            } },
        { "insert at the end",
            [](AnnotationList& l) {
                l.insert(annotationWith({ 0.9f, 0.9f, 0.1f, 0.1f }));
            } },
        { "erase", [](AnnotationList& l) { l.erase(l.begin()); } },
        { "erase by box", [&](AnnotationList& l) { eraseByBox(l, second); } },
        { "modify in place", [](AnnotationList& l) { l.modify(l.begin(), [](Annotation& a) { a.id = 9; }); } },
        { "modify the order",
            [](AnnotationList& l) { l.modify(l.begin(), [](Annotation& a) { a.rect.x_c = 0.8f; }); } },
        { "modify a class",
            [](AnnotationList& l) { l.modify(l.begin(), [](Annotation& a) { a.classes.insert(entry("c", 0.1f)); }); } },
        { "clear", [](AnnotationList& l) { l.clear(); } },
        { "reserve", [](AnnotationList& l) { l.reserve(100); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnnotationList copy = original;
        // A fresh copy shares its elements with the list it was copied from and compares equal to
        // it.
        EXPECT_TRUE(copy.sharesItemsWith(original));
        EXPECT_EQ(copy, original);
        c.change(copy);
        EXPECT_EQ(original.size(), 2u);
        EXPECT_EQ(original, before) << "the original is as it was";
        EXPECT_EQ(original[0].id, 1);
        EXPECT_EQ(original[0].classes.size(), 1u);
        EXPECT_EQ(original[1].rect, second);
        // And the other way round: changing the original leaves a copy alone.
        AnnotationList kept = original;
        // The same change on the original must not reach the copy made just before it.
        c.change(original);
        EXPECT_EQ(kept, before);
        // Restores the original from `before` so the next case starts from the same two elements.
        original = before;
    }
    // Equal lists that do not share compare by their elements.
    AnnotationList rebuilt;
    rebuilt.insert(annotationWith(second, { entry("b", 0.5f) }, 2));
    rebuilt.insert(annotationWith(first, { entry("a", 0.5f) }, 1));
    EXPECT_FALSE(rebuilt.sharesItemsWith(original));
    EXPECT_EQ(rebuilt, original);
    // Two empty lists count as sharing.
    EXPECT_TRUE(AnnotationList().sharesItemsWith(AnnotationList()));
}

TEST(AnnotationListModify, ChangesThatKeepTheOrderStayInPlace)
{
    AnnotationList list;
    Annotation a = annotationWith({ 0.5f, 0.5f, 0.2f, 0.2f }, { entry("person", 1.0f) });
    ClassEntry person = entry("person", 1.0f);
    person.keypoints.insert(keypoint("nose", 0.1f, 0.1f));
    a.classes = ClassSet { person };
    list.insert(a);
    list.insert(annotationWith({ 0.1f, 0.1f, 0.1f, 0.1f }));
    list.insert(annotationWith({ 0.9f, 0.9f, 0.1f, 0.1f }));

    // Move the nose of the listed annotation: the element keeps its place.
    auto it = findByBox(list, a.rect);
    // `modify` returns the element's new position and whether the change was kept. The nested
    // `modify` calls change a keypoint inside a class inside the listed annotation.
    auto [pos, ok] = list.modify(it, [](Annotation& held) {
        auto cls = held.classes.find(std::string("person"));
        held.classes.modify(cls, [](ClassEntry& e) {
            e.keypoints.modify(e.keypoints.find(std::string("nose")), [](Keypoint& k) {
                k.x = 0.6f;
                k.y = 0.7f;
            });
        });
        held.id = 5;
    });
    EXPECT_TRUE(ok);
    // The box and the confidence sum are unchanged, so the element stays between the 0.1 box and
    // the 0.9 box at index 1.
    EXPECT_EQ(list.indexOf(pos), 1u);
    const Keypoint& nose = *list[1].classes.front().keypoints.find(std::string("nose"));
    EXPECT_EQ(nose.x, 0.6f);
    EXPECT_EQ(nose.y, 0.7f);
    EXPECT_EQ(list[1].id, 5);
}

TEST(AnnotationListModify, ChangesOfTheOrderingFieldsMoveTheElementOrAreUndoneOnACollision)
{
    AnnotationList list;
    list.insert(annotationWith({ 0.1f, 0.1f, 0.1f, 0.1f }, { entry("a", 0.5f) }, 1));
    list.insert(annotationWith({ 0.5f, 0.5f, 0.1f, 0.1f }, { entry("a", 0.5f) }, 2));
    list.insert(annotationWith({ 0.9f, 0.9f, 0.1f, 0.1f }, { entry("a", 0.5f) }, 3));

    // Moving the first box past the last one moves it to the end.
    auto [moved, ok] = list.modify(list.begin(), [](Annotation& a) { a.rect.x_c = 0.95f; });
    EXPECT_TRUE(ok);
    EXPECT_EQ(list.indexOf(moved), 2u);
    EXPECT_EQ(list[0].id, 2);
    EXPECT_EQ(list[2].id, 1);

    // A class confidence change reorders equal boxes.
    list.insert(annotationWith({ 0.5f, 0.5f, 0.1f, 0.1f }, { entry("a", 0.9f) }, 4));
    ASSERT_EQ(list[1].id, 4);
    // Lowering the sum to 0.1 puts it below id 2's 0.5, so it moves to index 0.
    auto [lowered, ok2] = list.modify(list.begin() + 1,
        [](Annotation& a) { a.classes.modify(a.classes.begin(), [](ClassEntry& e) { e.conf = 0.1f; }); });
    EXPECT_TRUE(ok2);
    EXPECT_EQ(list.indexOf(lowered), 0u);
    EXPECT_EQ(list[0].id, 4);

    // Making an annotation equivalent to another is refused and nothing is lost.
    auto [kept, ok3] = list.modify(list.begin(), [](Annotation& a) {
        a.classes.modify(a.classes.begin(), [](ClassEntry& e) { e.conf = 0.5f; });
        a.id = 99;
    });
    EXPECT_FALSE(ok3);
    EXPECT_EQ(list.size(), 4u);
    EXPECT_EQ(kept->id, 4);
    EXPECT_EQ(kept->classes.front().conf, 0.1f);

    // Renaming a keypoint onto an existing key is refused the same way.
    ClassEntry person = entry("person", 1.0f);
    person.keypoints.insert(keypoint("a", 0, 0));
    person.keypoints.insert(keypoint("b", 1, 1));
    EXPECT_FALSE(person.keypoints.modify(person.keypoints.begin(), [](Keypoint& k) { k.key = "b"; }).second);
    EXPECT_EQ(person.keypoints[0].key, "a");
    // Renaming to "c" succeeds and moves the keypoint after "b".
    EXPECT_TRUE(person.keypoints.modify(person.keypoints.begin(), [](Keypoint& k) { k.key = "c"; }).second);
    EXPECT_EQ(person.keypoints[1].key, "c");
}

TEST(BoxClamp, CutsAtTheBorderKeepingTheOppositeEdge)
{
    // Worked example: centre 0.02 with width 0.1 spans -0.03 to 0.07. Cut at 0 it becomes centre
    // 0.035 with width 0.07. Centre 0.6 with width 1.6 spans -0.2 to 1.4, which cuts to 0..1. A
    // box lying wholly outside collapses to zero size on the edge it lies beyond.
    const struct {
        const char* name;
        BoundingBox in;
        BoundingBox out;
    } cases[] = {
        { "inside stays", { 0.5f, 0.5f, 0.2f, 0.2f }, { 0.5f, 0.5f, 0.2f, 0.2f } },
        { "cut at the left, right edge stays", { 0.02f, 0.5f, 0.1f, 0.1f }, { 0.035f, 0.5f, 0.07f, 0.1f } },
        { "cut at the right, left edge stays", { 0.98f, 0.5f, 0.1f, 0.1f }, { 0.965f, 0.5f, 0.07f, 0.1f } },
        { "cut at the top", { 0.5f, 0.05f, 0.2f, 0.2f }, { 0.5f, 0.075f, 0.2f, 0.15f } },
        { "cut at the bottom", { 0.5f, 0.95f, 0.2f, 0.2f }, { 0.5f, 0.925f, 0.2f, 0.15f } },
        { "cut at top and bottom", { 0.5f, 0.5f, 0.2f, 1.4f }, { 0.5f, 0.5f, 0.2f, 1.0f } },
        { "larger than the image both ways", { 0.5f, 0.5f, 1.2f, 1.2f }, { 0.5f, 0.5f, 1.0f, 1.0f } },
        { "wider than the image, off centre", { 0.6f, 0.5f, 1.6f, 0.2f }, { 0.5f, 0.5f, 1.0f, 0.2f } },
        { "wholly left of the image collapses on the border", { -0.3f, 0.5f, 0.1f, 0.1f }, { 0.0f, 0.5f, 0.0f, 0.1f } },
        { "wholly below the image", { 0.5f, 1.4f, 0.1f, 0.2f }, { 0.5f, 1.0f, 0.1f, 0.0f } },
        { "wholly right and above", { 1.5f, -0.5f, 0.2f, 0.2f }, { 1.0f, 0.0f, 0.0f, 0.0f } },
        { "touching the left edge from outside", { -0.05f, 0.5f, 0.1f, 0.1f }, { 0.0f, 0.5f, 0.0f, 0.1f } },
        { "point outside moves to the border", { 1.2f, -0.1f, 0.0f, 0.0f }, { 1.0f, 0.0f, 0.0f, 0.0f } },
        { "point inside stays", { 0.3f, 0.7f, 0.0f, 0.0f }, { 0.3f, 0.7f, 0.0f, 0.0f } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BoundingBox out = clampedToImage(c.in);
        EXPECT_FLOAT_EQ(out.x_c, c.out.x_c);
        EXPECT_FLOAT_EQ(out.y_c, c.out.y_c);
        EXPECT_FLOAT_EQ(out.width, c.out.width);
        EXPECT_FLOAT_EQ(out.height, c.out.height);
        // Nothing of the result lies outside the image.
        EXPECT_GE(out.x_c - out.width / 2, -1e-6f);
        EXPECT_LE(out.x_c + out.width / 2, 1.0f + 1e-6f);
        EXPECT_GE(out.y_c - out.height / 2, -1e-6f);
        EXPECT_LE(out.y_c + out.height / 2, 1.0f + 1e-6f);
    }
}

TEST(PixelGeometry, ToPixelRectTruncatesThenClamps)
{
    struct Case {
        BoundingBox box;
        int cols, rows;
        cv::Rect expected;
    };
    const float huge = std::numeric_limits<float>::max();
    const Case cases[] = {
        { { 0.05f, 0.5f, 0.2f, 0.2f }, 100, 100, { 0, 40, 20, 20 } }, // left moved to 0 keeps its width
        { { 0.5f, 0.5f, 0.5f, 0.5f }, 200, 100, { 50, 25, 100, 50 } },
        { { 0.95f, 0.95f, 0.2f, 0.2f }, 100, 100, { 85, 85, 15, 15 } }, // cut at the right and bottom
        { { 1.5f, 0.5f, 0.2f, 0.2f }, 100, 100, { 100, 40, 0, 20 } }, // wholly right of the image
        { { 0.5f, 0.5f, -0.2f, 0.2f }, 100, 100, { 60, 40, 0, 20 } }, // negative width
        { { 0.5f, 0.5f, 3.0f, 3.0f }, 100, 50, { 0, 0, 100, 50 } },
        { { 0.5f, 0.5f, huge, 0.2f }, 100, 100, { 0, 40, 100, 20 } }, // beyond int: saturates
        { { std::nanf(""), 0.5f, 0.2f, 0.2f }, 100, 100, { 0, 40, 20, 20 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.box.x_c << " " << c.box.y_c << " " << c.box.width << " " << c.box.height);
        EXPECT_EQ(toPixelRect(c.box, c.cols, c.rows), c.expected);
    }
}

TEST(PixelGeometry, ContoursToPixelsScalesAndTruncatesEachPoint)
{
    // 0.999 * 640 = 639.36 becomes 639, 0.001 * 480 becomes 0, and -0.015 * 640 = -9.6 becomes -9,
    // truncated toward zero. 1.5 * 480 = 720 lies outside the image and is kept as it is. An empty
    // contour gives an empty polygon.
    const std::vector<Contour> contours { { { 0.5f, 0.5f }, { 0.999f, 0.001f }, { -0.015f, 1.5f } }, {} };
    const auto polygons = contoursToPixels(contours, 640, 480);
    ASSERT_EQ(polygons.size(), 2u);
    const std::vector<cv::Point> expected { { 320, 240 }, { 639, 0 }, { -9, 720 } };
    EXPECT_EQ(polygons[0], expected);
    EXPECT_TRUE(polygons[1].empty());
}

TEST(PixelGeometry, TruncateToIntIsDefinedForEveryFloat)
{
    // Truncation goes toward zero, saturates at the int limits and maps NaN to 0.
    EXPECT_EQ(truncateToInt(2.9f), 2);
    EXPECT_EQ(truncateToInt(-2.9f), -2);
    EXPECT_EQ(truncateToInt(3e9f), std::numeric_limits<int>::max());
    EXPECT_EQ(truncateToInt(-3e9f), std::numeric_limits<int>::min());
    // -2147483648 is exactly representable as a float and equals the int minimum.
    EXPECT_EQ(truncateToInt(-2147483648.0f), std::numeric_limits<int>::min());
    EXPECT_EQ(truncateToInt(std::numeric_limits<float>::infinity()), std::numeric_limits<int>::max());
    EXPECT_EQ(truncateToInt(std::nanf("")), 0);
}

TEST(DetectorMetaRecords, ModelFileLiesBesideTheMetaFile)
{
    DetectorMeta meta;
    meta.ModelRelPath = "detector.onnx";
    // The model path is the meta file's directory plus `/` plus `ModelRelPath`. Trailing
    // separators of either kind are dropped before the `/`, a root directory gives "/", and a bare
    // file name gives "./".
    EXPECT_EQ(modelFilePath("/data/models/person.meta.json", meta), "/data/models/detector.onnx");
    EXPECT_EQ(modelFilePath("C:\\models\\\\person.meta.json", meta), "C:\\models/detector.onnx");
    EXPECT_EQ(modelFilePath("/person.meta.json", meta), "/detector.onnx");
    EXPECT_EQ(modelFilePath("person.meta.json", meta), "./detector.onnx");
}
