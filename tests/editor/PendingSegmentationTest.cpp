// Segmentation requests that wait for the image's embedding: each runs once,
// in order; refreshes of the guides' result collapse into the last one.
#include "editor/PendingSegmentation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(PendingSegmentation, RequestsRunOnceInOrderAndRefreshesCollapse)
{
    PendingSegmentation pending;
    std::vector<std::string> ran;
    pending.add([&] { ran.push_back("click"); });
    pending.addRefresh([&] { ran.push_back("refresh 1"); });
    pending.add([&] { ran.push_back("Q"); });
    pending.addRefresh([&] { ran.push_back("refresh 2"); });
    EXPECT_EQ(pending.size(), 3u);
    pending.runAll();
    EXPECT_EQ(ran, (std::vector<std::string> { "click", "Q", "refresh 2" }));
    EXPECT_TRUE(pending.empty());
    // Nothing runs twice.
    pending.runAll();
    EXPECT_EQ(ran.size(), 3u);
}

TEST(PendingSegmentation, ClearDropsAndRequestsAddedWhileRunningWait)
{
    PendingSegmentation pending;
    std::vector<std::string> ran;
    pending.add([&] { ran.push_back("dropped"); });
    pending.clear();
    pending.runAll();
    EXPECT_TRUE(ran.empty());

    pending.add([&] {
        ran.push_back("first");
        pending.add([&] { ran.push_back("added by first"); });
    });
    pending.runAll();
    EXPECT_EQ(ran, (std::vector<std::string> { "first" }));
    EXPECT_EQ(pending.size(), 1u);
    pending.runAll();
    EXPECT_EQ(ran, (std::vector<std::string> { "first", "added by first" }));
}
