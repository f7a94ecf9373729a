#include "view/ViewState.h"

#include <gtest/gtest.h>

namespace {

Annotation boxed(BoundingBox rect, const std::string& className)
{
    Annotation annotation;
    annotation.rect = rect;
    annotation.classes.insert(ClassEntry { className, 0.5f, {} });
    return annotation;
}

} // namespace

TEST(FocusedAnnotation, HeldWhileEditingElseTheSelectedElseNone)
{
    const BoundingBox a { 0.2f, 0.2f, 0.1f, 0.1f };
    const BoundingBox b { 0.6f, 0.6f, 0.2f, 0.2f };
    ViewState state;
    state.annotations.insert(boxed(a, "cat"));
    state.annotations.insert(boxed(b, "dog"));

    EXPECT_EQ(focusedAnnotation(state), nullptr) << "nothing selected";

    state.selectedRect = b;
    ASSERT_NE(focusedAnnotation(state), nullptr);
    EXPECT_EQ(focusedAnnotation(state)->classes.begin()->name, "dog");

    state.selectedRect = BoundingBox { 0.9f, 0.9f, 0.05f, 0.05f };
    EXPECT_EQ(focusedAnnotation(state), nullptr) << "a selected box that is no longer there";

    // While editing, the held annotation counts even though it is not in the
    // live list and its box differs from every listed one.
    state.editing = true;
    state.heldAnnotation = boxed({ 0.4f, 0.4f, 0.3f, 0.3f }, "bird");
    ASSERT_NE(focusedAnnotation(state), nullptr);
    EXPECT_EQ(focusedAnnotation(state), &state.heldAnnotation);
}
