// Which annotations the confidence floor hides and removes, and what the
// confidence labels say: hand-made ones are never hidden.
#include "support/AnnotationBuilders.h"

#include "annotation/ConfidenceFloor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// One box for the cases where the position plays no part; only the classes and their confidences
// decide.
const BoundingBox box { 0.5f, 0.5f, 0.2f, 0.2f };

TEST(ConfidenceFloor, ModelMadeAnnotationsBelowTheFloorAreHidden)
{
    // confidence is what modelMadeConfidence should give: the highest class confidence, or nullopt
    // once any class has 0 or 1.0 (made by a person) or there are no classes.
    struct Case {
        const char* what;
        Annotation annotation;
        std::optional<float> confidence;
        bool hiddenAtHalf;
    };
    // At a floor of 0.5 only a confidence strictly below it hides: 0.3 and 0.4 hide, while 0.5
    // itself stays visible.
    const Case cases[] = {
        { "model-made, below", annotationWith(box, { { "car", 0.3f, {} } }), 0.3f, true },
        { "model-made, at the floor", annotationWith(box, { { "car", 0.5f, {} } }), 0.5f, false },
        { "model-made, above", annotationWith(box, { { "car", 0.9f, {} } }), 0.9f, false },
        // The highest of several model classes counts.
        { "two model classes", annotationWith(box, { { "car", 0.2f, {} }, { "truck", 0.6f, {} } }), 0.6f, false },
        { "two low model classes", annotationWith(box, { { "car", 0.2f, {} }, { "truck", 0.4f, {} } }), 0.4f, true },
        // A click gives 0, a number key 1.0: a person made or touched these.
        { "made by a click", annotationWith(box, { { "car", 0.0f, {} } }), std::nullopt, false },
        { "class set by a key", annotationWith(box, { { "car", 1.0f, {} } }), std::nullopt, false },
        { "model class and a person's class", annotationWith(box, { { "car", 0.1f, {} }, { "red", 1.0f, {} } }),
            std::nullopt, false },
        { "no classes", annotationWith(box), std::nullopt, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(modelMadeConfidence(c.annotation), c.confidence);
        EXPECT_EQ(hiddenByFloor(c.annotation, 0.5f), c.hiddenAtHalf);
        // Without a floor nothing is hidden; with the highest floor every
        // model-made annotation is.
        EXPECT_FALSE(hiddenByFloor(c.annotation, 0.0f));
        // A floor of 1.0 hides 0.9 and every other model confidence below 1.0, so exactly the
        // annotations with a model-made confidence are hidden.
        EXPECT_EQ(hiddenByFloor(c.annotation, 1.0f), c.confidence.has_value());
    }
}

TEST(ConfidenceFloor, RemovingTakesOutExactlyTheHiddenOnes)
{
    AnnotationList list;
    list.insert(annotationWith({ 0.1f, 0.1f, 0.1f, 0.1f }, { { "car", 0.3f, {} } }));
    list.insert(annotationWith({ 0.2f, 0.2f, 0.1f, 0.1f }, { { "car", 0.7f, {} } }));
    list.insert(annotationWith({ 0.3f, 0.3f, 0.1f, 0.1f }, { { "car", 0.0f, {} } }));
    list.insert(annotationWith({ 0.4f, 0.4f, 0.1f, 0.1f }, { { "dog", 0.45f, {} } }));
    // A copy, so that the check at floor 0 leaves list untouched for the removal below.
    AnnotationList floorless = list;
    EXPECT_EQ(removeBelowFloor(floorless, 0.0f), 0);
    EXPECT_EQ(floorless.size(), 4u);

    // Of 0.3, 0.7, 0.0 and 0.45, the first and last fall below 0.5. The 0.0 one was made by a
    // click and stays.
    EXPECT_EQ(removeBelowFloor(list, 0.5f), 2);
    ASSERT_EQ(list.size(), 2u);
    // The survivors keep their order in the list: x_c 0.2 (confidence 0.7), then 0.3 (the click).
    EXPECT_FLOAT_EQ(list[0].rect.x_c, 0.2f);
    EXPECT_FLOAT_EQ(list[1].rect.x_c, 0.3f);
    // Removing again at the same floor finds nothing, since nothing left is below it.
    EXPECT_EQ(removeBelowFloor(list, 0.5f), 0);
    EXPECT_EQ(list.size(), 2u);
}

TEST(ConfidenceFloor, LabelsNameEachClassWithTheModelsConfidence)
{
    EXPECT_EQ(confidenceLabel(annotationWith(box, { { "car", 0.62f, {} } })), "car 0.62");
    // The classes come out by name, car before truck, whatever order they were given in.
    // Confidences are printed with two decimals, so 0.304 shows as 0.30 and 0.9 as 0.90.
    EXPECT_EQ(
        confidenceLabel(annotationWith(box, { { "truck", 0.304f, {} }, { "car", 0.9f, {} } })), "car 0.90, truck 0.30");
    // A person's class has no confidence to show.
    EXPECT_EQ(confidenceLabel(annotationWith(box, { { "car", 1.0f, {} }, { "red", 0.4f, {} } })), "car, red 0.40");
    // A class made by a click shows its name alone, and an annotation without classes gives an
    // empty label.
    EXPECT_EQ(confidenceLabel(annotationWith(box, { { "car", 0.0f, {} } })), "car");
    EXPECT_EQ(confidenceLabel(annotationWith(box)), "");
}

TEST(ConfidenceFloor, OnlyAFloorBetweenZeroAndOneIsKept)
{
    struct Case {
        double stored;
        float kept;
    };
    // Stored values outside 0 to 1, NaN and infinity all become 0, which hides nothing. The bounds
    // 0 and 1 are kept as they are.
    const Case cases[] = {
        { 0.4, 0.4f },
        { 1.0, 1.0f },
        { 0.0, 0.0f },
        { -0.2, 0.0f },
        { 1.5, 0.0f },
        { std::numeric_limits<double>::quiet_NaN(), 0.0f },
        { std::numeric_limits<double>::infinity(), 0.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(validConfidenceFloor(c.stored), c.kept);
    }
}

} // namespace
