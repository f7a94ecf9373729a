/*
 * Tests how detector candidates are post-processed: overlap between a box and a group's founder,
 * grouping of sorted candidates around founders, suppression by an overlap threshold, per-class
 * suppression into an annotation list, and helpers that make pixel contours relative and box them.
 * The helpers build single-class candidates and read back first-class confidences, so most
 * outcomes are compared as ordered confidence lists. A step-by-step reference grouping built on
 * overlapWithFounder is checked against groupOverlaps on random input that includes identical
 * boxes. Several checks pin effects on the inputs: groupOverlaps sorts its argument, and
 * overlapWithFounder clips both boxes it is given.
 */
#include "inference/PostProcess.h"
#include "annotation/Outlines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

// Builds an annotation with exactly one class entry; id, contours and keypoints keep their
// defaults.
Annotation candidate(const std::string& name, float conf, BoundingBox box)
{
    Annotation a;
    a.rect = box;
    ClassEntry entry;
    entry.name = name;
    entry.conf = conf;
    a.classes.insert(entry);
    return a;
}

// An annotation without classes counts as confidence 0, so every annotation yields exactly one
// entry in the list.
std::vector<float> confidences(const std::vector<Annotation>& list)
{
    std::vector<float> result;
    for (const Annotation& a : list)
        result.push_back(a.classes.empty() ? 0.0f : a.classes.front().conf);
    return result;
}

} // namespace

TEST(OverlapWithFounder, IntersectionOverUnionOfClippedBoxes)
{
    BoundingBox a { 0.5f, 0.5f, 0.5f, 0.5f };
    BoundingBox inner { 0.5f, 0.5f, 0.25f, 0.5f };
    // inner is the left-right middle half of a, so the intersection is 0.125 x 0.5 over a union of
    // 0.25 x 0.5, which gives 0.5.
    EXPECT_EQ(overlapWithFounder(inner, a), 0.5f);
    BoundingBox far { 0.1f, 0.1f, 0.1f, 0.1f };
    EXPECT_EQ(overlapWithFounder(far, a), 0.0f);
    BoundingBox same = a;
    EXPECT_EQ(overlapWithFounder(same, a), 1.0f);

    // The intersection is taken before clipping, the areas after; both boxes are clipped in place.
    // Unclipped, x 0.8..1.2 and 0.7..1.1 share 0.3 x 0.4; clipped, the areas are 0.2 x 0.4 and 0.3 x 0.4.
    BoundingBox sticking { 1.0f, 0.5f, 0.4f, 0.4f };
    BoundingBox founder { 0.9f, 0.5f, 0.4f, 0.4f };
    const float overlap = overlapWithFounder(sticking, founder);
    EXPECT_FLOAT_EQ(sticking.width, 0.2f);
    EXPECT_FLOAT_EQ(founder.width, 0.3f);
    // Traced: 0.12 / (0.08 + 0.12 - 0.12) = 0.12 / 0.08 = 1.5. This is above 1 because the
    // intersection is measured on the unclipped boxes.
    EXPECT_NEAR(overlap, 0.12 / (0.08 + 0.12 - 0.12), 1e-5);

    // Boxes without area: equal ones overlap fully, others not at all.
    BoundingBox dot { 0.3f, 0.3f, 0.0f, 0.0f };
    BoundingBox sameDot = dot;
    // Zero-area boxes would make the ratio 0 / 0; these two checks pin that identical ones give 1
    // and distinct ones give 0.
    EXPECT_EQ(overlapWithFounder(dot, sameDot), 1.0f);
    BoundingBox otherDot { 0.4f, 0.3f, 0.0f, 0.0f };
    EXPECT_EQ(overlapWithFounder(dot, otherDot), 0.0f);
}

TEST(GroupOverlaps, SortsInPlaceAndGathersAroundFounders)
{
    std::vector<Annotation> none;
    // Empty input yields no groups and does not reach a founder.
    EXPECT_TRUE(groupOverlaps(none, 0.5f).empty());

    const BoundingBox a { 0.3f, 0.5f, 0.4f, 0.4f }; // x 0.1..0.5
    const BoundingBox b { 0.7f, 0.5f, 0.4f, 0.4f }; // x 0.5..0.9, touches a
    const BoundingBox between { 0.5f, 0.5f, 0.4f, 0.4f }; // overlaps a and b by 1/3 each
    std::vector<Annotation> candidates { candidate("c", 0.5f, between), candidate("c", 0.9f, a),
        candidate("c", 0.8f, b) };
    // groupOverlaps sorts candidates in place by descending confidence, which the next line checks
    // on the caller's vector.
    const auto groups = groupOverlaps(candidates, 0.3f);
    EXPECT_EQ(confidences(candidates), (std::vector<float> { 0.9f, 0.8f, 0.5f }));
    ASSERT_EQ(groups.size(), 2u);
    // Group 0 starts as a copy of a, which a itself then joins, and "between" joins it too. b overlaps
    // no founder and starts group 1, which "between" joins as well.
    EXPECT_EQ(confidences(groups[0]), (std::vector<float> { 0.9f, 0.9f, 0.5f }));
    EXPECT_EQ(confidences(groups[1]), (std::vector<float> { 0.8f, 0.5f }));
}

// The grouping written out step by step with overlapWithFounder, as a
// reference for the optimised loop. Takes the candidates already sorted.
std::vector<std::vector<Annotation>> referenceGroups(const std::vector<Annotation>& sorted, float threshold)
{
    // The first sorted candidate founds group 0 before the loop and is then met again by the loop,
    // so it joins its own group; this is why group 0 holds the founder twice. sorted must not be
    // empty, since front() is taken.
    std::vector<std::vector<Annotation>> groups { { sorted.front() } };
    for (const Annotation& original : sorted) {
        // The candidate is copied because overlapWithFounder clips the box it is given; whatever
        // joins a group is the version as clipped by the comparisons made so far.
        Annotation c = original;
        float best = 0.0f;
        for (auto& group : groups) {
            // The founder's rect is clipped in place as well, so later comparisons see the clipped
            // founder.
            const float overlap = overlapWithFounder(c.rect, group.front().rect);
            if (overlap > threshold)
                group.push_back(c);
            best = std::max(best, overlap);
        }
        // Joining needs an overlap strictly above the threshold, and founding needs one strictly
        // below it. A candidate whose best overlap equals the threshold therefore ends up in no
        // group.
        if (best < threshold)
            groups.push_back({ c });
    }
    return groups;
}

TEST(GroupOverlaps, AgreesWithTheStepByStepGroupingOnRandomCandidates)
{
    // The fixed seed keeps the 300 random candidates the same on every run.
    std::mt19937 random(11);
    // Positions outside 0..1 and sizes down to 0 exercise clipping and zero-area boxes.
    std::uniform_real_distribution<float> position(-0.2f, 1.2f);
    std::uniform_real_distribution<float> size(0.0f, 0.4f);
    std::uniform_real_distribution<float> conf(0.0f, 1.0f);
    for (const float threshold : { 0.0f, 0.3f, 0.5f, 1.0f }) {
        SCOPED_TRACE(threshold);
        std::vector<Annotation> candidates;
        for (int i = 0; i < 300; ++i) {
            BoundingBox box { position(random), position(random), size(random), size(random) };
            if (i % 10 == 9)
                box = candidates[static_cast<size_t>(i) / 2].rect; // some identical boxes
            candidates.push_back(candidate("c", conf(random), box));
        }
        // groupOverlaps sorts candidates in place, so the reference, which needs sorted input,
        // receives the same order.
        const auto groups = groupOverlaps(candidates, threshold);
        const auto expected = referenceGroups(candidates, threshold);
        ASSERT_EQ(groups.size(), expected.size());
        for (size_t g = 0; g < groups.size(); ++g) {
            ASSERT_EQ(groups[g].size(), expected[g].size()) << g;
            for (size_t m = 0; m < groups[g].size(); ++m) {
                // Rects are compared as well as classes, so both versions must clip the same boxes
                // at the same steps.
                EXPECT_EQ(groups[g][m].rect, expected[g][m].rect) << g << " " << m;
                EXPECT_EQ(groups[g][m].classes, expected[g][m].classes) << g << " " << m;
            }
        }
    }
}

TEST(SuppressOverlaps, ThresholdEdges)
{
    const BoundingBox best { 0.5f, 0.5f, 0.5f, 0.5f };
    const BoundingBox half { 0.5f, 0.5f, 0.25f, 0.5f }; // overlap with best exactly 0.5
    const BoundingBox most { 0.52f, 0.5f, 0.5f, 0.5f }; // overlap with best above 0.5
    const BoundingBox little { 0.8f, 0.5f, 0.5f, 0.5f }; // overlap with best below 0.5
    const BoundingBox apart { 0.1f, 0.1f, 0.1f, 0.1f }; // overlaps nothing
    struct Case {
        const char* name;
        std::vector<Annotation> candidates;
        float threshold;
        std::vector<float> kept;
    };
    // With threshold 0, apart is dropped even though it overlaps nothing. At 0.5, half is dropped,
    // since its overlap is exactly 0.5, and little survives. The first case's unsorted input comes
    // out best-first.
    const Case cases[] = {
        { "threshold 0 keeps only the best",
            { candidate("c", 0.7f, apart), candidate("c", 0.9f, best), candidate("c", 0.8f, little) }, 0.0f, { 0.9f } },
        { "threshold 1 keeps all but an identical box",
            { candidate("c", 0.9f, best), candidate("c", 0.8f, most), candidate("c", 0.7f, best),
                candidate("c", 0.6f, apart) },
            1.0f, { 0.9f, 0.8f, 0.6f } },
        { "threshold 0.5",
            { candidate("c", 0.9f, best), candidate("c", 0.8f, most), candidate("c", 0.7f, half),
                candidate("c", 0.6f, little), candidate("c", 0.5f, apart) },
            0.5f, { 0.9f, 0.6f, 0.5f } },
        { "classes play no part", { candidate("dog", 0.8f, most), candidate("cat", 0.9f, best) }, 0.5f, { 0.9f } },
        { "no candidates", {}, 0.5f, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected lists show that survivors come out in descending confidence.
        EXPECT_EQ(confidences(suppressOverlaps(c.candidates, c.threshold)), c.kept);
    }
}

TEST(SuppressOverlaps, SurvivorsComeOutClippedAndNaNDoesNotBreakTheSort)
{
    // The box spans x 0.85..1.05; clipped to 0.85..1.0, its centre is 0.925 and its width is 0.15.
    const auto kept = suppressOverlaps({ candidate("c", 0.9f, { 0.95f, 0.5f, 0.2f, 0.2f }) }, 0.5f);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_FLOAT_EQ(kept[0].rect.x_c, 0.925f);
    EXPECT_FLOAT_EQ(kept[0].rect.width, 0.15f);

    std::vector<Annotation> candidates;
    // Boxes 0.004 wide set 0.01 apart never overlap, so all 100 survive. Every third one has a NaN
    // confidence.
    for (int i = 0; i < 100; ++i) {
        const float x = 0.005f + 0.01f * static_cast<float>(i);
        const float conf = i % 3 == 0 ? std::nanf("") : static_cast<float>(i) / 100.0f;
        candidates.push_back(candidate("c", conf, { x, 0.5f, 0.004f, 0.1f }));
    }
    const auto survivors = suppressOverlaps(candidates, 0.5f);
    ASSERT_EQ(survivors.size(), 100u);
    // i = 99 is a multiple of 3 and has NaN, so the highest real confidence is i = 98, that is
    // 0.98.
    EXPECT_EQ(survivors.front().classes.front().conf, 0.98f);
    EXPECT_TRUE(std::isnan(survivors.back().classes.front().conf));
}

TEST(PostprocessDetections, SuppressesPerClassAndKeepsTheSmallerClassNameOfEquivalents)
{
    const BoundingBox best { 0.5f, 0.5f, 0.5f, 0.5f };
    const BoundingBox most { 0.52f, 0.5f, 0.5f, 0.5f };
    {
        // The 0.7 cat, at most, overlaps the 0.9 cat by more than 0.5 and is suppressed. The dog
        // sits at most as well, but as another class it survives.
        const AnnotationList list = postprocessDetections(
            { candidate("dog", 0.8f, most), candidate("cat", 0.9f, best), candidate("cat", 0.7f, most) }, 0.5f);
        ASSERT_EQ(list.size(), 2u) << "boxes of different classes never suppress each other";
        EXPECT_EQ(list[0].classes.front().name, "cat");
        EXPECT_EQ(list[1].classes.front().name, "dog");
        EXPECT_EQ(list[0].id, -1);
    }
    {
        // Same box and same confidence: a is kept, even though b comes first in the input.
        const AnnotationList list
            = postprocessDetections({ candidate("b", 0.6f, best), candidate("a", 0.6f, best) }, 0.5f);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].classes.front().name, "a");
    }
    {
        // A candidate without classes is class "" with confidence 0; contours and keypoints travel along.
        Annotation bare;
        bare.rect = { 0.2f, 0.2f, 0.1f, 0.1f };
        bare.contours = { { { 0.15f, 0.15f }, { 0.25f, 0.25f } } };
        Annotation person = candidate("person", 0.9f, best);
        Keypoint nose;
        nose.key = "nose";
        nose.x = 0.5f;
        ClassEntry entry = person.classes.front();
        entry.keypoints.insert(nose);
        person.classes = ClassSet { entry };
        // bare is expected first, ahead of person, despite its lower confidence.
        const AnnotationList list = postprocessDetections({ person, bare }, 0.5f);
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0].contours, bare.contours);
        EXPECT_EQ(list[1].classes.front().keypoints.size(), 1u);
    }
    EXPECT_TRUE(postprocessDetections({}, 0.5f).empty());
}

TEST(ContourHelpers, RelativeContoursAndTheirBox)
{
    // x is divided by 640 and y by 480. The empty contour stays empty and keeps its place.
    const auto relative = relativeContours({ { { 320, 240 }, { 0, 480 } }, {}, { { 640, 0 } } }, 640, 480);
    ASSERT_EQ(relative.size(), 3u);
    EXPECT_EQ(relative[0], (Contour { { 0.5f, 0.5f }, { 0.0f, 1.0f } }));
    EXPECT_TRUE(relative[1].empty());
    EXPECT_EQ(relative[2], (Contour { { 1.0f, 0.0f } }));

    const std::vector<Contour> triangle { { { 0.2f, 0.3f }, { 0.6f, 0.3f }, { 0.6f, 0.7f } } };
    // The triangle spans x 0.2..0.6 and y 0.3..0.7, which gives centre (0.4, 0.5) and a 0.4 x 0.4
    // size.
    const BoundingBox box = contoursBoundingBox(triangle);
    EXPECT_FLOAT_EQ(box.x_c, 0.4f);
    EXPECT_FLOAT_EQ(box.y_c, 0.5f);
    EXPECT_FLOAT_EQ(box.width, 0.4f);
    EXPECT_FLOAT_EQ(box.height, 0.4f);

    // The empty contour in the middle adds nothing: x 0.1..0.3 gives centre 0.2, and y 0.2..0.6
    // gives height 0.4.
    const BoundingBox spread = contoursBoundingBox({ { { 0.1f, 0.2f } }, {}, { { 0.3f, 0.6f } } });
    EXPECT_FLOAT_EQ(spread.x_c, 0.2f);
    EXPECT_FLOAT_EQ(spread.height, 0.4f);

    // No point at all: the detectable all-zero box instead of a huge one.
    EXPECT_EQ(contoursBoundingBox({}), BoundingBox {});
    // Contours that are all empty count as no points at all.
    EXPECT_EQ(contoursBoundingBox({ {}, {} }), BoundingBox {});
}
