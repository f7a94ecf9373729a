// The renderer's kept pictures against full redraws: after pans, edits and
// Segmentation-mode changes the picture is the one a renderer without
// shortcuts draws. Also the pieces it rests on: scaled parts that do not
// depend on where the picture starts, the object masks kept between
// pictures, and regions that cover each pixel once.
#include "annotation/Outlines.h"
#include "view/AnnotationRenderer.h"
#include "view/ObjectMasks.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

cv::Mat photograph(cv::Size size, unsigned seed)
{
    cv::Mat image(size, CV_8UC3);
    cv::setRNGSeed(static_cast<int>(seed));
    cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(256));
    cv::GaussianBlur(image, image, { 0, 0 }, 2.0);
    return image;
}

// Boxes with one or two classes; with antiAliased also keypoints with a
// skeleton and a contour (drawn anti-aliased).
Annotation randomAnnotation(std::mt19937& random, int i, bool antiAliased)
{
    std::uniform_real_distribution<float> unit(-0.1f, 1.1f);
    std::uniform_real_distribution<float> extent(0.02f, 0.3f);
    Annotation a;
    a.rect = { unit(random), unit(random), extent(random), extent(random) };
    if (i % 4) {
        ClassEntry entry { std::string(1, static_cast<char>('a' + i % 5)), 0.5f, {} };
        for (int k = 0; antiAliased && k < 3; ++k)
            entry.keypoints.insert({ "k" + std::to_string(k), 1.0f, a.rect.x_c + a.rect.width * (unit(random) - 0.5f),
                a.rect.y_c + a.rect.height * (unit(random) - 0.5f) });
        a.classes.insert(entry);
        if (i % 3 == 0)
            a.classes.insert(ClassEntry { "z", 0.25f, {} });
    }
    if (antiAliased && i % 3 != 1) {
        Contour contour;
        const int points = 5 + i % 7;
        for (int p = 0; p < points; ++p) {
            const float angle = static_cast<float>(p) * 6.2831853f / static_cast<float>(points);
            contour.push_back({ a.rect.x_c + 0.5f * a.rect.width * std::cos(angle),
                a.rect.y_c + 0.5f * a.rect.height * std::sin(angle) });
        }
        a.contours.push_back(contour);
    }
    return a;
}

ViewState randomScene(std::mt19937& random, int count, bool antiAliased)
{
    ViewState state;
    state.classDefinitions.push_back({ "a", { { "k0", "k1", "k2" }, { { "k0", "k1" }, { "k1", "k2" } } } });
    for (int i = 0; i < count; ++i)
        state.annotations.insert(randomAnnotation(random, i, antiAliased));
    state.selectedRect = state.annotations[3].rect;
    return state;
}

// A mask at the image's resolution: a filled ellipse, a new buffer each time.
cv::Mat ellipseMask(cv::Size image, cv::Point centre, cv::Size axes)
{
    cv::Mat mask = cv::Mat::zeros(image, CV_8UC1);
    cv::ellipse(mask, centre, axes, 0, 0, 360, cv::Scalar(255), cv::FILLED);
    return mask;
}

// How a picture differs from the full redraw of the same state.
struct Difference {
    double largest = 0;
    int pixels = 0;
};

Difference difference(const cv::Mat& a, const cv::Mat& b)
{
    cv::Mat d;
    cv::absdiff(a, b, d);
    Difference result;
    cv::minMaxLoc(d.reshape(1), nullptr, &result.largest);
    cv::Mat any;
    cv::transform(d, any, cv::Matx13f(1, 1, 1));
    result.pixels = cv::countNonZero(any);
    return result;
}

// A moved picture keeps an anti-aliased line as the earlier picture's edge
// cut it, where a full redraw cuts it at the new edge: OpenCV may then place
// the line's anti-aliasing a step (1/32 of the line's contrast: at most 255 /
// 32 rounded, plus one for rounding) apart, along lines that cross the
// picture's edge. In Segmentation mode the filled mask's edge under such an
// outline may move by a pixel as well, mostly hidden by the outline over it.
// Either way the differences lie on far fewer than 1 in 100 pixels.
bool withinCutTolerance(const Difference& d, cv::Size size, EditMode mode)
{
    const double largest = mode == EditMode::Segmentation ? 32.0 : 9.0;
    return d.largest <= largest && d.pixels * 100 <= size.area();
}

struct Renderers {
    explicit Renderers(const cv::Mat& image)
    {
        full.setOptions({ false, false, false });
        fast.setImage(image);
        full.setImage(image);
    }
    // Both pictures of the same state; the fast renderer's state is the one
    // given, so that definitions it adds carry on.
    std::pair<cv::Mat, cv::Mat> render(ViewState& state, const PictureMapping& mapping, cv::Size size)
    {
        ViewState copy = state;
        cv::Mat a = fast.render(state, mapping, size);
        cv::Mat b = full.render(copy, mapping, size);
        EXPECT_EQ(state.classDefinitions, copy.classDefinitions);
        return { a, b };
    }
    AnnotationRenderer fast;
    AnnotationRenderer full;
};

} // namespace

TEST(ScaledPart, IsTheSameWhereverThePictureStarts)
{
    const cv::Mat image = photograph({ 160, 120 }, 3);
    struct Case {
        const char* what;
        PictureMapping mapping;
        cv::Size size;
    };
    const std::vector<Case> cases {
        { "4x", { 640, 480, { 100, 50 } }, { 300, 200 } },
        { "odd scale", { 1013, 761, { 333, 97 } }, { 401, 257 } },
        { "shrunk", { 97, 71, { 10, 5 } }, { 60, 50 } },
        { "at the far corner", { 5120, 3840, { 4920, 3700 } }, { 200, 140 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const cv::Mat whole = scaledPart(image, c.mapping, c.size);
        for (cv::Rect part : { cv::Rect(0, 0, 7, c.size.height), cv::Rect(13, 29, 101, 3),
                 cv::Rect(c.size.width - 5, c.size.height - 9, 5, 9) }) {
            part &= cv::Rect({}, c.size);
            const PictureMapping shifted { c.mapping.cols, c.mapping.rows, c.mapping.origin + part.tl() };
            EXPECT_EQ(cv::norm(scaledPart(image, shifted, part.size()), whole(part), cv::NORM_INF), 0.0) << part;
        }
    }
}

TEST(PixelRegionParts, CoverTheUnionOnceAndTheOutsideOfARectangle)
{
    PixelRegion region;
    const std::vector<cv::Rect> rects { { 10, 10, 50, 40 }, { 30, 20, 60, 60 }, { 0, 0, 15, 15 }, { 35, 25, 5, 5 } };
    cv::Mat expected = cv::Mat::zeros(100, 100, CV_8UC1);
    for (const cv::Rect& rect : rects) {
        addUncovered(region, rect);
        expected(rect).setTo(1);
    }
    cv::Mat covered = cv::Mat::zeros(100, 100, CV_8UC1);
    for (const cv::Rect& rect : region)
        covered(rect) += 1;
    EXPECT_EQ(cv::norm(covered, expected, cv::NORM_INF), 0.0);

    struct Case {
        cv::Rect inner;
        int expectedArea;
    };
    for (const Case& c : { Case { { 10, 20, 30, 40 }, 100 * 80 - 30 * 40 }, Case { { 0, 0, 100, 80 }, 0 },
             Case { { 90, 70, 50, 50 }, 100 * 80 - 10 * 10 }, Case { {}, 100 * 80 } }) {
        const PixelRegion parts = outside(c.inner, { 100, 80 });
        cv::Mat count = cv::Mat::zeros(80, 100, CV_8UC1);
        for (const cv::Rect& rect : parts)
            count(rect) += 1;
        const cv::Rect inside = c.inner & cv::Rect(0, 0, 100, 80);
        if (!inside.empty())
            count(inside) += 1;
        EXPECT_EQ(regionArea(parts), c.expectedArea) << c.inner;
        EXPECT_EQ(cv::countNonZero(count != 1), 0) << c.inner;
    }
}

// Default mode zoomed in, with boxes, stripes and markers only: after every
// pan, in any direction and by any distance, and after edits between pans,
// the picture is the full redraw's, pixel for pixel.
TEST(RenderCache, PannedPicturesOfBoxesAreExactlyTheFullRedraw)
{
    std::mt19937 random(11);
    const cv::Mat image = photograph({ 420, 300 }, 11);
    Renderers renderers(image);
    ViewState state = randomScene(random, 40, false);
    PictureMapping mapping { 1680, 1200, { 500, 400 } };
    const cv::Size size(400, 300);
    std::uniform_int_distribution<int> step(-60, 60);
    for (int pan = 0; pan < 40; ++pan) {
        SCOPED_TRACE(pan);
        mapping.origin += cv::Point(step(random), pan % 5 == 0 ? 0 : step(random));
        if (pan % 7 == 3)
            state.selectedRect = state.annotations[static_cast<size_t>(pan) % state.annotations.size()].rect;
        if (pan % 9 == 4)
            state.annotations.insert(randomAnnotation(random, pan, false));
        const auto [fast, full] = renderers.render(state, mapping, size);
        ASSERT_EQ(cv::norm(fast, full, cv::NORM_INF), 0.0);
    }
    // Panned far, the picture shrinks at the displayed image's edge.
    mapping.origin = { 1680 - 250, 1200 - 120 };
    const auto [fast, full] = renderers.render(state, mapping, { 250, 120 });
    EXPECT_EQ(cv::norm(fast, full, cv::NORM_INF), 0.0);
}

// With keypoints, skeletons and contours in Default and Segmentation mode,
// and a legend carried along by the moved picture: within the tolerance of
// cut anti-aliased lines after every pan; exact again after a redraw of the
// whole picture.
TEST(RenderCache, PannedPicturesKeepAntiAliasedLinesWithinOneStep)
{
    for (const EditMode mode : { EditMode::Default, EditMode::Segmentation }) {
        SCOPED_TRACE(static_cast<int>(mode));
        std::mt19937 random(5);
        const cv::Mat image = photograph({ 420, 300 }, 5);
        Renderers renderers(image);
        ViewState state = randomScene(random, 40, true);
        state.editMode = mode;
        PictureMapping mapping { 1680, 1200, { 500, 400 } };
        const cv::Size size(400, 300);
        std::uniform_int_distribution<int> step(-40, 40);
        for (int pan = 0; pan < 40; ++pan) {
            SCOPED_TRACE(pan);
            mapping.origin += cv::Point(step(random), step(random));
            if (pan % 6 == 2)
                state.selectedRect = state.annotations[static_cast<size_t>(pan) % state.annotations.size()].rect;
            const auto [fast, full] = renderers.render(state, mapping, size);
            const Difference d = difference(fast, full);
            ASSERT_TRUE(withinCutTolerance(d, size, mode)) << d.largest << " on " << d.pixels << " pixels";
        }
        // Another zoom is a new picture.
        mapping = { 2100, 1500, { 700, 600 } };
        const auto [fast, full] = renderers.render(state, mapping, size);
        EXPECT_EQ(cv::norm(fast, full, cv::NORM_INF), 0.0);
    }
}

// Segmentation mode as the editor has it: guides and the carrier of the
// decoder's outline, whose mask is the image's size. After each change that
// matters the kept picture equals an uncached render.
TEST(RenderCache, SegmentationModeKeptPictureFollowsEveryChange)
{
    const cv::Mat image = photograph({ 600, 400 }, 9);
    Renderers renderers(image);
    std::mt19937 random(9);
    ViewState state;
    state.editMode = EditMode::Segmentation;
    const auto guide = [](BoundingBox box, std::vector<const char*> names) {
        Annotation a;
        a.rect = box;
        for (const char* name : names)
            a.classes.insert(ClassEntry { name, 0.0f, {} });
        return a;
    };
    const auto outline = [](float x, float y, float rx, float ry) {
        Contour contour;
        for (int p = 0; p < 40; ++p) {
            const float angle = static_cast<float>(p) * 6.2831853f / 40.0f;
            contour.push_back({ x + rx * std::cos(angle), y + ry * std::sin(angle) });
        }
        return contour;
    };
    const BoundingBox carrierBox { 0.5f, 0.5f, 2.0f, 2.0f };
    state.annotations.insert(guide({ 0.5f, 0.5f, 0.4f, 0.5f }, { "Object" }));
    state.annotations.insert(guide({ 0.45f, 0.5f, 0.0f, 0.0f }, { "Object" }));
    Annotation carrier = guide(carrierBox, { "Object", "Background" });
    carrier.contours = { outline(0.5f, 0.5f, 0.15f, 0.2f) };
    carrier.mask = ellipseMask(image.size(), { 300, 200 }, { 90, 80 });
    state.annotations.insert(carrier);
    // Other annotations with outlines of their own, as auto-annotation with
    // masks leaves them.
    for (int i = 0; i < 12; ++i)
        state.annotations.insert(randomAnnotation(random, i, true));
    state.selectedRect = state.annotations[0].rect;

    const auto modifyCarrier = [&](const std::function<void(Annotation&)>& change) {
        state.annotations.modify(findByBox(state.annotations, carrierBox), change);
    };
    PictureMapping mapping = PictureMapping::whole({ 600, 400 });
    cv::Size size(600, 400);
    bool panned = false;
    using Step = std::function<void()>;
    const std::vector<std::pair<const char*, Step>> steps {
        { "first picture", [] {} },
        { "unchanged", [] {} },
        { "mouse moves to another guide",
            [&] {
                state.selectedRect = { 0.45f, 0.5f, 0.0f, 0.0f };
            } },
        { "mouse moves to an annotation", [&] { state.selectedRect = state.annotations[5].rect; } },
        { "guide added",
            [&] {
                state.annotations.insert(guide({ 0.6f, 0.55f, 0.0f, 0.0f }, { "Background" }));
            } },
        { "new outline and mask",
            [&] {
                modifyCarrier([&](Annotation& a) {
                    a.contours = { outline(0.55f, 0.5f, 0.2f, 0.2f) };
                    a.mask = ellipseMask(image.size(), { 330, 200 }, { 120, 80 });
                });
            } },
        { "mask alone replaced",
            [&] {
                modifyCarrier([&](Annotation& a) { a.mask = ellipseMask(image.size(), { 250, 150 }, { 60, 60 }); });
            } },
        { "mask dropped", [&] { modifyCarrier([&](Annotation& a) { a.mask = cv::Mat(); }); } },
        { "annotation changed",
            [&] {
                state.annotations.modify(state.annotations.begin() + 6, [](Annotation& a) {
                    a.classes.insert(ClassEntry { "bus", 1.0f, {} });
                    a.contours = { { { 0.1f, 0.1f }, { 0.3f, 0.15f }, { 0.2f, 0.4f } } };
                });
            } },
        { "annotation removed", [&] { state.annotations.erase(state.annotations.begin() + 8); } },
        { "guide held and moved",
            [&] {
                state.heldAnnotation = *findByBox(state.annotations, { 0.45f, 0.5f, 0.0f, 0.0f });
                eraseByBox(state.annotations, state.heldAnnotation.rect);
                state.editing = true;
                state.drag.dragWhole = true;
                state.heldAnnotation.rect.x_c += 0.05f;
                state.selectedRect = state.heldAnnotation.rect;
            } },
        { "guide let go",
            [&] {
                state.annotations.insert(state.heldAnnotation);
                state.editing = false;
                state.drag.dragWhole = false;
            } },
        { "new mask again",
            [&] {
                modifyCarrier([&](Annotation& a) { a.mask = ellipseMask(image.size(), { 300, 220 }, { 100, 90 }); });
            } },
        { "zoomed in",
            [&] {
                mapping = { 2400, 1600, { 900, 600 } };
                size = { 600, 400 };
            } },
        { "mouse moves zoomed in", [&] { state.selectedRect = state.annotations[2].rect; } },
        { "panned",
            [&] {
                mapping.origin += cv::Point(37, -21);
                panned = true;
            } },
        { "new outline after the pan",
            [&] {
                modifyCarrier([&](Annotation& a) {
                    a.contours = { outline(0.5f, 0.45f, 0.18f, 0.2f) };
                    a.mask = ellipseMask(image.size(), { 300, 180 }, { 110, 80 });
                });
            } },
        { "panned near the edge",
            [&] {
                mapping.origin = { 2400 - 450, 1600 - 300 };
                size = { 450, 300 };
            } },
        { "back to fit",
            [&] {
                mapping = PictureMapping::whole({ 600, 400 });
                size = { 600, 400 };
                panned = false;
            } },
        { "image changed",
            [&] {
                const cv::Mat other = photograph({ 600, 400 }, 10);
                renderers.fast.setImage(other);
                renderers.full.setImage(other);
            } },
        { "mouse moves on the new image", [&] { state.selectedRect = state.annotations[1].rect; } },
    };
    for (const auto& [what, step] : steps) {
        SCOPED_TRACE(what);
        step();
        const auto [fast, full] = renderers.render(state, mapping, size);
        ASSERT_EQ(fast.size(), size);
        if (panned) {
            const Difference d = difference(fast, full);
            ASSERT_TRUE(withinCutTolerance(d, size, state.editMode)) << d.largest << " on " << d.pixels << " pixels";
        } else {
            ASSERT_EQ(cv::norm(fast, full, cv::NORM_INF), 0.0);
        }
    }
}

// A picture given out is never written again: the caller may keep it while
// the renderer draws the next ones into other buffers.
TEST(RenderCache, APictureGivenOutStaysAsItWas)
{
    std::mt19937 random(4);
    const cv::Mat image = photograph({ 420, 300 }, 4);
    AnnotationRenderer renderer;
    renderer.setImage(image);
    ViewState state = randomScene(random, 20, true);
    for (const EditMode mode : { EditMode::Default, EditMode::Segmentation }) {
        state.editMode = mode;
        std::vector<std::pair<cv::Mat, cv::Mat>> kept;
        for (int i = 0; i < 6; ++i) {
            state.selectedRect = state.annotations[static_cast<size_t>(i) * 3].rect;
            const cv::Mat picture = renderer.render(state, { 1260, 900, { 200 + 10 * i, 100 } }, { 400, 300 });
            kept.emplace_back(picture, picture.clone());
        }
        for (const auto& [picture, copy] : kept)
            EXPECT_EQ(cv::norm(picture, copy, cv::NORM_INF), 0.0);
    }
}

// The object masks kept between pictures: the bounds hold every set pixel of
// the mask on the picture, and a part of the mask is exactly that part of the
// mask made for the whole picture, at fit and zoomed in.
TEST(ObjectMasksTest, BoundsHoldTheMaskAndPartsMatchTheWholeMask)
{
    const cv::Mat mask = ellipseMask({ 600, 400 }, { 200, 150 }, { 70, 40 });
    cv::Mat soft;
    cv::GaussianBlur(mask, soft, { 0, 0 }, 3.0);
    struct Case {
        const char* what;
        cv::Mat mask;
        PictureMapping mapping;
        cv::Size size;
    };
    const std::vector<Case> cases {
        { "fit", mask, PictureMapping::whole({ 300, 200 }), { 300, 200 } },
        { "fit, soft edge", soft, PictureMapping::whole({ 301, 199 }), { 301, 199 } },
        { "zoomed", mask, { 2400, 1600, { 500, 400 } }, { 500, 300 } },
        { "zoomed, soft edge", soft, { 1999, 1333, { 400, 300 } }, { 300, 200 } },
        { "zoomed elsewhere", mask, { 2400, 1600, { 1600, 1000 } }, { 500, 300 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ObjectMasks masks;
        cv::Mat whole;
        if (c.mapping.isWhole(c.size))
            cv::resize(c.mask, whole, c.size, 0, 0, cv::INTER_LINEAR);
        else
            whole = scaledPart(c.mask, c.mapping, c.size);
        whole = whole > objectMaskThreshold(c.mask);
        const cv::Rect bounds = masks.bounds(c.mask, c.mapping, c.size);
        cv::Mat outsideBounds = whole.clone();
        if (!bounds.empty())
            outsideBounds(bounds).setTo(0);
        EXPECT_EQ(cv::countNonZero(outsideBounds), 0);
        for (const cv::Rect part : { cv::Rect({}, c.size), cv::Rect(17, 23, 120, 90), cv::Rect(0, 100, 40, 60) }) {
            EXPECT_EQ(cv::norm(masks.within(c.mask, c.mapping, c.size, part), whole(part), cv::NORM_INF), 0.0) << part;
        }
    }
}

// A decoder's float logits are kept as one byte a pixel; scaled for a picture,
// the kept mask's edge lies within half an image pixel of the logits' zero
// crossing, at fit and zoomed far in (where a mask counted set wherever any
// set pixel touches a sample would grow by a whole image pixel).
TEST(ObjectMasksTest, AKeptMaskIsOneByteAPixelAndKeepsTheEdgeOfTheLogits)
{
    // Logits rising along x with their zero crossing at x = 10.9: pixel 11 is
    // the first set one, and the crossing lies 0.4 pixels before its centre.
    cv::Mat logits(20, 40, CV_32FC1);
    for (int x = 0; x < logits.cols; ++x)
        logits.col(x).setTo(static_cast<float>(x) - 10.9f);
    const cv::Mat kept = compactObjectMask(logits);
    ASSERT_EQ(kept.type(), CV_8UC1);
    EXPECT_EQ(kept.at<uchar>(5, 10), 0);
    EXPECT_EQ(kept.at<uchar>(5, 11), 255);
    EXPECT_EQ(compactObjectMask(kept).data, kept.data) << "a kept mask stays as it is";

    for (const int zoom : { 1, 8, 32 }) {
        SCOPED_TRACE(zoom);
        const PictureMapping mapping { 40 * zoom, 20 * zoom, {} };
        const cv::Size size(40 * zoom, 20);
        ObjectMasks masks;
        const auto firstSet = [&](const cv::Mat& mask) {
            const cv::Mat row = masks.within(mask, mapping, size, cv::Rect({}, size)).row(10);
            for (int x = 0; x < row.cols; ++x) {
                if (row.at<uchar>(0, x) != 0)
                    return x;
            }
            return -1;
        };
        const int fromLogits = firstSet(logits);
        const int fromKept = firstSet(kept);
        ASSERT_GE(fromLogits, 0);
        EXPECT_LE(std::abs(fromKept - fromLogits), zoom / 2 + 1) << fromLogits << " " << fromKept;
    }
}
