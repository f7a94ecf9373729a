/*
 * Checks carryToFrame, which moves annotations from one picture to the next, against the synthetic
 * clip whose true boxes are known. carryThroughClip chains single-frame carries the way range
 * carrying does, feeding each frame's result into the next call, and scores every carried box
 * against every object's truth; the tests then demand a high mean IoU, no swapped ids, a stop with
 * the right id and reason when an object leaves, and a better score than the MIL tracker. Smaller
 * tests pin keypoint and outline transport, the segmenter hook and how withCarried merges carried
 * annotations into a frame's list.
 */
#include "tracking/FrameCarry.h"
#include "support/SyntheticClip.h"
#include "tracking/TrackerFollow.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <iostream>
#include <map>

namespace {

// The frames of the test clip, made once for all tests.
const cv::Mat& clipFrame(const SyntheticClip& clip, int index)
{
    // Keyed by index only: every caller passes the clip of carryTestClip, so one cache serves them
    // all. The returned references stay valid because map entries never move.
    static std::map<int, cv::Mat> frames;
    auto found = frames.find(index);
    if (found == frames.end())
        found = frames.emplace(index, clip.frame(index)).first;
    return found->second;
}

struct ClipRun {
    // Averaged over every scored box on every frame, not per object.
    double meanIou = 0.0;
    std::map<int, double> lastIou; // by id
    int swaps = 0; // frames on which a carried box lies closer to another object's truth
    // The frame on which the first loss was reported, -1 when every frame carried; the run stops
    // there.
    int lostAt = -1;
    std::vector<CarryLoss> losses;
};

// Carries the clip's objects (given by index) from frame `from` towards
// frame `to`, one frame at a time, keeping the chain in memory as the range
// carrying does, and scores every frame against the truth.
ClipRun carryThroughClip(const SyntheticClip& clip, const std::vector<std::size_t>& objects, int from, int to)
{
    ClipRun run;
    std::vector<Annotation> current;
    for (std::size_t k : objects)
        current.push_back(clip.annotation(k, from));
    // The loop runs up to and including to: from 100 to 40 it steps -1 through 99..40, sixty
    // frames; with from equal to to it runs no frame.
    const int step = to > from ? 1 : -1;
    cv::Mat previous = clipFrame(clip, from);
    double sum = 0.0;
    int scored = 0;
    for (int index = from + step; index != to + step; index += step) {
        const cv::Mat next = clipFrame(clip, index);
        FrameCarryResult result = carryToFrame(previous, next, current);
        // The first loss ends the run and that frame's boxes are not scored, so meanIou covers
        // only frames carried in full.
        if (!result.lost.empty()) {
            run.lostAt = index;
            run.losses = result.lost;
            break;
        }
        current = result.carried;
        for (const Annotation& carried : current) {
            double own = 0.0;
            // own is the overlap with the truth of the same id, best the highest with any other
            // object of the clip, carried or not, so a box drifting onto a neighbour counts as a
            // swap on that frame.
            double best = 0.0;
            for (std::size_t k = 0; k < clip.objects().size(); ++k) {
                const double iou = boxIou(carried.rect, clip.relativeTruth(k, index));
                if (clip.objects()[k].id == carried.id)
                    own = iou;
                else
                    best = std::max(best, iou);
            }
            if (best > own)
                ++run.swaps;
            run.lastIou[carried.id] = own;
            sum += own;
            ++scored;
        }
        // Each step carries from the frame just reached, never from the start, so errors build up
        // as they would along a real chain.
        previous = next;
    }
    // A loss on the very first frame leaves nothing scored and a mean of 0.
    run.meanIou = scored > 0 ? sum / scored : 0.0;
    return run;
}

// The same clip followed by OpenCV's MIL tracker, for the comparison.
double trackerMeanIou(const SyntheticClip& clip, const std::vector<std::size_t>& objects, int frames)
{
    // One tracker per object, started on frame 0 with the true box. A frame on which it finds
    // nothing scores 0 and it goes on, unlike the carry, which stops.
    std::vector<TrackerFollow> trackers;
    const cv::Mat first = clipFrame(clip, 0);
    for (std::size_t k : objects)
        trackers.emplace_back(first, clip.relativeTruth(k, 0));
    double sum = 0.0;
    int scored = 0;
    for (int index = 1; index <= frames; ++index) {
        const cv::Mat frame = clipFrame(clip, index);
        for (std::size_t t = 0; t < trackers.size(); ++t) {
            const std::optional<BoundingBox> box = trackers[t].follow(frame);
            sum += box ? boxIou(*box, clip.relativeTruth(objects[t], index)) : 0.0;
            ++scored;
        }
    }
    return sum / scored;
}

TEST(FrameCarry, FollowsGrowingShrinkingAndCrossingObjectsForAHundredFramesWithoutSwappingIds)
{
    const SyntheticClip clip = carryTestClip();
    // Objects 0..2 are ids 1..3; #4, which leaves the picture, is kept out so that the run can go
    // the whole way.
    ClipRun run = carryThroughClip(clip, { 0, 1, 2 }, 0, 100);
    std::cout << "carried 100 frames: mean IoU " << run.meanIou << ", last IoU #1 " << run.lastIou[1] << " #2 "
              << run.lastIou[2] << " #3 " << run.lastIou[3] << "\n";
    testing::Test::RecordProperty("mean_iou", std::to_string(run.meanIou));
    EXPECT_EQ(run.lostAt, -1);
    EXPECT_GE(run.meanIou, 0.85);
    EXPECT_EQ(run.swaps, 0);
    // After the crossing (frame 69) each box is still on its own object.
    for (int id : { 1, 2, 3 })
        EXPECT_GE(run.lastIou[id], 0.7) << "#" << id;
}

TEST(FrameCarry, CarriesBackwardAsWellAsForward)
{
    const SyntheticClip clip = carryTestClip();
    // Back through the crossing, from frame 100 down to 40.
    const ClipRun run = carryThroughClip(clip, { 0, 1, 2 }, 100, 40);
    EXPECT_EQ(run.lostAt, -1);
    EXPECT_GE(run.meanIou, 0.85);
    EXPECT_EQ(run.swaps, 0);
}

TEST(FrameCarry, FlowFollowsTheClipBetterThanTheMilTracker)
{
    const SyntheticClip clip = carryTestClip();
    const double flow = carryThroughClip(clip, { 0, 1, 2 }, 0, 100).meanIou;
    const double tracker = trackerMeanIou(clip, { 0, 1, 2 }, 100);
    std::cout << "mean IoU over 100 frames: flow " << flow << ", MIL tracker " << tracker << "\n";
    testing::Test::RecordProperty("tracker_mean_iou", std::to_string(tracker));
    EXPECT_GT(flow, tracker);
}

TEST(FrameCarry, StopsWhereAnObjectLeavesThePictureSayingWhichId)
{
    const SyntheticClip clip = carryTestClip();
    // #4 starts with its centre at x 565 and moves 2 px a frame, so the centre reaches the right
    // edge at 640 on frame 37.5: half of it is out from frame 38, and the range lets the loss come
    // a few frames sooner.
    const ClipRun run = carryThroughClip(clip, { 0, 3 }, 0, 100);
    ASSERT_NE(run.lostAt, -1);
    // Less than half of #4 is in the picture from frame 38 on.
    EXPECT_GE(run.lostAt, 34);
    EXPECT_LE(run.lostAt, 40);
    ASSERT_EQ(run.losses.size(), 1u);
    EXPECT_EQ(run.losses[0].id, 4);
    EXPECT_EQ(run.losses[0].reason, CarryLossReason::LeftPicture);
    EXPECT_EQ(carriedObjectName(run.losses[0]), "#4 (thing)");
    EXPECT_EQ(carryLossText(run.losses[0].reason), "it left the picture");
}

// Objects the flow cannot follow: one without texture, one that doubles in
// size from one frame to the next.
TEST(FrameCarry, ReportsObjectsItCannotFollow)
{
    const cv::Size size(320, 240);
    const cv::Mat texture = clipTexture({ 64, 64 }, 3, 0, 255);

    // The flat case's box spans 110..150 x 90..120 pixels, inside the uniform 100..160 x 80..130
    // rectangle, and the second picture is the first unchanged.
    cv::Mat flatA(size, CV_8UC3, cv::Scalar(90, 90, 90));
    cv::rectangle(flatA, cv::Rect(100, 80, 60, 50), cv::Scalar(200, 200, 200), cv::FILLED);
    cv::Mat flatB = flatA.clone();

    // The texture at 130..194 x 90..154, then at twice the size at 98..226 x 58..186, about the
    // same centre (162, 122) that the box gives.
    cv::Mat growA(size, CV_8UC3, cv::Scalar(90, 90, 90));
    cv::Mat growB = growA.clone();
    texture.copyTo(growA(cv::Rect(130, 90, 64, 64)));
    cv::Mat big;
    cv::resize(texture, big, { 128, 128 });
    big.copyTo(growB(cv::Rect(98, 58, 128, 128)));

    struct Case {
        const char* name;
        cv::Mat a;
        cv::Mat b;
        BoundingBox box;
        CarryLossReason reason;
    };
    const Case cases[] = {
        // Only the four corners of a flat box: too few to follow, far from the border.
        { "flat", flatA, flatB, { 130.0f / 320, 105.0f / 240, 40.0f / 320, 30.0f / 240 },
            CarryLossReason::TooFewPoints },
        { "doubling", growA, growB, { 162.0f / 320, 122.0f / 240, 64.0f / 320, 64.0f / 240 },
            CarryLossReason::Collapsed },
    };
    for (const Case& c : cases) {
        Annotation annotation;
        annotation.rect = c.box;
        annotation.id = 9;
        // Each loss must keep the annotation's id, here 9, and take the annotation out of carried.
        const FrameCarryResult result = carryToFrame(c.a, c.b, { annotation });
        EXPECT_TRUE(result.carried.empty()) << c.name;
        ASSERT_EQ(result.lost.size(), 1u) << c.name;
        EXPECT_EQ(result.lost[0].reason, c.reason) << c.name;
        EXPECT_EQ(result.lost[0].id, 9) << c.name;
    }
}

TEST(FrameCarry, KeepsClassesAndIdMovesKeypointsAndOutlineWithTheObject)
{
    const SyntheticClip clip = carryTestClip();
    Annotation annotation = clip.annotation(0, 0);
    // Drops the builder's "thing" class so that the check of two classes counts only walker and
    // person.
    annotation.classes = {};
    ClassEntry entry { "walker", 0.75f, {} };
    // Keypoints inside #1 (60..140 x 90..150 on frame 0).
    entry.keypoints.insert(Keypoint { "head", 0.5f, 80.0f / 640, 100.0f / 360 });
    entry.keypoints.insert(Keypoint { "foot", 0.9f, 120.0f / 640, 140.0f / 360 });
    annotation.classes.insert(entry);
    annotation.classes.insert(ClassEntry { "person", 0.25f, {} });
    // Its outline: the box's corners, 2 pixels in.
    annotation.contours = { { { 62.0f / 640, 92.0f / 360 }, { 138.0f / 640, 92.0f / 360 },
        { 138.0f / 640, 148.0f / 360 }, { 62.0f / 640, 148.0f / 360 } } };

    const int target = 5;
    const FrameCarryResult result = carryToFrame(clip.frame(0), clip.frame(target), { annotation });
    ASSERT_EQ(result.carried.size(), 1u);
    const Annotation& carried = result.carried[0];
    EXPECT_EQ(carried.id, 1);
    ASSERT_EQ(carried.classes.size(), 2u);
    EXPECT_GE(boxIou(carried.rect, clip.relativeTruth(0, target)), 0.9);

    // #1 moves (3, 0.4) pixels a frame and grows 0.4 % a frame about its centre (100, 120).
    const double scale = std::pow(1.004, target);
    // Where a point of frame 0 should lie on frame target: the head at (80, 100), with scale
    // 1.004^5 = 1.020, goes to (100 + 15 - 20.4, 120 + 2 - 20.4) = (94.6, 101.6).
    const auto expected = [&](double x, double y) {
        return cv::Point2d(100 + 3.0 * target + scale * (x - 100), 120 + 0.4 * target + scale * (y - 120));
    };
    const ClassEntry& walker = *carried.classes.find(std::string("walker"));
    EXPECT_FLOAT_EQ(walker.conf, 0.75f);
    ASSERT_EQ(walker.keypoints.size(), 2u);
    for (const auto& [key, x, y] : { std::tuple { "head", 80.0, 100.0 }, std::tuple { "foot", 120.0, 140.0 } }) {
        const Keypoint& keypoint = *walker.keypoints.find(std::string(key));
        const cv::Point2d want = expected(x, y);
        EXPECT_NEAR(keypoint.x * 640, want.x, 1.0) << key;
        EXPECT_NEAR(keypoint.y * 360, want.y, 1.0) << key;
    }
    ASSERT_EQ(carried.contours.size(), 1u);
    ASSERT_EQ(carried.contours[0].size(), 4u);
    const cv::Point2d corner = expected(62, 92);
    // Only the first corner is checked, with a little more slack than the keypoints get.
    EXPECT_NEAR(carried.contours[0][0].x * 640, corner.x, 1.5);
    EXPECT_NEAR(carried.contours[0][0].y * 360, corner.y, 1.5);
}

TEST(FrameCarry, TheSegmenterRemakesTheOutlineFromTheCarriedBox)
{
    const SyntheticClip clip = carryTestClip();
    const Annotation annotation = clip.annotation(0, 0);
    std::vector<BoundingBox> prompts;
    const std::vector<Contour> outline { { { 0.2f, 0.3f }, { 0.3f, 0.3f }, { 0.3f, 0.45f }, { 0.2f, 0.45f } } };
    // The fake records each box it is asked about and always answers with the same outline,
    // 0.2..0.3 x 0.3..0.45.
    const CarrySegmenter segmenter = [&](const BoundingBox& box) -> std::optional<std::vector<Contour>> {
        prompts.push_back(box);
        return outline;
    };
    const FrameCarryResult result = carryToFrame(clip.frame(0), clip.frame(1), { annotation }, {}, segmenter);
    ASSERT_EQ(result.carried.size(), 1u);
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_GE(boxIou(prompts[0], clip.relativeTruth(0, 1)), 0.9);
    EXPECT_EQ(result.carried[0].contours, outline);
    // The box is remade from the outline: x from 0.2 to 0.3 gives centre 0.25, y from 0.3 to 0.45
    // a height of 0.15.
    EXPECT_FLOAT_EQ(result.carried[0].rect.x_c, 0.25f);
    EXPECT_FLOAT_EQ(result.carried[0].rect.height, 0.15f);

    // A segmenter that finds nothing leaves the box the flow gave.
    const FrameCarryResult kept = carryToFrame(clip.frame(0), clip.frame(1), { annotation }, {},
        [](const BoundingBox&) { return std::optional<std::vector<Contour>> {}; });
    ASSERT_EQ(kept.carried.size(), 1u);
    EXPECT_GE(boxIou(kept.carried[0].rect, clip.relativeTruth(0, 1)), 0.9);
}

TEST(FrameCarry, CarriedAnnotationsReplaceThoseOfTheirIdAndKeepTheOthers)
{
    const auto make = [](int id, float x, const char* name) {
        Annotation annotation;
        annotation.rect = { x, 0.5f, 0.1f, 0.1f };
        annotation.id = id;
        annotation.classes.insert(ClassEntry { name, 1.0f, {} });
        return annotation;
    };
    // The expected names run in rising centre x (0.25, 0.3, 0.4, 0.6, 0.8, 0.9): old three at 0.2
    // gives way to the carried annotation of its id, those without an id stay, and the "same box"
    // held by both lists appears once.
    const AnnotationList target { make(3, 0.2f, "old three"), make(5, 0.4f, "five"), make(-1, 0.6f, "no id"),
        make(-1, 0.8f, "same box") };
    const AnnotationList merged = withCarried(target,
        { make(3, 0.25f, "new three"), make(7, 0.3f, "seven"), make(-1, 0.8f, "same box"),
            make(-1, 0.9f, "new without id") });

    std::vector<std::string> names;
    for (const Annotation& annotation : merged)
        names.push_back(annotation.classes.begin()->name);
    EXPECT_EQ(
        names, (std::vector<std::string> { "new three", "seven", "five", "no id", "same box", "new without id" }));
}

} // namespace
