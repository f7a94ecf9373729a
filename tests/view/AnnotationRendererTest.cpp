/*
 * Pins what AnnotationRenderer draws, pixel by pixel: class stripes, selection thickness and
 * crosses, held edges, keypoint colours and skeletons, keypoint and segmentation modes, the
 * legend, the confidence floor and labels, and that degenerate input neither crashes nor draws.
 * Scene gives a renderer a uniform grey image and renders a ViewState at the image's own size, so
 * relative positions become exact pixels; at, row and countEqual read the result. render takes the
 * state by reference and may add class definitions to it. The long randomized tests render each
 * state twice, with default options and with every option off, and demand identical pixels and
 * definitions.
 */
#include "view/AnnotationRenderer.h"
#include "support/AnnotationBuilders.h"
#include "view/Colours.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Rgb = cv::Vec3b;

Rgb rounded(const cv::Scalar& colour)
{
    // Rounds each of the first three channels to the nearest integer and clamps it to 0..255, the
    // way a colour lands in an 8-bit picture.
    return Rgb(
        cv::saturate_cast<uchar>(colour[0]), cv::saturate_cast<uchar>(colour[1]), cv::saturate_cast<uchar>(colour[2]));
}

// Channels in the rendered picture's order, red first.
const Rgb white(255, 255, 255);
const Rgb black(0, 0, 0);
const Rgb red(255, 0, 0);
const Rgb redOutline(255, 127, 127);

// A uniform grey picture of 200 x 200 pixels drawn at its own size, so that a
// relative 0.25 is pixel 50.
struct Scene {
    // Tests that need an exact half pick an even shade such as 200, or 101 and 201 to pin how a
    // half rounds.
    explicit Scene(int shade = 60, cv::Size size = { 200, 200 })
        : size(size)
        , background(shade, shade, shade)
    {
        // The image is the background itself, so any pixel that differs from background was drawn.
        renderer.setImage(cv::Mat(size, CV_8UC3, cv::Scalar::all(shade)));
    }
    cv::Mat render() { return renderer.render(state, size); }

    cv::Size size;
    Rgb background;
    AnnotationRenderer renderer;
    ViewState state;
};

Rgb at(const cv::Mat& picture, int x, int y)
{
    // cv::Mat::at takes row then column, hence y before x.
    return picture.at<Rgb>(y, x);
}

// The pixels of row y from x0 to x1 inclusive.
std::vector<Rgb> row(const cv::Mat& picture, int y, int x0, int x1)
{
    std::vector<Rgb> pixels;
    for (int x = x0; x <= x1; ++x)
        pixels.push_back(at(picture, x, y));
    return pixels;
}

int countEqual(const cv::Mat& picture, const Rgb& colour)
{
    cv::Mat equal;
    // With equal lower and upper bounds, inRange marks only the pixels equal to colour in all
    // three channels.
    cv::inRange(
        picture, cv::Scalar(colour[0], colour[1], colour[2]), cv::Scalar(colour[0], colour[1], colour[2]), equal);
    return cv::countNonZero(equal);
}

} // namespace

TEST(AnnotationRendererTest, ClassStripesAreStackedWidestFirst)
{
    Scene scene;
    // Centre 0.5 and size 0.5 on 200 pixels put the edges at 50 and 150.
    scene.state.annotations.insert(annotationNamed({ 0.5f, 0.5f, 0.5f, 0.5f }, { "dog", "car" }));
    const cv::Mat picture = scene.render();
    const Rgb car = rounded(classColour("car", 1.0));
    const Rgb dog = rounded(classColour("dog", 1.0));
    // Stopping here when the palette changes keeps the stripe checks below from failing for the
    // wrong reason.
    ASSERT_EQ(car, Rgb(255, 118, 0));
    ASSERT_EQ(dog, Rgb(255, 177, 0));

    // The left edge lies on x = 50. Thickness 6 covers 7 pixels centred on
    // it (OpenCV draws thickness t as t + 1 pixels), the dog line of
    // thickness 2 the middle 3 of them.
    const Rgb g = scene.background;
    // From x 45: two background pixels, car on 47..48 and 52..53 with dog on 49..51 between them,
    // background again from 54.
    EXPECT_EQ(row(picture, 100, 45, 55), (std::vector<Rgb> { g, g, car, car, dog, dog, dog, car, car, g, g }));
    // The same across the bottom edge at y = 150.
    std::vector<Rgb> column;
    for (int y = 145; y <= 155; ++y)
        column.push_back(at(picture, 100, y));
    EXPECT_EQ(column, (std::vector<Rgb> { g, g, car, car, dog, dog, dog, car, car, g, g }));
    // Not selected: no cross at the centre.
    EXPECT_EQ(at(picture, 100, 100), g);
    EXPECT_EQ(countEqual(picture, red), 0);
}

TEST(AnnotationRendererTest, ASelectedBoxGetsOneMorePixelAndItsCross)
{
    Scene scene;
    const BoundingBox box { 0.5f, 0.5f, 0.5f, 0.5f };
    scene.state.annotations.insert(annotationNamed(box, { "car" }));
    // Selection goes by box: the selected rectangle equals the annotation's.
    scene.state.selectedRect = box;
    const cv::Mat picture = scene.render();
    const Rgb car = rounded(classColour("car", 1.0));
    const Rgb g = scene.background;
    // Thickness 2 * (2 - 1) + 1 = 3 (OpenCV covers 5 pixels with it) against
    // 2 (3 pixels) when not selected.
    const std::vector<Rgb> edge = row(picture, 60, 46, 54);
    EXPECT_EQ(std::count(edge.begin(), edge.end(), car), 5);
    EXPECT_EQ(edge.front(), g);
    EXPECT_EQ(edge.back(), g);
    EXPECT_EQ(at(picture, 100, 100), red);

    // An empty box selects nothing, and the same stretch holds only three car pixels.
    scene.state.selectedRect = {};
    const std::vector<Rgb> plain = row(scene.render(), 60, 46, 54);
    EXPECT_EQ(std::count(plain.begin(), plain.end(), car), 3);
}

TEST(AnnotationRendererTest, ASelectedBoxWithoutClassesIsWhiteOverBlackWithARedCross)
{
    Scene scene;
    const BoundingBox box { 0.5f, 0.5f, 0.5f, 0.5f };
    scene.state.annotations.insert(annotationNamed(box));
    scene.state.selectedRect = box;
    const cv::Mat picture = scene.render();
    const Rgb g = scene.background;

    // Across the left edge at x 50: a one-pixel white line at 50 over black on 48..52.
    EXPECT_EQ(row(picture, 100, 47, 53), (std::vector<Rgb> { g, black, black, white, black, black, g }));
    // The cross: red diagonals through the centre with the light red outline beside them.
    for (int d = -5; d <= 5; ++d) {
        EXPECT_EQ(at(picture, 100 + d, 100 + d), red) << d;
        EXPECT_EQ(at(picture, 100 + d, 100 - d), red) << d;
    }
    // Right beside the centre lies the outline colour, and three pixels above it nothing, so the
    // cross has no upright arm.
    EXPECT_EQ(at(picture, 101, 100), redOutline);
    EXPECT_EQ(at(picture, 100, 97), g);

    // Held for editing: no cross; the plus of the held annotation instead.
    scene.state.annotations.clear();
    scene.state.editing = true;
    scene.state.heldAnnotation = annotationNamed(box);
    const cv::Mat held = scene.render();
    EXPECT_EQ(at(held, 105, 105), g);
    for (int d = -8; d <= 8; ++d) {
        EXPECT_EQ(at(held, 100 + d, 100), red) << d;
        EXPECT_EQ(at(held, 100, 100 + d), red) << d;
    }
}

TEST(AnnotationRendererTest, NotSelectedBoxWithoutClassesIsAOnePixelWhiteLine)
{
    Scene scene;
    scene.state.annotations.insert(annotationNamed({ 0.5f, 0.5f, 0.5f, 0.5f }));
    const cv::Mat picture = scene.render();
    const Rgb g = scene.background;
    EXPECT_EQ(row(picture, 100, 48, 52), (std::vector<Rgb> { g, g, white, g, g }));
}

TEST(AnnotationRendererTest, HeldEdgesAreHighlightedInThePaleClassColour)
{
    // Each case sets drag flags and lists which edges must turn pale; the names only label the
    // trace. Edges are sampled at 80, away from the corners where two edges meet.
    struct Case {
        const char* what;
        bool left, right, top, bottom, whole;
        bool expectLeft, expectRight, expectTop, expectBottom;
    };
    const std::vector<Case> cases {
        { "none", false, false, false, false, false, false, false, false, false },
        { "A: left", false, true, false, false, false, false, true, false, false },
        { "W: top", false, false, true, false, false, false, false, true, false },
        { "S and D", false, true, false, true, false, false, true, false, true },
        { "E: all", false, false, false, false, true, true, true, true, true },
    };
    const BoundingBox box { 0.5f, 0.5f, 0.5f, 0.5f };
    // The 0.6 variant of the class colour marks a held edge, the 1.0 one every other edge.
    const Rgb pale = rounded(classColour("car", 0.6));
    const Rgb full = rounded(classColour("car", 1.0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        scene.state.editing = true;
        scene.state.heldAnnotation = annotationNamed(box, { "car" });
        scene.state.selectedRect = box;
        scene.state.drag.dragLeft = c.left;
        scene.state.drag.dragRight = c.right;
        scene.state.drag.dragTop = c.top;
        scene.state.drag.dragBottom = c.bottom;
        scene.state.drag.dragWhole = c.whole;
        const cv::Mat picture = scene.render();
        EXPECT_EQ(at(picture, 50, 80), c.expectLeft ? pale : full);
        EXPECT_EQ(at(picture, 150, 80), c.expectRight ? pale : full);
        EXPECT_EQ(at(picture, 80, 50), c.expectTop ? pale : full);
        EXPECT_EQ(at(picture, 80, 150), c.expectBottom ? pale : full);
    }
}

TEST(AnnotationRendererTest, KeypointsTakeTheirSchemaColoursAndSkeleton)
{
    Scene scene;
    Annotation person = annotationNamed({ 0.5f, 0.5f, 0.8f, 0.8f });
    ClassEntry entry { "person", 1.0f, {} };
    entry.keypoints.insert({ "nose", 1.0f, 0.3f, 0.3f });
    entry.keypoints.insert({ "eye", 1.0f, 0.7f, 0.3f });
    entry.keypoints.insert({ "ear", 1.0f, 0.3f, 0.7f });
    entry.keypoints.insert({ "tail", 1.0f, 0.7f, 0.7f });
    person.classes.insert(entry);
    scene.state.annotations.insert(person);
    // The schema names three keypoints; its connections include a point joined to itself and one
    // to a name the entry lacks.
    scene.state.classDefinitions.push_back(
        { "person", { { "nose", "eye", "ear" }, { { "nose", "eye" }, { "nose", "nose" }, { "ear", "hand" } } } });

    const cv::Mat picture = scene.render();
    // Relative 0.3 and 0.7 fall on pixels 60 and 140; each dot takes the colour of its name's
    // place in the schema.
    EXPECT_EQ(at(picture, 60, 60), rounded(keypointColour(0))); // nose
    EXPECT_EQ(at(picture, 140, 60), rounded(keypointColour(1))); // eye
    EXPECT_EQ(at(picture, 60, 140), rounded(keypointColour(2))); // ear
    // A name the schema lacks gets the first colour.
    EXPECT_EQ(at(picture, 140, 140), rounded(keypointColour(0))); // tail: not in the schema
    // nose-eye: a thin black line over a wider white one (anti-aliased, so
    // only nearly black and white at the line's centre and flanks).
    EXPECT_LT(at(picture, 100, 60)[0], 40);
    EXPECT_GT(at(picture, 100, 59)[0], 180);
    EXPECT_GT(at(picture, 100, 61)[0], 180);
    // Rows 57 and 63 untouched: the whole stroke is at most five rows high.
    EXPECT_EQ(at(picture, 100, 57), scene.background);
    EXPECT_EQ(at(picture, 100, 63), scene.background);
    // ear-hand names a keypoint the entry lacks: nothing around the ear but its dot.
    const cv::Rect aroundEar(50, 50 + 80, 21, 21);
    cv::Mat dotOnly(aroundEar.size(), CV_8UC3, cv::Scalar::all(60));
    cv::circle(dotOnly, { 10, 10 }, 3, keypointColour(2), cv::FILLED, cv::LINE_AA);
    EXPECT_EQ(cv::norm(picture(aroundEar), dotOnly, cv::NORM_INF), 0.0);
}

TEST(AnnotationRendererTest, KeypointsOfAClassWithoutSchemaAreRedWithoutLines)
{
    Scene scene;
    Annotation car = annotationNamed({ 0.5f, 0.5f, 0.8f, 0.8f });
    ClassEntry entry { "car", 1.0f, {} };
    entry.keypoints.insert({ "wheel", 1.0f, 0.3f, 0.5f });
    entry.keypoints.insert({ "light", 1.0f, 0.7f, 0.5f });
    car.classes.insert(entry);
    scene.state.annotations.insert(car);

    const cv::Mat picture = scene.render();
    // Without a schema the dots are plain red, here at (60, 100) and (140, 100), with no line
    // between them.
    EXPECT_EQ(at(picture, 60, 100), red);
    EXPECT_EQ(at(picture, 140, 100), red);
    for (int x = 70; x <= 130; ++x)
        EXPECT_EQ(at(picture, x, 100), scene.background) << x;
    // Drawing met the class: it now has a definition without keypoints.
    ASSERT_EQ(scene.state.classDefinitions.size(), 1u);
    EXPECT_EQ(scene.state.classDefinitions[0].Name, "car");
    EXPECT_TRUE(scene.state.classDefinitions[0].Keypoints.Names.empty());
}

TEST(AnnotationRendererTest, KeypointModeDimsAllButTheSelectedBox)
{
    // Shade 200 makes the dimmed half brightness exactly 100.
    Scene scene(200);
    Annotation person = annotationNamed({ 0.5f, 0.5f, 0.5f, 0.5f }, { "person" });
    ClassEntry dog { "dog", 1.0f, {} };
    dog.keypoints.insert({ "paw", 1.0f, 0.4f, 0.4f });
    person.classes.insert(dog);
    scene.state.annotations.insert(person);
    scene.state.annotations.insert(annotationNamed({ 0.1f, 0.1f, 0.1f, 0.1f }, { "car" }));
    scene.state.editMode = EditMode::Keypoint;
    scene.state.keypointClassName = "dog";

    // Nothing selected: full brightness and nothing drawn.
    cv::Mat picture = scene.render();
    // All 40000 pixels are background: with nothing selected, keypoint mode neither dims nor
    // draws.
    EXPECT_EQ(countEqual(picture, scene.background), 200 * 200);

    // Selected: half brightness outside the box, only the edited class drawn.
    scene.state.selectedRect = person.rect;
    scene.state.selectedKeypoint = "paw";
    picture = scene.render();
    // (20, 180) lies outside the box's 50..150 and is dimmed; (75, 120) inside keeps the
    // background.
    EXPECT_EQ(at(picture, 20, 180), Rgb(100, 100, 100));
    EXPECT_EQ(at(picture, 75, 120), scene.background);
    const Rgb dogColour = rounded(classColour("dog", 1.0));
    // Only the edited class, dog, gets a stripe, though the annotation also holds person.
    EXPECT_EQ(at(picture, 50, 100), dogColour); // one class: thickness 2 + 1
    EXPECT_EQ(at(picture, 20, 20), Rgb(100, 100, 100)); // the other annotation is not drawn
    // The selected keypoint: green cross over its red dot.
    EXPECT_EQ(at(picture, 80, 80), Rgb(0, 200, 0));
    EXPECT_EQ(at(picture, 85, 85), Rgb(0, 200, 0));
    // While the whole box is dragged the marker becomes a plus reaching at least 8 pixels, with
    // the diagonal left empty.
    scene.state.drag.dragWhole = true;
    picture = scene.render();
    EXPECT_EQ(at(picture, 88, 80), Rgb(0, 200, 0));
    EXPECT_EQ(at(picture, 85, 85), scene.background);

    // A selected keypoint that is no longer there draws no marker.
    scene.state.selectedKeypoint = "tail";
    picture = scene.render();
    EXPECT_EQ(countEqual(picture, Rgb(0, 200, 0)), 0);
}

TEST(AnnotationRendererTest, KeypointModeDarkeningFollowsTheBoxPartlyOutside)
{
    Scene scene(201);
    scene.state.editMode = EditMode::Keypoint;
    // Centred on (0, 0) with half the picture's size, the box spans -50..50 pixels, so its visible
    // part is 0..49.
    scene.state.selectedRect = { 0.0f, 0.0f, 0.5f, 0.5f }; // only its bottom-right quarter is on the image
    const cv::Mat picture = scene.render();
    EXPECT_EQ(at(picture, 10, 10), scene.background);
    EXPECT_EQ(at(picture, 49, 49), scene.background);
    EXPECT_EQ(at(picture, 50, 10), Rgb(100, 100, 100)); // 100.5 rounds to the even 100
    EXPECT_EQ(at(picture, 10, 50), Rgb(100, 100, 100));
}

TEST(AnnotationRendererTest, SegmentationModeBlendsTheMaskAndLeavesHolesOpen)
{
    Scene scene(101);
    Annotation ring = annotationNamed({ 0.5f, 0.5f, 0.6f, 0.6f });
    // On 200 pixels the outer square spans 40..160 and the inner one 80..120; the checks below
    // expect the inner square to stay open.
    ring.contours.push_back({ { 0.2f, 0.2f }, { 0.8f, 0.2f }, { 0.8f, 0.8f }, { 0.2f, 0.8f } });
    ring.contours.push_back({ { 0.4f, 0.4f }, { 0.6f, 0.4f }, { 0.6f, 0.6f }, { 0.4f, 0.6f } });
    scene.state.annotations.insert(ring);
    scene.state.editMode = EditMode::Segmentation;

    const cv::Mat picture = scene.render();
    const Rgb blended(178, 178, 178); // (101 + 255) / 2
    EXPECT_EQ(at(picture, 60, 60), blended);
    // (140, 130) lies in the ring, (100, 100) in the hole, (20, 20) outside both.
    EXPECT_EQ(at(picture, 140, 130), blended);
    EXPECT_EQ(at(picture, 100, 100), scene.background); // the hole
    EXPECT_EQ(at(picture, 20, 20), scene.background);
    // The outline: black blended at half strength (101 / 2 = 50.5 rounds to
    // the even 50).
    EXPECT_EQ(at(picture, 40, 100), Rgb(50, 50, 50));

    // In Default mode the same contours are thin white lines only.
    scene.state.editMode = EditMode::Default;
    const cv::Mat lines = scene.render();
    EXPECT_EQ(at(lines, 60, 60), scene.background);
    // The white outline reaches x 39 on the outer edge at 40, while (43, 100) is background, so it
    // is thin.
    EXPECT_EQ(at(lines, 39, 100), white);
    EXPECT_EQ(at(lines, 43, 100), scene.background);
}

TEST(AnnotationRendererTest, SegmentationModeUsesTheMaskWhenThereIsOne)
{
    Scene scene(101);
    Annotation object = annotationNamed({ 0.5f, 0.5f, 0.6f, 0.6f });
    object.contours.push_back({ { 0.2f, 0.2f }, { 0.8f, 0.2f }, { 0.8f, 0.8f }, { 0.2f, 0.8f } });
    // The checks expect the mask to span the whole picture, not the box: each of its 20 cells
    // covers 10 pixels, so the 5 set ones cover 0..49 in x and y.
    object.mask = cv::Mat::zeros(20, 20, CV_8UC1);
    object.mask(cv::Rect(0, 0, 5, 5)).setTo(255); // top-left quarter of the picture... of its first 50 px
    scene.state.annotations.insert(object);
    scene.state.editMode = EditMode::Segmentation;

    const cv::Mat picture = scene.render();
    EXPECT_EQ(at(picture, 10, 10), Rgb(178, 178, 178)); // in the mask, outside the contour
    EXPECT_EQ(at(picture, 100, 100), scene.background); // in the contour, outside the mask
}

TEST(AnnotationRendererTest, ALegendOfTwoClassesIsTwoLinesHigh)
{
    Scene scene(200);
    // A box away from the top-left corner, so its edges do not cross the legend's band there.
    const BoundingBox box { 0.7f, 0.7f, 0.2f, 0.2f };
    scene.state.annotations.insert(annotationNamed(box, { "alpha", "beta" }));
    scene.state.selectedRect = box;
    const cv::Mat picture = scene.render();

    // The expectations assume the legend is drawn in 8-point bold Helvetica; a throwaway painter
    // measures its line height and the wider of the two names.
    QImage probe(10, 10, QImage::Format_RGB888);
    QPainter painter(&probe);
    painter.setFont(QFont("Helvetica", 8, QFont::Bold));
    const int lineHeight = painter.fontMetrics().height();
    const int width
        = std::max(painter.fontMetrics().horizontalAdvance("alpha"), painter.fontMetrics().horizontalAdvance("beta"));
    painter.end();

    // The band runs from y = -1 for 2 * (h + 2) rows, so its last row is 2h + 2.
    const int lastRow = 2 * (lineHeight + 2) - 2;
    // Background 200, so a value under 150 shows the dark band: for a line height of 13 its last
    // row is 28, and its right edge is at x 1 + width.
    EXPECT_LT(at(picture, 0, 0)[0], 150);
    EXPECT_LT(at(picture, 0, lastRow)[0], 150);
    EXPECT_EQ(at(picture, 0, lastRow + 1), scene.background);
    EXPECT_LT(at(picture, 1 + width, 1)[0], 150);
    EXPECT_EQ(at(picture, 2 + width, 1), scene.background);
    // Some text in each line, in the class colours.
    const cv::Mat firstLine = picture(cv::Rect(2, 0, width, lineHeight));
    const cv::Mat secondLine = picture(cv::Rect(2, lineHeight + 2, width, lineHeight));
    // The text is painted with QPainter, so its colour is compared as toQColor gives it rather
    // than rounded.
    const auto listColour = [](const char* name) {
        const QColor colour = toQColor(classColour(name, 1.0));
        return Rgb(colour.red(), colour.green(), colour.blue());
    };
    EXPECT_GT(countEqual(firstLine.clone(), listColour("alpha")), 0);
    EXPECT_GT(countEqual(secondLine.clone(), listColour("beta")), 0);
    // Each line shows only its own class's colour.
    EXPECT_EQ(countEqual(firstLine.clone(), listColour("beta")), 0);

    // Nothing selected: no legend.
    scene.state.selectedRect = {};
    EXPECT_EQ(at(scene.render(), 0, 0), scene.background);
}

TEST(AnnotationRendererTest, EmptySizesAndImagesRenderNothing)
{
    Scene scene;
    scene.state.annotations.insert(annotationNamed({ 0.5f, 0.5f, 0.5f, 0.5f }, { "car" }));
    // Any width or height of zero or less gives an empty picture, as does a renderer that never
    // got an image.
    for (const cv::Size size : { cv::Size(0, 0), cv::Size(0, 100), cv::Size(100, 0), cv::Size(-5, 10) })
        EXPECT_TRUE(scene.renderer.render(scene.state, size).empty());
    AnnotationRenderer empty;
    EXPECT_TRUE(empty.render(scene.state, { 100, 100 }).empty());
}

TEST(AnnotationRendererTest, WildGeometryNeverCrashes)
{
    Scene scene;
    // Float extremes, NaN and infinity in the box, a contour and a keypoint, an empty contour and
    // a box 1e-30 wide and 1e30 high, rendered in each mode with the wild box selected; only the
    // size of the result is checked.
    const float huge = 3.0e38f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Annotation wild = annotationNamed({ huge, -huge, huge, nan }, { "a", "b" });
    wild.contours.push_back({ { huge, huge }, { -huge, 0.5f }, { nan, inf } });
    wild.contours.push_back({});
    ClassEntry entry { "c", 1.0f, {} };
    entry.keypoints.insert({ "k", 1.0f, -inf, huge });
    wild.classes.insert(entry);
    scene.state.annotations.insert(wild);
    scene.state.annotations.insert(annotationNamed({ 0.5f, 0.5f, 1e-30f, 1e30f }));
    for (EditMode mode : { EditMode::Default, EditMode::Keypoint, EditMode::Segmentation }) {
        scene.state.editMode = mode;
        scene.state.selectedRect = wild.rect;
        EXPECT_EQ(scene.render().size(), scene.size);
    }
}

// The kept scaled image and the partial blends give exactly the picture of a
// fresh rescale with whole-picture blends, whatever the scene.
TEST(AnnotationRendererTest, ShortcutsLeaveEveryPixelAsAFullRedrawDraws)
{
    // A fixed seed makes every run draw the same twelve scenes; centres from -0.2 to 1.2 put many
    // boxes partly or wholly off the picture.
    std::mt19937 random(20240611);
    std::uniform_real_distribution<float> unit(-0.2f, 1.2f);
    std::uniform_real_distribution<float> size(0.0f, 0.4f);

    cv::Mat image(300, 420, CV_8UC3);
    cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(256));
    AnnotationRenderer fast;
    AnnotationRenderer full;
    // The reference renderer has every option off; the other keeps its defaults.
    full.setOptions({ false, false });
    fast.setImage(image);
    full.setImage(image);

    for (int scene = 0; scene < 12; ++scene) {
        SCOPED_TRACE(scene);
        ViewState state;
        for (int i = 0; i < 25; ++i) {
            Annotation a = annotationNamed({ unit(random), unit(random), size(random), size(random) });
            // Two of three annotations get a one-letter class, i % 3 of them contours of 3 to 8
            // points, and every seventh a 17 x 23 mask of 0s and 1s.
            if (i % 3)
                a.classes.insert(ClassEntry { std::string(1, static_cast<char>('a' + i % 7)), 0.5f, {} });
            for (int c = 0; c < i % 3; ++c) {
                Contour contour;
                for (int p = 0; p < 3 + (i + c) % 6; ++p)
                    contour.push_back({ unit(random), unit(random) });
                a.contours.push_back(contour);
            }
            if (i % 7 == 0) {
                a.mask = cv::Mat(17, 23, CV_8UC1);
                cv::randu(a.mask, 0, 2);
            }
            state.annotations.insert(a);
        }
        // Each scene selects another annotation, cycles the three edit modes, holds for editing in
        // scenes 1, 5 and 9, and drags the left edge in odd ones.
        state.selectedRect = state.annotations[static_cast<size_t>(scene) % state.annotations.size()].rect;
        state.editMode = static_cast<EditMode>(scene % 3);
        state.editing = scene % 4 == 1;
        state.heldAnnotation = state.annotations[0];
        state.drag.dragLeft = scene % 2;

        // 211 x 150 comes twice in a row so the second render can reuse what the first kept; 640 x
        // 457 scales up.
        for (const cv::Size shown :
            { cv::Size(420, 300), cv::Size(211, 150), cv::Size(211, 150), cv::Size(640, 457) }) {
            // Each renderer gets its own copy, since render may change the state.
            ViewState fastState = state;
            ViewState fullState = state;
            const cv::Mat a = fast.render(fastState, shown);
            const cv::Mat b = full.render(fullState, shown);
            ASSERT_EQ(a.size(), shown);
            // A largest difference of 0: every pixel equal.
            ASSERT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0) << shown;
        }
    }
}

// Renders that redraw only the changed region, step after step of editing,
// give exactly the picture of a full redraw, and grow the class definitions
// the same way.
TEST(AnnotationRendererTest, RedrawingChangedRegionsKeepsEveryPixelThroughAnEditingSession)
{
    // Fixed seed: the session and its picks come out the same on each run.
    std::mt19937 random(77);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_real_distribution<float> extent(0.0f, 0.3f);
    std::uniform_real_distribution<float> spread(-0.3f, 0.3f);

    cv::Mat image(240, 360, CV_8UC3);
    cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(256));
    AnnotationRenderer fast;
    AnnotationRenderer full;
    // Here the state lives on across steps and only the fast renderer sees it; the full one gets a
    // fresh copy each time, and afterwards both must hold the same class definitions.
    full.setOptions({ false, false, false });
    fast.setImage(image);
    full.setImage(image);

    ViewState state;
    state.classDefinitions.push_back(
        { "person", { { "nose", "eye", "ear" }, { { "nose", "eye" }, { "eye", "ear" } } } });
    // Every fifth annotation gets a person class at 0.9 with three keypoints within 0.3 of its
    // centre; each gets one of five names at 0.5, every fourth a second at 0.25, every third a
    // seven-point outline. These confidences lie on both sides of the later floor of 0.6:
    // makeAnnotation(7) holds only dog at 0.5.
    const auto makeAnnotation = [&](int i) {
        Annotation a = annotationNamed({ unit(random), unit(random), extent(random), extent(random) });
        if (i % 5 == 0) {
            ClassEntry person { "person", 0.9f, {} };
            for (const char* key : { "nose", "eye", "ear" })
                person.keypoints.insert({ key, 1.0f, a.rect.x_c + spread(random), a.rect.y_c + spread(random) });
            a.classes.insert(person);
        }
        static const char* names[] = { "person", "car", "dog", "Zebra", "\xc3\xa9t\xc3\xa9" };
        a.classes.insert(ClassEntry { names[i % 5], 0.5f, {} });
        if (i % 4 == 0)
            a.classes.insert(ClassEntry { names[(i + 2) % 5], 0.25f, {} });
        if (i % 3 == 0) {
            Contour contour;
            for (int p = 0; p < 7; ++p)
                contour.push_back({ a.rect.x_c + 0.05f + 0.7f * a.rect.width * std::cos(p * 0.9f),
                    a.rect.y_c + 0.7f * a.rect.height * std::sin(p * 0.9f) });
            a.contours.push_back(contour);
        }
        return a;
    };
    for (int i = 0; i < 40; ++i)
        state.annotations.insert(makeAnnotation(i));

    // pick divides by the list's size, so it is used only while the list has annotations; clear is
    // followed by refill before the next pick.
    const auto pick = [&]() -> const Annotation& {
        return state.annotations[static_cast<size_t>(random() % state.annotations.size())];
    };
    using Step = std::function<void()>;
    // The steps run in order and build on each other; the loop below runs them twice, once per
    // size, without resetting the state, so the second round starts from the refilled list.
    const std::vector<std::pair<const char*, Step>> steps {
        { "first picture", [] {} },
        { "unchanged", [] {} },
        { "select", [&] { state.selectedRect = pick().rect; } },
        { "select another", [&] { state.selectedRect = pick().rect; } },
        { "select a box of no size",
            [&] {
                // A box of zero size at the centre, then selected.
                state.annotations.insert(annotationNamed({ 0.5f, 0.5f, 0.0f, 0.0f }, { "car" }));
                state.selectedRect = { 0.5f, 0.5f, 0.0f, 0.0f };
            } },
        { "two annotations with the selected box",
            [&] {
                // Two annotations on the same box, one without class and one with, so the
                // selection matches both.
                state.annotations.insert(annotationNamed({ 0.4f, 0.6f, 0.0f, 0.0f }));
                state.annotations.insert(annotationNamed({ 0.4f, 0.6f, 0.0f, 0.0f }, { "dog" }));
                state.selectedRect = { 0.4f, 0.6f, 0.0f, 0.0f };
            } },
        { "hold one of them, the other keeps the box",
            [&] {
                state.heldAnnotation
                    = state.annotations[state.annotations.indexOf(findByBox(state.annotations, state.selectedRect))];
                eraseByBox(state.annotations, state.selectedRect);
                state.editing = true;
            } },
        { "held elsewhere than the selection",
            [&] {
                // The held one goes back to the list, and a new held annotation lies away from the
                // selected box.
                state.annotations.insert(state.heldAnnotation);
                state.heldAnnotation = annotationNamed({ 0.9f, 0.1f, 0.05f, 0.05f });
            } },
        { "let it go",
            [&] {
                state.annotations.insert(state.heldAnnotation);
                state.editing = false;
            } },
        { "unchanged again", [] {} },
        { "hold the selected one",
            [&] {
                const auto selected = findByBox(state.annotations, state.selectedRect);
                state.heldAnnotation = *selected;
                eraseByBox(state.annotations, state.selectedRect);
                state.editing = true;
                // Held with its left edge dragged, so that edge is drawn pale.
                state.drag.dragLeft = true;
            } },
        { "move it",
            [&] {
                // Moving the held box moves the selection with it.
                state.heldAnnotation.rect.x_c += 0.03f;
                state.selectedRect = state.heldAnnotation.rect;
            } },
        { "drag all edges", [&] { state.drag.dragWhole = true; } },
        { "let go",
            [&] {
                state.annotations.insert(state.heldAnnotation);
                state.editing = false;
                state.drag.dragLeft = state.drag.dragWhole = false;
            } },
        { "add a class",
            [&] {
                const auto selected = findByBox(state.annotations, state.selectedRect);
                state.annotations.modify(selected, [](Annotation& a) {
                    a.classes.insert(ClassEntry { "bus", 1.0f, {} });
                });
            } },
        { "new annotation", [&] { state.annotations.insert(makeAnnotation(5)); } },
        { "remove one", [&] { eraseByBox(state.annotations, pick().rect); } },
        { "move a keypoint",
            [&] {
                // The first annotation whose person class has keypoints: its first keypoint is
                // taken out, moved by (0.2, -0.2) and put back.
                for (auto it = state.annotations.begin(); it != state.annotations.end(); ++it) {
                    if (it->classes.contains(std::string("person"))
                        && !it->classes.find(std::string("person"))->keypoints.empty()) {
                        state.annotations.modify(it, [](Annotation& a) {
                            a.classes.modify(a.classes.find(std::string("person")), [](ClassEntry& e) {
                                Keypoint k = e.keypoints.front();
                                e.keypoints.remove(k.key);
                                k.x += 0.2f;
                                k.y -= 0.2f;
                                e.keypoints.insert(k);
                            });
                        });
                        break;
                    }
                }
            } },
        { "bigger legend", [&] { state.labelPointSize = 14; } },
        { "the selected annotation gets an instance id, which the legend shows",
            [&] {
                // The id widens the first legend line, as legendLines shows below.
                const auto it = findByBox(state.annotations, state.selectedRect);
                if (it != state.annotations.end())
                    (void)state.annotations.modify(it, [](Annotation& a) { a.id = 12345; });
            } },
        { "a detector adds a connection",
            [&] {
                // The schema changes while no annotation does, so the renders must follow the
                // definitions too.
                state.classDefinitions[0].Keypoints.Connections.push_back({ "nose", "ear" });
            } },
        { "a detector reorders keypoint names",
            [&] {
                // Swapping nose and ear swaps their dot colours, since a colour follows the place
                // of its name.
                std::swap(state.classDefinitions[0].Keypoints.Names[0], state.classDefinitions[0].Keypoints.Names[2]);
            } },
        { "confidence labels", [&] { state.confidenceLabels = true; } },
        { "select with labels", [&] { state.selectedRect = pick().rect; } },
        { "hold with labels",
            [&] {
                const auto selected = findByBox(state.annotations, state.selectedRect);
                state.heldAnnotation = *selected;
                eraseByBox(state.annotations, state.selectedRect);
                state.editing = true;
                state.drag.dragWhole = true;
            } },
        { "move with labels",
            [&] {
                state.heldAnnotation.rect.x_c -= 0.05f;
                state.heldAnnotation.rect.y_c += 0.04f;
                state.selectedRect = state.heldAnnotation.rect;
            } },
        { "let go with labels",
            [&] {
                state.annotations.insert(state.heldAnnotation);
                state.editing = false;
                state.drag.dragWhole = false;
            } },
        { "a floor hides the doubtful", [&] { state.confidenceFloor = 0.6f; } },
        { "a doubtful one added under the floor", [&] { state.annotations.insert(makeAnnotation(7)); } },
        { "a hidden one removed", [&] { eraseByBox(state.annotations, pick().rect); } },
        { "labels off", [&] { state.confidenceLabels = false; } },
        { "floor off", [&] { state.confidenceFloor = 0.0f; } },
        { "deselect", [&] { state.selectedRect = {}; } },
        { "clear", [&] { state.annotations.clear(); } },
        { "refill",
            [&] {
                // Ten new annotations after the clear, so pick has something to choose again.
                for (int i = 0; i < 10; ++i)
                    state.annotations.insert(makeAnnotation(i));
                state.selectedRect = pick().rect;
            } },
        { "segmentation", [&] { state.editMode = EditMode::Segmentation; } },
        { "back to default", [&] { state.editMode = EditMode::Default; } },
        { "select after mode change", [&] { state.selectedRect = pick().rect; } },
    };

    // 251 x 167 scales the 360 x 240 image down by slightly different factors in x and y.
    for (const cv::Size shown : { cv::Size(360, 240), cv::Size(251, 167) }) {
        for (const auto& [what, step] : steps) {
            SCOPED_TRACE(what);
            step();
            ViewState fullState = state;
            const cv::Mat a = fast.render(state, shown);
            const cv::Mat b = full.render(fullState, shown);
            ASSERT_EQ(a.size(), shown);
            ASSERT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0) << shown;
            ASSERT_EQ(state.classDefinitions, fullState.classDefinitions);
        }
    }
}

// A BGR image drawn as it is (channels swapped after scaling) gives exactly the
// pictures of its RGB copy, whole, scaled down and up, and zoomed in on a part.
TEST(AnnotationRendererTest, ABgrImageIsDrawnAsItsRgbCopy)
{
    cv::Mat bgr(300, 420, CV_8UC3);
    cv::randu(bgr, cv::Scalar::all(0), cv::Scalar::all(256));
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    AnnotationRenderer fromBgr;
    AnnotationRenderer fromRgb;
    // The second argument marks the image as BGR.
    fromBgr.setImage(bgr, true);
    fromRgb.setImage(rgb);
    ViewState state;
    state.annotations.insert(annotationNamed({ 0.4f, 0.5f, 0.3f, 0.2f }));
    const PictureMapping zoomed { 1260, 900, { 300, 200 } };
    // Three whole-picture mappings, at the image's size, smaller and larger, and one zoomed
    // mapping shown at 500 x 350.
    for (const auto& [mapping, shown] : { std::pair { PictureMapping::whole({ 420, 300 }), cv::Size(420, 300) },
             std::pair { PictureMapping::whole({ 211, 150 }), cv::Size(211, 150) },
             std::pair { PictureMapping::whole({ 640, 457 }), cv::Size(640, 457) },
             std::pair { zoomed, cv::Size(500, 350) } }) {
        SCOPED_TRACE(testing::Message() << shown.width << " x " << shown.height);
        ViewState a = state;
        ViewState b = state;
        const cv::Mat fromBgrPicture = fromBgr.render(a, mapping, shown);
        const cv::Mat fromRgbPicture = fromRgb.render(b, mapping, shown);
        ASSERT_EQ(fromBgrPicture.size(), shown);
        EXPECT_EQ(cv::norm(fromBgrPicture, fromRgbPicture, cv::NORM_INF), 0.0);
    }
}

// The confidence floor leaves model-made annotations below it out of the
// picture and keeps those a person made; the labels write the confidences
// above the boxes.
TEST(AnnotationRendererTest, TheFloorHidesDoubtfulBoxesAndLabelsShowConfidences)
{
    Scene scene;
    // A car at 0.3, below the floor of 0.5, leaves the whole picture background.
    scene.state.annotations.insert(annotationWith({ 0.3f, 0.5f, 0.2f, 0.2f }, { { "car", 0.3f, {} } }));
    scene.state.confidenceFloor = 0.5f;
    EXPECT_EQ(countEqual(scene.render(), scene.background), scene.size.area());

    // A person's box of the same class at 0 stays.
    scene.state.annotations.insert(annotationWith({ 0.7f, 0.5f, 0.2f, 0.2f }, { { "car", 0.0f, {} } }));
    const cv::Mat floored = scene.render();
    // The hidden box spans 40..80 in x, the kept one 120..160, both 80..120 in y.
    EXPECT_EQ(at(floored, 40, 100), scene.background); // left edge of the hidden box
    EXPECT_NE(at(floored, 120, 100), scene.background); // left edge of the kept one

    // Labels: pixels above the kept box's top-left corner change, and only
    // while they are on.
    const cv::Rect above(121, 72, 16, 6);
    const cv::Mat unlabelled = floored(above).clone();
    scene.state.confidenceLabels = true;
    const cv::Mat labelled = scene.render();
    EXPECT_GT(cv::norm(labelled(above), unlabelled, cv::NORM_INF), 0.0);
    // The same area must also lie inside the bounds confidenceLabelBounds reports for the kept
    // annotation.
    const cv::Rect bounds = confidenceLabelBounds(scene.state.annotations[1], scene.state.labelPointSize, scene.size);
    EXPECT_TRUE((bounds & above) == above) << bounds;
    // The hidden box gets no label either.
    const cv::Rect hiddenLabel(40, 66, 30, 14);
    EXPECT_EQ(countEqual(labelled(hiddenLabel).clone(), scene.background), hiddenLabel.area());
    scene.state.confidenceLabels = false;
    // Turning labels off brings back the floored picture exactly, with nothing of the labels left
    // behind.
    EXPECT_EQ(cv::norm(scene.render(), floored, cv::NORM_INF), 0.0);
}

TEST(AnnotationRendererTest, TheLegendShowsTheInstanceIdBesideTheFirstClass)
{
    // No annotation, no lines. The id follows the first class only; 0 shows, while -1, set below,
    // shows none. Without classes the id is the only line.
    EXPECT_TRUE(legendLines(nullptr).empty());
    Annotation annotation = annotationNamed({ 0.5f, 0.5f, 0.2f, 0.2f }, { "car", "truck" });
    EXPECT_EQ(legendLines(&annotation), (std::vector<std::string> { "car", "truck" }));
    annotation.id = 7;
    EXPECT_EQ(legendLines(&annotation), (std::vector<std::string> { "car #7", "truck" }));
    annotation.id = 0;
    EXPECT_EQ(legendLines(&annotation), (std::vector<std::string> { "car #0", "truck" }));
    Annotation bare;
    bare.id = 3;
    EXPECT_EQ(legendLines(&bare), (std::vector<std::string> { "#3" }));

    // Drawn: the id widens the band of the legend.
    Scene scene;
    annotation.id = -1;
    scene.state.annotations.insert(annotation);
    scene.state.selectedRect = annotation.rect;
    // Cloned so the comparison does not depend on whether the renderer reuses the buffer it
    // returns.
    const cv::Mat without = scene.render().clone();
    scene.state.annotations.clear();
    annotation.id = 77777;
    scene.state.annotations.insert(annotation);
    const cv::Mat with = scene.render().clone();
    // Any difference at all will do: the id's text changes the band.
    EXPECT_GT(cv::norm(without, with, cv::NORM_L1), 0.0);
}
