/*
 * Tests for the annotation view: images of one, three or four 8-bit channels are shown as RGB,
 * fitted into the widget with their aspect ratio kept and centred, and any other input clears the
 * view. A view with no area shows nothing until a resize renders it again. Annotations and the
 * selection are drawn into the shown picture, and zoom and pan give the same pixels as a full
 * redraw. Each test builds its own view, sizes it, calls showImage, then reads sourceImage,
 * drawnImage, displayImage and displayQImage or paints the widget with grab.
 */
#include "editor/ImageAnnotationWidget.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

#include <functional>
#include <vector>

namespace {

// A BGR image of one colour, as the image stream delivers it.
cv::Mat bgrImage(int width, int height, cv::Vec3b bgr = { 30, 60, 90 })
{
    // cv::Mat takes rows before columns, so height comes first, and the scalar is in OpenCV's
    // blue, green, red order.
    return cv::Mat(height, width, CV_8UC3, cv::Scalar(bgr[0], bgr[1], bgr[2]));
}

} // namespace

TEST(ImageAnnotationWidgetTest, StartsWithTheDocumentedState)
{
    ImageAnnotationWidget view;
    EXPECT_EQ(view.editMode, EditMode::Default);
    EXPECT_TRUE(view.annotations.empty());
    EXPECT_TRUE(view.classDefinitions.empty());
    EXPECT_TRUE(view.keypointClassName.empty());
    EXPECT_FALSE(view.selectedKeypoint.has_value());
    EXPECT_EQ(view.selectedRect, BoundingBox {});
    EXPECT_FALSE(view.editing);
    EXPECT_FALSE(
        view.drag.dragBottom || view.drag.dragLeft || view.drag.dragTop || view.drag.dragRight || view.drag.dragWhole);
    EXPECT_EQ(view.labelPointSize, 8);
    EXPECT_TRUE(view.sourceImage().empty());
    EXPECT_TRUE(view.displayImage().empty());
    EXPECT_TRUE(view.displayQImage().isNull());
}

TEST(ImageAnnotationWidgetTest, FitsAndCentresTheImage)
{
    struct Case {
        int viewWidth, viewHeight, imageWidth, imageHeight;
        int cols, rows;
        QPoint offset;
    };
    // The shown size uses the smaller of the two scale ratios: for 6000x4000 in 1280x800,
    // 1280/6000 is about 0.213 and 800/4000 is 0.2, so 0.2 gives 1200x800 and the offset is (1280
    // - 1200) / 2 = 40.
    const std::vector<Case> cases {
        { 800, 800, 1200, 600, 800, 400, { 0, 200 } }, // twice as wide as high
        { 800, 800, 600, 1200, 400, 800, { 200, 0 } }, // twice as high as wide
        { 800, 800, 300, 300, 800, 800, { 0, 0 } }, { 1280, 800, 6000, 4000, 1200, 800, { 40, 0 } },
        { 801, 600, 3, 1, 801, 267, { 0, 166 } }, // 801 / 3 = 267; (600 - 267) / 2 = 166.5 truncated
    };
    for (const Case& c : cases) {
        // Every case shares one test, so the trace labels each failure with its view and image
        // sizes.
        SCOPED_TRACE(
            testing::Message() << c.viewWidth << "x" << c.viewHeight << " " << c.imageWidth << "x" << c.imageHeight);
        ImageAnnotationWidget view;
        view.resize(c.viewWidth, c.viewHeight);
        view.showImage(bgrImage(c.imageWidth, c.imageHeight));
        EXPECT_EQ(view.displayedCols(), c.cols);
        EXPECT_EQ(view.displayedRows(), c.rows);
        EXPECT_EQ(view.imageOffset(), c.offset);
        // The mapping: the widget point at the offset is shown pixel (0, 0),
        // relative (0, 0); the far corner is relative (1, 1).
        EXPECT_EQ(view.toDisplayed(c.offset), QPoint(0, 0));
        // The offset plus the shown size must map to exactly (1, 1), so relative coordinates are
        // shown pixels divided by the shown columns and rows.
        const cv::Point2f corner = view.toRelative(view.toDisplayed(c.offset + QPoint(c.cols, c.rows)));
        EXPECT_FLOAT_EQ(corner.x, 1.0f);
        EXPECT_FLOAT_EQ(corner.y, 1.0f);
    }
}

TEST(ImageAnnotationWidgetTest, ConvertsToRgbAndSharesThePixelsWithTheQtImage)
{
    ImageAnnotationWidget view;
    view.resize(40, 20);
    const cv::Mat image = bgrImage(40, 20, { 10, 20, 30 });
    view.showImage(image);
    EXPECT_EQ(view.sourceImage().at<cv::Vec3b>(0, 0), cv::Vec3b(10, 20, 30));
    // The view keeps no full-size copy of a colour image: it draws from its pixels.
    EXPECT_EQ(view.sourceImage().data, image.data);
    EXPECT_EQ(view.drawnImage().data, image.data);
    // The shown picture is RGB, so the BGR pixel (10, 20, 30) reads (30, 20, 10); the 40x20 view
    // fits the 40x20 image at scale one.
    EXPECT_EQ(view.displayImage().at<cv::Vec3b>(5, 5), cv::Vec3b(30, 20, 10));
    ASSERT_FALSE(view.displayQImage().isNull());
    // The QImage uses the shown Mat's buffer, so that Mat must outlive it and stay unchanged;
    // bytesPerLine of three per column means rows carry no padding.
    EXPECT_EQ(view.displayQImage().constBits(), view.displayImage().data);
    EXPECT_EQ(view.displayQImage().bytesPerLine(), 3 * view.displayedCols());
    EXPECT_EQ(view.displayQImage().pixelColor(5, 5), QColor(30, 20, 10));

    // Grey and BGRA images are shown too.
    view.showImage(cv::Mat(20, 40, CV_8UC1, cv::Scalar(77)));
    // A grey value is copied to all three channels, and BGRA (1, 2, 3, 4) drops alpha and reverses
    // the colours to (3, 2, 1).
    EXPECT_EQ(view.displayImage().at<cv::Vec3b>(5, 5), cv::Vec3b(77, 77, 77));
    view.showImage(cv::Mat(20, 40, CV_8UC4, cv::Scalar(1, 2, 3, 4)));
    EXPECT_EQ(view.displayImage().at<cv::Vec3b>(5, 5), cv::Vec3b(3, 2, 1));
}

TEST(ImageAnnotationWidgetTest, AnEmptyImageClearsTheView)
{
    ImageAnnotationWidget view;
    view.resize(100, 100);
    view.showImage(bgrImage(50, 50));
    ASSERT_FALSE(view.displayImage().empty());

    // A 16-bit image and a two-channel image are handled like an empty Mat: the previous picture
    // is dropped rather than kept.
    for (const cv::Mat& cleared :
        { cv::Mat(), cv::Mat(10, 10, CV_16UC3, cv::Scalar::all(1)), cv::Mat(10, 10, CV_8UC2, cv::Scalar::all(1)) }) {
        // Each case starts from a shown image, so the clear is tested against real content.
        view.showImage(bgrImage(50, 50));
        view.showImage(cleared);
        EXPECT_TRUE(view.sourceImage().empty());
        EXPECT_TRUE(view.drawnImage().empty());
        EXPECT_TRUE(view.displayImage().empty());
        EXPECT_TRUE(view.displayQImage().isNull());
        view.render(); // nothing to draw
        EXPECT_TRUE(view.displayImage().empty());
    }
}

TEST(ImageAnnotationWidgetTest, AViewWithoutAreaShowsNothingAndRecoversOnResize)
{
    ImageAnnotationWidget view;
    view.show();
    view.annotations.insert(Annotation { { 0.5f, 0.5f, 0.2f, 0.2f }, {}, -1, {}, {} });
    view.selectedRect = { 0.5f, 0.5f, 0.2f, 0.2f };
    for (const QSize size : { QSize(0, 0), QSize(0, 300), QSize(300, 0), QSize(300, 1) }) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        view.resize(size);
        view.showImage(bgrImage(2000, 10)); // 300 x 1 fits 300 x 1.5: one row; 0 rows elsewhere
        const bool hasArea = size.width() > 0 && size.height() > 0;
        // The shown picture is empty exactly when the view has zero width or height.
        EXPECT_EQ(view.displayImage().empty(), !hasArea);
        EXPECT_EQ(view.displayQImage().isNull(), !hasArea);
        view.render();
        (void)view.grab(); // paints without crashing
    }
    view.resize(300, 1);
    view.showImage(bgrImage(10, 2000)); // the shown width truncates to 0
    EXPECT_TRUE(view.displayImage().empty());
    // A shown width of zero is centred in 300 columns, which puts the offset at (300 - 0) / 2 =
    // 150.
    EXPECT_EQ(view.imageOffset(), QPoint(150, 0));

    view.resize(400, 4000); // the resize renders again: 4000 * 10 / 2000 = 20 columns
    EXPECT_EQ(view.displayedCols(), 20);
    EXPECT_EQ(view.displayedRows(), 4000);
    EXPECT_FALSE(view.displayQImage().isNull());
}

TEST(ImageAnnotationWidgetTest, ResizingRendersAndPaintingShowsThePictureCentred)
{
    ImageAnnotationWidget view;
    view.resize(300, 200);
    view.show();
    view.showImage(bgrImage(100, 100, { 0, 0, 255 })); // red
    EXPECT_EQ(view.displayedCols(), 200);

    // 100x100 in 400x200 shows 200x200 at (400 - 200) / 2 = 100; in 400x300 it shows 300x300 at
    // (400 - 300) / 2 = 50.
    view.resize(400, 200);
    EXPECT_EQ(view.displayedCols(), 200);
    EXPECT_EQ(view.imageOffset(), QPoint(100, 0));
    view.resize(400, 300);
    EXPECT_EQ(view.displayedCols(), 300);
    EXPECT_EQ(view.imageOffset(), QPoint(50, 0));

    // Columns 50 through 349 hold the picture, and columns 49 and 350 just outside it check the
    // centring to the pixel.
    const QImage painted = view.grab().toImage();
    EXPECT_EQ(painted.pixelColor(50, 10), QColor(255, 0, 0));
    EXPECT_EQ(painted.pixelColor(349, 299), QColor(255, 0, 0));
    EXPECT_NE(painted.pixelColor(49, 10), QColor(255, 0, 0));
    EXPECT_NE(painted.pixelColor(350, 10), QColor(255, 0, 0));
}

TEST(ImageAnnotationWidgetTest, RenderDrawsTheStateItHolds)
{
    ImageAnnotationWidget view;
    view.resize(200, 200);
    view.showImage(bgrImage(100, 100, { 60, 60, 60 }));
    // At scale two the box spans 50 to 150 on both axes, so its centre keeps the image colour and
    // pixel (row 100, column 50) lies on its white outline.
    const BoundingBox box { 0.5f, 0.5f, 0.5f, 0.5f };
    view.annotations.insert(Annotation { box, {}, -1, {}, {} });
    view.render();
    EXPECT_EQ(view.displayImage().at<cv::Vec3b>(100, 100), cv::Vec3b(60, 60, 60));
    EXPECT_EQ(view.displayImage().at<cv::Vec3b>(100, 50), cv::Vec3b(255, 255, 255));

    view.selectedRect = box;
    view.render();
    // Once selected, the box's centre turns red, and the same (255, 0, 0) read from the Mat and
    // from the QImage shows that both hold RGB.
    EXPECT_EQ(view.displayImage().at<cv::Vec3b>(100, 100), cv::Vec3b(255, 0, 0));
    EXPECT_EQ(view.displayQImage().pixelColor(100, 100), QColor(255, 0, 0));
}

// The view's own zoom and pan reach the renderer's kept picture: after wheel
// zooms, pans by drag steps and arrow-key distances, and a pan against the
// image's edge, the view shows what a view without the renderer's shortcuts
// shows after the same steps.
TEST(ImageAnnotationWidgetTest, PanningShowsWhatAFullRedrawShows)
{
    // Random pixels make any shifted or stale region show up in the comparison.
    cv::Mat image(300, 400, CV_8UC3);
    cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(256));
    ImageAnnotationWidget fast;
    ImageAnnotationWidget full;
    // The view with these options off is the reference that the view with default options is
    // compared against.
    full.setRenderOptions({ false, false, false });
    for (ImageAnnotationWidget* view : { &fast, &full }) {
        view->resize(320, 240);
        for (int i = 0; i < 12; ++i) {
            const float at = 0.08f * static_cast<float>(i);
            // Twelve boxes run diagonally across the image, and the odd ones carry a class, so
            // boxes both with and without a class are drawn.
            Annotation a { { 0.05f + at, 0.1f + 0.7f * at, 0.1f + 0.02f * i, 0.08f }, {}, -1, {}, {} };
            if (i % 2)
                a.classes.insert(ClassEntry { "car", 1.0f, {} });
            view->annotations.insert(a);
        }
        view->selectedRect = view->annotations[4].rect;
        // The annotations and the selection are set before the image is shown, so the first render
        // already draws them.
        view->showImage(image);
    }
    struct Step {
        const char* what;
        std::function<bool(ImageAnnotationWidget&)> act;
    };
    const std::vector<Step> steps {
        { "zoom in",
            [](ImageAnnotationWidget& v) {
                return v.zoomAt({ 100, 80 }, 4.0);
            } },
        { "drag step",
            [](ImageAnnotationWidget& v) {
                return v.panBy({ 3, -2 });
            } },
        { "arrow key",
            [](ImageAnnotationWidget& v) {
                return v.panBy({ -60, 0 });
            } },
        { "zoom in more",
            [](ImageAnnotationWidget& v) {
                return v.zoomAt({ 200, 120 }, 2.5);
            } },
        { "against the edge",
            [](ImageAnnotationWidget& v) {
                return v.panBy({ 5000, 5000 });
            } },
        { "back",
            [](ImageAnnotationWidget& v) {
                return v.panBy({ -150, -90 });
            } },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Each step must report success on both views before the pictures are compared; a failure
        // stops the sequence.
        ASSERT_TRUE(step.act(fast));
        ASSERT_TRUE(step.act(full));
        ASSERT_EQ(fast.displayImage().size(), full.displayImage().size());
        // An infinity norm of zero means every channel of every pixel is equal.
        EXPECT_EQ(cv::norm(fast.displayImage(), full.displayImage(), cv::NORM_INF), 0.0);
    }
}
