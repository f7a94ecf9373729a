/*
 * Tests two inference helpers: merging a class definition into a view's class list, and turning an
 * 8-bit BGR image into a 4-D float input blob. The merge test checks that a known class gains only
 * the keypoint names and connections it lacks, and that a new class is appended once, as given.
 * The blob test reads single elements through a small index helper and checks plane order, unit
 * scaling and the per-plane offset, mean and deviation arithmetic with worked numbers.
 */
#include "inference/ClassDefinitionMerge.h"
#include "inference/InputBlob.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

TEST(MergeClassDefinition, AddsOnlyWhatTheViewLacks)
{
    // The view's person already knows nose and left_eye and one connection, left_eye to nose.
    std::vector<ClassDefinition> view = {
        { "car", {} },
        { "person", { { "nose", "left_eye" }, { { "left_eye", "nose" } } } },
    };
    // Known names and a connection known the other way round are not added again.
    mergeClassDefinition(view,
        { "person",
            { { "left_eye", "right_eye", "nose" },
                { { "nose", "left_eye" }, { "nose", "right_eye" }, { "nose", "right_eye" } } } });
    // right_eye is appended after the names already there; nose to left_eye is dropped because
    // left_eye to nose exists; nose to right_eye, given twice, is added once.
    const std::vector<ClassDefinition> merged = {
        { "car", {} },
        { "person", { { "nose", "left_eye", "right_eye" }, { { "left_eye", "nose" }, { "nose", "right_eye" } } } },
    };
    EXPECT_EQ(view, merged);

    // A new class is appended whole, duplicates and all.
    const ClassDefinition dog { "dog", { { "tail", "tail" }, { { "tail", "tail" } } } };
    mergeClassDefinition(view, dog);
    ASSERT_EQ(view.size(), 3u);
    EXPECT_EQ(view[2], dog);
    // The second merge finds "dog" with all its names and its connection already known, so nothing
    // is added and the duplicates appended the first time stay as they were.
    mergeClassDefinition(view, dog);
    EXPECT_EQ(view.size(), 3u);
    EXPECT_EQ(view[2], dog);
}

namespace {

// The blob has four dimensions, so cv::Mat::at needs an index array; batch is always 0 here.
float value(const cv::Mat& blob, int plane, int row, int col)
{
    const int index[] = { 0, plane, row, col };
    return blob.at<float>(index);
}

} // namespace

TEST(InputBlob, PlanesAreRgbScaledToUnitRange)
{
    // The scalar is in BGR order, so after division by 255 the red plane holds 255/255 = 1.0,
    // green 102/255 = 0.4 and blue 51/255 = 0.2.
    cv::Mat image(2, 3, CV_8UC3, cv::Scalar(51, 102, 255)); // blue, green, red
    image.at<cv::Vec3b>(1, 2) = { 0, 0, 0 };
    const cv::Mat blob = makeInputBlob(image, detectorBlobParameters());
    ASSERT_EQ(blob.dims, 4);
    // Batch 1, three planes, then the image's 2 rows and 3 columns.
    EXPECT_EQ(std::vector<int>(blob.size.p, blob.size.p + 4), std::vector<int>({ 1, 3, 2, 3 }));
    EXPECT_EQ(blob.type(), CV_32F);
    EXPECT_FLOAT_EQ(value(blob, 0, 0, 0), 1.0f); // red
    EXPECT_FLOAT_EQ(value(blob, 1, 0, 0), 0.4f); // green
    EXPECT_FLOAT_EQ(value(blob, 2, 0, 0), 0.2f); // blue
    // The pixel set to black at row 1, column 2 gives 0 in the red plane.
    EXPECT_FLOAT_EQ(value(blob, 0, 1, 2), 0.0f);

    // Without the swap, plane 0 holds the first stored channel (blue, 51); each value takes the
    // offset before the mean is subtracted and the deviation divides.
    BlobParameters plain;
    plain.swapRedBlue = false;
    plain.scale = 1.0;
    plain.offset = 1.0;
    plain.mean = { 2.0, 0.0, 0.0 };
    plain.standardDeviation = { 1.0, 2.0, 1.0 };
    const cv::Mat other = makeInputBlob(image, plain);
    EXPECT_FLOAT_EQ(value(other, 0, 0, 0), 50.0f); // (51 + 1) - 2
    EXPECT_FLOAT_EQ(value(other, 1, 0, 0), 51.5f); // (102 + 1) / 2
    EXPECT_FLOAT_EQ(value(other, 2, 0, 0), 256.0f); // 255 + 1
}
