/*
 * Checks sameInputs, which decides whether work prepared ahead for an image can serve a later
 * request. Changing any single recorded input fails the full comparison; with the last argument
 * false, the auto-annotation settings are ignored, and only image path, model count and embedding
 * cache file matter.
 */
#include "editor/PreparedImage.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// Work ahead stands in for work asked for later only when every input it
// depends on is the same; the auto-annotation's settings count only for it.
TEST(PreparedImage, WorkAheadIsUsedOnlyWithTheSameInputs)
{
    PreparedInputs made;
    made.imagePath = "/data/set/b.png";
    made.models = 3;
    // The cache file's flag, size and modification time are all compared, so a rewrite one second
    // later, four more bytes or an emptied record each count as a change.
    made.embeddingFile = { true, 4096, QDateTime::fromMSecsSinceEpoch(1700000000000) };
    EXPECT_TRUE(sameInputs(made, made, true));

    struct Case {
        std::string name;
        std::function<void(PreparedInputs&)> change;
        bool forEmbedding; // still usable for the embedding alone
    };
    const std::vector<Case> cases = {
        { "other image", [](PreparedInputs& in) { in.imagePath = "/data/set/c.png"; }, false },
        { "other models", [](PreparedInputs& in) { ++in.models; }, false },
        { "cache file rewritten",
            [](PreparedInputs& in) { in.embeddingFile.modified = in.embeddingFile.modified.addSecs(1); }, false },
        { "cache file grown", [](PreparedInputs& in) { in.embeddingFile.size += 4; }, false },
        { "cache file gone", [](PreparedInputs& in) { in.embeddingFile = {}; }, false },
        { "detection off", [](PreparedInputs& in) { in.settings.detect = false; }, true },
        { "confidence", [](PreparedInputs& in) { in.settings.confidenceThreshold = 0.51f; }, true },
        { "keypoint threshold", [](PreparedInputs& in) { in.settings.keypointThreshold = 0.3f; }, true },
        { "overlap", [](PreparedInputs& in) { in.settings.iouThreshold = 0.4f; }, true },
        { "segmentation off", [](PreparedInputs& in) { in.settings.segment = false; }, true },
        { "masks dropped", [](PreparedInputs& in) { in.settings.keepMasks = false; }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy, so exactly one input differs from made.
        PreparedInputs now = made;
        c.change(now);
        EXPECT_FALSE(sameInputs(made, now, true));
        // With the last argument false, only the settings cases still match.
        EXPECT_EQ(sameInputs(made, now, false), c.forEmbedding);
    }
}
