/*
 * Checks the colour helpers from view/Colours.h against fixed values: classColour for names at
 * full and reduced saturation, keypointColour for indices, and toQColor's conversion to a QColor.
 * Expected channels are compared within 0.01 by expectColour. A second test shows that a class
 * colour depends only on the name's first byte and stays within 0 to 255.
 */
#include "view/Colours.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Only the first three channels are compared, and only to within 0.01, so expected values written
// to two decimals pass.
void expectColour(const cv::Scalar& actual, double r, double g, double b)
{
    EXPECT_NEAR(actual[0], r, 0.01);
    EXPECT_NEAR(actual[1], g, 0.01);
    EXPECT_NEAR(actual[2], b, 0.01);
}

} // namespace

TEST(ColoursTest, ExamplesOfTheColourRules)
{
    struct Case {
        const char* what;
        cv::Scalar colour;
        double r, g, b;
    };
    // Each case's colour is computed when the vector is built, and SCOPED_TRACE shows its label if
    // it fails.
    const std::vector<Case> cases {
        { "person", classColour("person", 1.0), 127.5, 255, 255 },
        { "car", classColour("car", 1.0), 255, 117.69, 0 },
        { "a", classColour("a", 1.0), 255, 0, 0 },
        { "capital A as a", classColour("Apple", 1.0), 255, 0, 0 },
        { "empty name counts as 7: 96.92 deg", classColour("", 1.0), 98.08, 255, 0 },
        { "keypoint 0", keypointColour(0), 255, 0, 0 },
        { "keypoint 1", keypointColour(1), 255, 136, 0 },
        { "keypoint 12 wraps to 24 deg", keypointColour(12), 255, 102, 0 },
        { "no saturation is white", classColour("person", 0.0), 255, 255, 255 },
        { "car at 0.6", classColour("car", 0.6), 255, 223.61, 102 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectColour(c.colour, c.r, c.g, c.b);
    }
}

TEST(ColoursTest, EveryFirstByteGivesAStableColourInRange)
{
    for (int byte = 1; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        const std::string name { static_cast<char>(byte), 'x' };
        for (double saturation : { 1.0, 0.6 }) {
            const cv::Scalar colour = classColour(name, saturation);
            for (int channel = 0; channel < 3; ++channel) {
                EXPECT_GE(colour[channel], 0.0);
                EXPECT_LE(colour[channel], 255.0);
            }
            // The second and third characters and the length differ, yet the Scalar must be equal,
            // so only the first byte may count.
            const std::string other { static_cast<char>(byte), 'y', 'z' };
            EXPECT_EQ(classColour(other, saturation), colour);
        }
    }
}

TEST(ColoursTest, NonAsciiNamesWrapTheirHue)
{
    // "é" starts with 0xC3 = -61: c = -54, hue -747.69 wraps to 332.31 deg
    // (sector 5, f = 0.5385): (1, p, q) = (1, 0, 0.4615), then brightened.
    expectColour(classColour("\xc3\xa9t\xc3\xa9", 1.0), 255, 0.4615 / 2 * 255, 0.4615 * 255);
    // The same for every name that starts with that byte.
    EXPECT_EQ(classColour("\xc3\xa4", 1.0), classColour("\xc3\xa9", 1.0));
}

TEST(ColoursTest, ListColourIsTruncated)
{
    // Channels are truncated, not rounded: 117.69 becomes 117 and 127.5 becomes 127.
    EXPECT_EQ(toQColor(classColour("car", 1.0)), QColor(255, 117, 0));
    EXPECT_EQ(toQColor(classColour("person", 1.0)), QColor(127, 255, 255));
}
