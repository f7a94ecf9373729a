/*
 * Checks foldSegmentation, which takes the backup of the image's annotations, the box that was
 * segmented and the live list of guides and carrier. When a carrier with a non-empty contour is
 * present and the segmented box is in the backup, the annotation of that box takes the carrier's
 * contours and a box fitted to them; otherwise the backup comes back unchanged. Guides and carrier
 * never appear in the result.
 */
#include "editor/SegmentationFold.h"

#include <gtest/gtest.h>

namespace {

// Only a class named cat gets confidence 1; every other class gets 0.
Annotation make(BoundingBox box, std::vector<std::string> classes, std::vector<Contour> contours = {})
{
    Annotation annotation;
    annotation.rect = box;
    for (const std::string& name : classes)
        annotation.classes.insert(ClassEntry { name, name == "cat" ? 1.0f : 0.0f, {} });
    annotation.contours = std::move(contours);
    return annotation;
}

const BoundingBox target { 0.5f, 0.5f, 0.2f, 0.2f };
const BoundingBox other { 0.1f, 0.1f, 0.1f, 0.1f };
const Contour square { { 0.25f, 0.25f }, { 0.75f, 0.25f }, { 0.75f, 0.5f } };

} // namespace

TEST(SegmentationFold, ResultFoldsIntoTheSegmentedAnnotationOnly)
{
    // The original has id 4 and a one-point contour, so the fold can be seen to replace the
    // contour while keeping the id and the class.
    Annotation original = make(target, { "cat" }, { { { 0.5f, 0.5f } } });
    original.id = 4;
    const AnnotationList backup { original, make(other, { "cat" }) };
    // The carrier is a 2 by 2 box around the image centre with the classes Object and Background.
    const Annotation carrier = make({ 0.5f, 0.5f, 2.0f, 2.0f }, { "Object", "Background" }, { square });
    // This carrier has one contour, but it holds no points.
    const Annotation emptyCarrier = make({ 0.5f, 0.5f, 2.0f, 2.0f }, { "Object", "Background" }, { Contour {} });
    // A guide lies on the segmented box with the class Object.
    const Annotation guide = make(target, { "Object" });

    const struct {
        const char* name;
        AnnotationList live;
        BoundingBox segmented;
        bool folded;
    } cases[] = {
        { "carrier with contours", { guide, carrier }, target, true },
        { "no carrier", { guide }, target, false },
        { "carrier without contours", { guide, make({ 0.5f, 0.5f, 2.0f, 2.0f }, { "Object", "Background" }) }, target,
            false },
        { "contours without points keep the outline", { emptyCarrier }, target, false },
        { "segmented annotation gone", { carrier }, { 0.9f, 0.9f, 0.1f, 0.1f }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The other cat in the backup is checked to survive every case untouched.
        const AnnotationList result = foldSegmentation(backup, c.segmented, c.live);
        ASSERT_EQ(result.size(), 2u); // the guides never reach the image's annotations
        EXPECT_EQ(result.find(make(other, { "cat" })) != result.end(), true);
        if (!c.folded) {
            EXPECT_EQ(result, backup);
            continue;
        }
        const auto folded = findByBox(result, { 0.5f, 0.375f, 0.5f, 0.25f });
        ASSERT_NE(folded, result.end());
        EXPECT_EQ(folded->contours, std::vector<Contour> { square });
        // The folded annotation keeps the original's id 4 and its cat class, not the carrier's
        // classes.
        EXPECT_EQ(folded->id, 4);
        EXPECT_EQ(folded->classes.front().name, "cat");
    }
}

// The result would make the segmented cat equivalent to another annotation
// (same box, same confidence sum): the cat keeps its outline rather than
// disappearing.
TEST(SegmentationFold, ResultOntoAnEquivalentAnnotationKeepsBoth)
{
    // The square's fitted box, so folding the cat at target would give it the same box as this
    // second cat.
    const BoundingBox fitted { 0.5f, 0.375f, 0.5f, 0.25f };
    const AnnotationList backup { make(target, { "cat" }), make(fitted, { "cat" }) };
    const Annotation carrier = make({ 0.5f, 0.5f, 2.0f, 2.0f }, { "Object", "Background" }, { square });
    EXPECT_EQ(foldSegmentation(backup, target, { carrier }), backup);
}
