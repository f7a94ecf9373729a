/*
 * Checks the decisions the editor takes on leaving an image: whether to leave, save and leave, or
 * ask first; what a message-box answer means; and when the live annotations count as the same as
 * the stored ones. Each test runs a table of cases through one free function and compares its
 * result with the expected one.
 */
#include "editor/SavePolicy.h"

#include <gtest/gtest.h>

TEST(SavePolicy, DecisionBeforeTheQuestion)
{
    using S = SavePolicyStep;
    // One row per case: whether the edits are unchanged, the overwrite policy, whether a save path
    // exists, and the step expected.
    const struct {
        bool unchanged;
        OverwritePolicy policy;
        bool havePath;
        S step;
    } cases[] = {
        { true, OverwritePolicy::Ask, true, S::Leave },
        { true, OverwritePolicy::Always, true, S::Leave },
        { true, OverwritePolicy::Never, true, S::Leave },
        { false, OverwritePolicy::Ask, true, S::AskUser },
        { false, OverwritePolicy::Ask, false, S::Leave },
        { false, OverwritePolicy::Always, true, S::SaveAndLeave },
        { false, OverwritePolicy::Never, true, S::Leave },
        { false, OverwritePolicy::Always, false, S::SaveAndLeave },
    };
    for (const auto& c : cases) {
        // The policy is printed as an int because a scoped enum has no stream operator of its own.
        SCOPED_TRACE(testing::Message() << c.unchanged << " " << int(c.policy) << " " << c.havePath);
        // By the table, unchanged edits always leave; Ask asks only with a path and otherwise
        // leaves; Always saves even without a path; Never leaves.
        EXPECT_EQ(savePolicyStep(c.unchanged, c.policy, c.havePath), c.step);
    }
}

TEST(SavePolicy, AnswerToTheQuestion)
{
    // Only Yes saves and only No leaves without saving; Cancel, Escape and NoButton all keep the
    // user on the image.
    EXPECT_EQ(saveAnswer(QMessageBox::Yes), SaveAnswer::SaveAndLeave);
    EXPECT_EQ(saveAnswer(QMessageBox::No), SaveAnswer::Leave);
    EXPECT_EQ(saveAnswer(QMessageBox::Cancel), SaveAnswer::Stay);
    EXPECT_EQ(saveAnswer(QMessageBox::Escape), SaveAnswer::Stay);
    EXPECT_EQ(saveAnswer(QMessageBox::NoButton), SaveAnswer::Stay);
}

namespace {

// y, width and height are fixed, so x, the person's confidence and the nose's x are the only
// things a case can vary.
Annotation person(float x, float conf = 1.0f, float noseX = 0.5f)
{
    Annotation annotation;
    annotation.rect = { x, 0.5f, 0.2f, 0.3f };
    ClassEntry entry { "person", conf, {} };
    entry.keypoints.insert({ "nose", 0.9f, noseX, 0.4f });
    annotation.classes.insert(entry);
    return annotation;
}

} // namespace

TEST(SavePolicy, SameAnnotations)
{
    const AnnotationList stored { person(0.3f), person(0.6f) };
    auto withContour = person(0.3f);
    // Contours and id are changed here, yet the "contours and id" row still expects the lists to
    // match.
    withContour.contours = { { { 0.1f, 0.1f }, { 0.2f, 0.2f } } };
    withContour.id = 7;
    auto extraClass = person(0.3f);
    extraClass.classes.insert({ "dog", 0.0f, {} });
    auto extraKeypoint = person(0.3f);
    // The class entry is copied out, given an eye keypoint and put back as the annotation's only
    // class.
    auto entry = *extraKeypoint.classes.begin();
    entry.keypoints.insert({ "eye", 0.9f, 0.5f, 0.4f });
    extraKeypoint.classes.clear();
    extraKeypoint.classes.insert(entry);

    const struct {
        const char* name;
        AnnotationList live;
        bool same;
    } cases[] = {
        { "identical", stored, true },
        { "contours and id are not compared", { withContour, person(0.6f) }, true },
        { "one removed", { person(0.3f) }, false },
        { "box moved", { person(0.31f), person(0.6f) }, false },
        { "confidence changed", { person(0.3f, 0.5f), person(0.6f) }, false },
        { "keypoint moved", { person(0.3f, 1.0f, 0.51f), person(0.6f) }, false },
        { "class added", { extraClass, person(0.6f) }, false },
        { "keypoint added", { extraKeypoint, person(0.6f) }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sameAnnotations(stored, c.live), c.same);
    }
    // Two empty lists are the same; an empty list against a non-empty one is not.
    EXPECT_TRUE(sameAnnotations({}, {}));
    EXPECT_FALSE(sameAnnotations({}, stored));
}
