// Zoom and pan of the view as plain geometry, and the zoomed picture: only
// the part in the view is drawn, exactly as that part of a picture of the
// whole displayed image.
#include "view/ViewZoom.h"
#include "view/AnnotationDrawing.h"
#include "view/AnnotationRenderer.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <random>

namespace {

// The widget point where a relative image point is shown.
QPointF shownAt(const ViewZoom& zoom, QPointF relative)
{
    return QPointF(zoom.imageOffset()) + QPointF(relative.x() * zoom.cols(), relative.y() * zoom.rows());
}

QPointF relativeAt(const ViewZoom& zoom, QPointF widget)
{
    return { (widget.x() - zoom.imageOffset().x()) / zoom.cols(), (widget.y() - zoom.imageOffset().y()) / zoom.rows() };
}

} // namespace

TEST(ViewZoom, FitIsTheFittedCentredView)
{
    ViewZoom zoom;
    zoom.setImage({ 6000, 4000 }, QSize(1280, 800));
    EXPECT_TRUE(zoom.fitted());
    EXPECT_EQ(zoom.cols(), 1200);
    EXPECT_EQ(zoom.rows(), 800);
    EXPECT_EQ(zoom.imageOffset(), QPoint(40, 0));
    EXPECT_EQ(zoom.visiblePart(), QRect(0, 0, 1200, 800));
    // 32 screen pixels per image pixel at most: 6000 * 32 / 1200.
    EXPECT_DOUBLE_EQ(zoom.maxZoom(), 160.0);
    // Nothing to pan at fit.
    EXPECT_FALSE(zoom.panBy({ 10, 10 }));
    // An image smaller than a thirty-second of the view does not zoom at all.
    ViewZoom tiny;
    tiny.setImage({ 10, 10 }, QSize(800, 800));
    EXPECT_DOUBLE_EQ(tiny.maxZoom(), 1.0);
    EXPECT_FALSE(tiny.zoomAt({ 400, 400 }, 2.0));
}

TEST(ViewZoom, ZoomingInKeepsTheImagePointUnderTheCursor)
{
    struct Case {
        QPointF cursor;
        std::vector<double> factors;
    };
    const Case cases[] = {
        { { 640, 400 }, { 1.25, 1.25, 1.25, 4.0 } }, { { 41, 1 }, { 2.0, 2.0 } }, // the image's top-left corner
        { { 1239, 799 }, { 1.25, 8.0, 3.0 } }, // its bottom-right corner
        { { 300.5, 650.25 }, { 1.1, 1.1, 1.1, 1.1, 1.1, 1.1, 1.1 } },
        { { 1000, 100 }, { 16.0, 10.0 } }, // up to the largest zoom and beyond
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cursor.x());
        ViewZoom zoom;
        zoom.setImage({ 6000, 4000 }, QSize(1280, 800));
        const QPointF point = relativeAt(zoom, c.cursor);
        for (double factor : c.factors) {
            zoom.zoomAt(c.cursor, factor);
            const QPointF now = shownAt(zoom, point);
            // Within the rounding of the offset and of the displayed size.
            EXPECT_NEAR(now.x(), c.cursor.x(), 1.0) << zoom.zoom();
            EXPECT_NEAR(now.y(), c.cursor.y(), 1.0) << zoom.zoom();
        }
        EXPECT_LE(zoom.zoom(), zoom.maxZoom());
        EXPECT_GT(zoom.zoom(), 1.0);
    }
}

TEST(ViewZoom, ZoomOutStopsAtFitAndPanningKeepsTheImageInSight)
{
    ViewZoom zoom;
    zoom.setImage({ 400, 300 }, QSize(800, 800));
    ASSERT_EQ(zoom.imageOffset(), QPoint(0, 100));
    zoom.zoomAt({ 400, 400 }, 4.0);
    EXPECT_EQ(zoom.cols(), 3200);
    EXPECT_EQ(zoom.rows(), 2400);
    // Panning far to the right stops with the image's left edge at the
    // view's centre; far down likewise.
    zoom.panBy({ 100000, 100000 });
    EXPECT_EQ(zoom.imageOffset(), QPoint(400, 400));
    zoom.panBy({ -100000, -100000 });
    EXPECT_EQ(zoom.imageOffset(), QPoint(400 - 3200, 400 - 2400));
    // The visible part and its mapping.
    EXPECT_EQ(zoom.visiblePart(), QRect(2800, 2000, 400, 400));
    const PictureMapping m = zoom.mapping();
    EXPECT_EQ(m.cols, 3200);
    EXPECT_EQ(m.origin, cv::Point(2800, 2000));
    // Out again: never below fit, which is centred again.
    zoom.zoomAt({ 10, 10 }, 0.01);
    EXPECT_TRUE(zoom.fitted());
    EXPECT_EQ(zoom.imageOffset(), QPoint(0, 100));
    EXPECT_EQ(zoom.cols(), 800);
}

TEST(ViewZoom, OneToOneShowsEveryImagePixelOnOneScreenPixel)
{
    struct Case {
        const char* what;
        cv::Size image;
        QSize view;
        bool changes;
        int cols;
        int rows;
    };
    const Case cases[] = {
        { "large photo", { 6000, 4000 }, QSize(1280, 800), true, 6000, 4000 },
        // The fitted height fills the view; the fitted width is cut to whole
        // pixels (1057.2 to 1057, 266.6 to 266), so the width is off by that
        // cut times the zoom.
        { "odd sizes", { 1999, 1333 }, QSize(1366, 705), true, 1998, 1333 },
        { "tall image", { 1000, 3001 }, QSize(1280, 800), true, 997, 3001 },
        // The fitted width fills the view: 1280 x 426 (426.7 cut).
        { "wide image", { 3000, 1000 }, QSize(1280, 800), true, 3000, 998 },
        // Fit already shows a small image larger than 1:1; zooming never
        // goes below fit.
        { "smaller than the view", { 640, 480 }, QSize(1280, 800), false, 1066, 800 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ViewZoom zoom;
        zoom.setImage(c.image, c.view);
        const double fitScale = zoom.scale();
        EXPECT_GT(fitScale, 0.0);
        // A point on the image, away from its edges.
        const QPointF at = QPointF(zoom.imageOffset()) + QPointF(zoom.cols() / 3.0, zoom.rows() / 2.0);
        const QPointF before = relativeAt(zoom, at);
        EXPECT_EQ(zoom.zoomToScale(at, 1.0), c.changes);
        EXPECT_EQ(zoom.cols(), c.cols);
        EXPECT_EQ(zoom.rows(), c.rows);
        if (c.changes) {
            EXPECT_DOUBLE_EQ(zoom.scale(), 1.0);
            // Where the zoomed image is larger than the view, the image
            // point under the mouse stays there (within a pixel).
            const QPointF after = relativeAt(zoom, at);
            if (zoom.cols() > c.view.width()) {
                EXPECT_NEAR(after.x() * zoom.cols(), before.x() * zoom.cols(), 1.0);
            }
            if (zoom.rows() > c.view.height()) {
                EXPECT_NEAR(after.y() * zoom.rows(), before.y() * zoom.rows(), 1.0);
            }
            // Again: nothing changes.
            EXPECT_FALSE(zoom.zoomToScale(at, 1.0));
        } else {
            EXPECT_TRUE(zoom.fitted());
            EXPECT_DOUBLE_EQ(zoom.scale(), fitScale);
        }
    }
    ViewZoom empty;
    EXPECT_EQ(empty.scale(), 0.0);
    EXPECT_FALSE(empty.zoomToScale({ 10, 10 }, 1.0));
}

TEST(ViewZoom, AResizedViewKeepsTheZoomAndTheCentre)
{
    ViewZoom zoom;
    zoom.setImage({ 400, 300 }, QSize(800, 600));
    zoom.zoomAt({ 200, 150 }, 4.0);
    const QPointF centre = relativeAt(zoom, { 400, 300 });
    zoom.setView(QSize(1000, 700));
    EXPECT_DOUBLE_EQ(zoom.zoom(), 4.0);
    const QPointF after = relativeAt(zoom, { 500, 350 });
    EXPECT_NEAR(after.x(), centre.x(), 1.0 / zoom.cols());
    EXPECT_NEAR(after.y(), centre.y(), 1.0 / zoom.rows());
    // A new image is fitted.
    zoom.setImage({ 100, 100 }, QSize(1000, 700));
    EXPECT_TRUE(zoom.fitted());
}

namespace {

struct ZoomedScene {
    ViewState state;
    const cv::Mat image { 300, 420, CV_8UC3, cv::Scalar(90, 120, 60) };
    const cv::Size whole { 1260, 900 };
    const cv::Rect part { 310, 205, 400, 300 };

    // The picture of the whole displayed image cut to the part, and the
    // picture of the part drawn alone.
    std::pair<cv::Mat, cv::Mat> render(const ViewState& from)
    {
        AnnotationRenderer wholeRenderer;
        AnnotationRenderer partRenderer;
        wholeRenderer.setImage(image);
        partRenderer.setImage(image);
        ViewState wholeState = from;
        ViewState partState = from;
        const cv::Mat expected = wholeRenderer.render(wholeState, whole)(part).clone();
        const cv::Mat shown = partRenderer.render(partState, { whole.width, whole.height, part.tl() }, part.size());
        return { expected, shown };
    }
};

ViewState randomScene(std::mt19937& random, bool antiAliased)
{
    std::uniform_real_distribution<float> unit(-0.2f, 1.2f);
    std::uniform_real_distribution<float> extent(0.0f, 0.4f);
    ViewState state;
    state.classDefinitions.push_back({ "a", { { "k0", "k1", "k2" }, { { "k0", "k1" }, { "k1", "k2" } } } });
    for (int i = 0; i < 30; ++i) {
        Annotation a;
        a.rect = { unit(random), unit(random), extent(random), extent(random) };
        if (i % 3) {
            ClassEntry entry { std::string(1, static_cast<char>('a' + i % 5)), 0.5f, {} };
            for (int k = 0; antiAliased && k < 3; ++k)
                entry.keypoints.insert({ "k" + std::to_string(k), 1.0f, unit(random), unit(random) });
            a.classes.insert(entry);
        }
        for (int c = 0; antiAliased && c < i % 3; ++c) {
            Contour contour;
            for (int p = 0; p < 3 + (i + c) % 6; ++p)
                contour.push_back({ unit(random), unit(random) });
            a.contours.push_back(contour);
        }
        state.annotations.insert(a);
    }
    // The selected (and held) annotation has no classes: no legend, which
    // sits at the picture's own corner, is drawn in either picture.
    for (const Annotation& a : state.annotations) {
        if (a.classes.empty()) {
            state.selectedRect = a.rect;
            state.heldAnnotation = a;
        }
    }
    state.drag.dragTop = true;
    return state;
}

// The pixels where a picture differs clearly from the bare image under it
// (not the faintest fringe of anti-aliasing).
cv::Mat drawnPixels(const cv::Mat& picture, const cv::Scalar& colour)
{
    cv::Mat difference;
    cv::absdiff(picture, colour, difference);
    cv::Mat channels[3];
    cv::split(difference, channels);
    cv::Mat largest = cv::max(cv::max(channels[0], channels[1]), channels[2]);
    return largest > 40;
}

} // namespace

// Boxes, stripes, edge highlights and markers (8-connected lines) of a
// picture of the part in view are pixel for pixel that part of a picture of
// the whole displayed image, in every mode and while an annotation is held;
// also when the renderer redraws only a changed region.
TEST(ZoomedPicture, IsExactlyThePartOfTheWholePicture)
{
    std::mt19937 random(15);
    for (int scene = 0; scene < 9; ++scene) {
        SCOPED_TRACE(scene);
        ZoomedScene z;
        z.state = randomScene(random, false);
        z.state.editMode = static_cast<EditMode>(scene % 3);
        z.state.editing = scene % 2 == 1;
        const auto [expected, shown] = z.render(z.state);
        ASSERT_EQ(shown.size(), z.part.size());
        EXPECT_EQ(cv::norm(shown, expected, cv::NORM_INF), 0.0);

        AnnotationRenderer renderer;
        renderer.setImage(z.image);
        ViewState state = z.state;
        state.editMode = EditMode::Default;
        const PictureMapping mapping { z.whole.width, z.whole.height, z.part.tl() };
        (void)renderer.render(state, mapping, z.part.size());
        // Another annotation without classes, so that no legend appears.
        for (const Annotation& a : state.annotations) {
            if (a.classes.empty() && a.rect != state.selectedRect) {
                state.selectedRect = a.rect;
                break;
            }
        }
        const cv::Mat redrawn = renderer.render(state, mapping, z.part.size());
        const auto [expectedAfter, shownAfter] = z.render(state);
        EXPECT_EQ(cv::norm(redrawn, expectedAfter, cv::NORM_INF), 0.0);
    }
}

// Anti-aliased drawing (keypoints, skeletons, contours) is cut at the
// picture's edges by OpenCV before it is drawn, which moves a cut line by up
// to a pixel and its fringe with it; every clearly drawn pixel away from the
// picture's edges still lies within two pixels of one drawn in the whole
// picture, and the other way round.
TEST(ZoomedPicture, AntiAliasedDrawingLiesWithinTwoPixelsOfTheWholePicture)
{
    std::mt19937 random(16);
    for (int scene = 0; scene < 6; ++scene) {
        SCOPED_TRACE(scene);
        ZoomedScene z;
        z.state = randomScene(random, true);
        z.state.editing = scene % 2 == 1;
        const auto [expected, shown] = z.render(z.state);
        ViewState bare = z.state;
        bare.annotations.clear();
        bare.editing = false;
        const auto [bareExpected, bareShown] = z.render(bare);
        const cv::Scalar background = cv::mean(bareShown);
        const cv::Mat a = drawnPixels(shown, background);
        const cv::Mat b = drawnPixels(expected, background);
        ASSERT_GT(cv::countNonZero(b), 1000);
        cv::Mat near;
        for (const auto& [one, other] : { std::pair { a, b }, std::pair { b, a } }) {
            cv::dilate(other, near, cv::Mat::ones(5, 5, CV_8U));
            cv::Mat outside;
            cv::bitwise_and(one, ~near, outside);
            // Along the picture's own edges OpenCV's cut may leave a stray
            // fringe pixel; the inside must agree.
            const cv::Rect inside(2, 2, outside.cols - 4, outside.rows - 4);
            EXPECT_EQ(cv::countNonZero(outside(inside)), 0);
        }
    }
}

TEST(ZoomedPicture, TheImagePartIsScaledLikeTheWholeImage)
{
    cv::Mat image(120, 160, CV_8UC3);
    cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(256));
    cv::GaussianBlur(image, image, { 0, 0 }, 2.0);
    cv::Mat whole;
    cv::resize(image, whole, { 640, 480 }, 0, 0, cv::INTER_LINEAR);
    const cv::Rect part(100, 50, 300, 200);
    const cv::Mat scaled = scaledPart(image, { 640, 480, part.tl() }, part.size());
    ASSERT_EQ(scaled.size(), part.size());
    // Bilinear either way; the fixed-point weights of the two routines may
    // differ by a level.
    EXPECT_LE(cv::norm(scaled, whole(part), cv::NORM_INF), 2.0);
}
