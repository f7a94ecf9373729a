// The view's key releases: a drag key's release waits a moment for the press
// of an auto-repeat pair; every other release, and every release that no
// press follows, reaches the editor once and in order.
#include "editor/HeldKeyReleases.h"

#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One step of a key sequence: a press or release of a key, or a wait long
// enough for a held-back release to go through.
struct Step {
    char what; // 'p' press, 'r' release, 'w' wait, 'f' flush, 'd' discard
    int key = 0;
};

struct Case {
    std::string name;
    std::vector<Step> steps;
    std::vector<int> delivered;
    // The presses that counted as auto-repeat, in order.
    std::vector<bool> repeats;
};

} // namespace

TEST(HeldKeyReleases, DeliversEachReleaseOnceInOrderAndTurnsPairsIntoRepeats)
{
    const int drag = Qt::Key_E;
    const int other = Qt::Key_N;
    const std::vector<Case> cases = {
        { "a plain key's release goes through at once", { { 'p', other }, { 'r', other } }, { other }, { false } },
        { "a drag key's release goes through after the wait", { { 'p', drag }, { 'r', drag }, { 'w' } }, { drag },
            { false } },
        { "a release-press pair of a drag key is auto-repeat", { { 'p', drag }, { 'r', drag }, { 'p', drag }, { 'w' } },
            {}, { false, true } },
        { "another key's press delivers the held-back release first",
            { { 'p', drag }, { 'r', drag }, { 'p', other }, { 'r', other } }, { drag, other }, { false, false } },
        { "a second drag key's release delivers the first at once", { { 'r', drag }, { 'r', Qt::Key_W }, { 'w' } },
            { drag, Qt::Key_W }, {} },
        { "flush delivers the held-back release now", { { 'r', drag }, { 'f' } }, { drag }, {} },
        { "discard forgets it", { { 'r', drag }, { 'd' }, { 'w' } }, {}, {} },
    };
    for (const Case& c : cases) {
        HeldKeyReleases releases;
        std::vector<int> delivered;
        std::vector<bool> repeats;
        releases.onRelease = [&](int key) { delivered.push_back(key); };
        for (const Step& step : c.steps) {
            switch (step.what) {
            case 'p':
                repeats.push_back(releases.press(step.key, false));
                break;
            case 'r':
                releases.release(step.key, false);
                break;
            case 'w':
                QTest::qWait(static_cast<int>(KeyRepeatFilter::holdMs) * 3);
                break;
            case 'f':
                releases.flush();
                break;
            case 'd':
                releases.discard();
                break;
            }
        }
        EXPECT_EQ(delivered, c.delivered) << c.name;
        EXPECT_EQ(repeats, c.repeats) << c.name;
    }
}

TEST(HeldKeyReleases, FlaggedRepeatsAreRepeatsAndTheirReleasesAreIgnored)
{
    HeldKeyReleases releases;
    std::vector<int> delivered;
    releases.onRelease = [&](int key) { delivered.push_back(key); };
    EXPECT_TRUE(releases.press(Qt::Key_E, true));
    releases.release(Qt::Key_E, true);
    QTest::qWait(static_cast<int>(KeyRepeatFilter::holdMs) * 3);
    EXPECT_TRUE(delivered.empty());
}
