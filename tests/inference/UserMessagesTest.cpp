/*
 * Checks the texts shown to the user and the dialog title. A load failure states what was loaded
 * and from which paths, then a colon, a line break and the cause; a run failure names the step and
 * the cause on one line.
 */
#include "inference/UserMessages.h"

#include <gtest/gtest.h>

TEST(UserMessages, SayWhatWasBeingDoneThenWhy)
{
    EXPECT_EQ(inferenceMessageTitle(), "Lumitag");
    EXPECT_EQ(detectorLoadFailedText("/models/a.meta.json", "No such file"),
        "Could not load the detector from /models/a.meta.json:\nNo such file");
    EXPECT_EQ(segmentationModelsLoadFailedText("/m/encoder.onnx", "/m/decoder.onnx", "bad model"),
        "Could not load the segmentation models from /m/encoder.onnx and /m/decoder.onnx:\nbad model");
    EXPECT_EQ(autoAnnotationFailedText("run failed"), "Auto-annotation failed: run failed");
    EXPECT_EQ(segmentationFailedText("run failed"), "Segmentation failed: run failed");
    EXPECT_EQ(segmentationModelsMissingText(),
        "Segmentation failed: no segment-anything models are loaded. Load them with \"Load Segmentation Models\".");
}
