// The quick stand-in shown while the wheel turns: the last picture scaled to
// the new zoom, with what it did not cover in the background colour.
#include "view/ZoomPreview.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <string>
#include <vector>

namespace {

const cv::Scalar background(60, 60, 60);
const cv::Vec3b red(255, 0, 0);
const cv::Vec3b grey(60, 60, 60);

// A 400 x 300 image shown fitted in a 400 x 300 view: the picture is the
// image itself, pale with a red square over image pixels 200 to 219, 100 to 119.
cv::Mat fittedPicture()
{
    cv::Mat picture(300, 400, CV_8UC3, cv::Scalar(200, 200, 200));
    picture(cv::Rect(200, 100, 20, 20)).setTo(cv::Scalar(red[0], red[1], red[2]));
    return picture;
}

ViewZoom fitted()
{
    ViewZoom zoom;
    zoom.setImage({ 400, 300 }, { 400, 300 });
    return zoom;
}

} // namespace

// Zooming in at the square's centre keeps it there, twice as large; zooming
// back out leaves the view around the old picture in the background colour;
// a pan moves the picture and leaves the newly shown strip in it.
TEST(ZoomPreview, TheLastPictureLandsWhereTheNewZoomShowsItsPixels)
{
    const cv::Mat picture = fittedPicture();
    ViewZoom in = fitted();
    ASSERT_TRUE(in.zoomAt({ 210, 110 }, 2.0));
    const cv::Mat zoomedIn = zoomPreview(picture, fitted(), in, background);
    ASSERT_EQ(zoomedIn.size(), cv::Size(400, 300));
    struct Point {
        std::string name;
        cv::Point at;
        cv::Vec3b colour;
    };
    const std::vector<Point> inPoints = {
        { "centre", { 210, 110 }, red },
        { "near the doubled square's corner", { 192, 92 }, red },
        { "outside it", { 186, 86 }, cv::Vec3b(200, 200, 200) },
        { "a view corner: the picture covers the view", { 0, 0 }, cv::Vec3b(200, 200, 200) },
    };
    for (const Point& p : inPoints)
        EXPECT_EQ(zoomedIn.at<cv::Vec3b>(p.at), p.colour) << p.name;

    // Back out to fit from the zoomed picture: it covers the middle half.
    cv::Mat zoomedPicture(300, 400, CV_8UC3, cv::Scalar(200, 200, 200));
    ViewZoom out = in;
    ASSERT_TRUE(out.zoomAt({ 210, 110 }, 0.5));
    const cv::Mat zoomedOut = zoomPreview(zoomedPicture, in, out, background);
    ASSERT_EQ(zoomedOut.size(), cv::Size(400, 300));
    EXPECT_EQ(zoomedOut.at<cv::Vec3b>(0, 0), grey);
    EXPECT_EQ(zoomedOut.at<cv::Vec3b>(299, 399), grey);
    EXPECT_EQ(zoomedOut.at<cv::Vec3b>(110, 210), cv::Vec3b(200, 200, 200));
    // A preview made from an earlier preview takes only what that one
    // covered: here its left half.
    const std::optional<PreviewPlacement> whole = previewPlacement(in, out);
    const std::optional<PreviewPlacement> half = previewPlacement(in, out, cv::Rect(0, 0, 200, 300));
    ASSERT_TRUE(whole && half);
    EXPECT_EQ(half->to.x, whole->to.x);
    EXPECT_NEAR(half->to.width, whole->to.width / 2.0, 1.0);
    EXPECT_EQ(half->to.height, whole->to.height);
    const cv::Mat fromHalf = zoomPreview(zoomedPicture, in, out, background, cv::Rect(0, 0, 200, 300));
    EXPECT_EQ(fromHalf.at<cv::Vec3b>(150, whole->to.x + whole->to.width - 5), grey);
    EXPECT_EQ(fromHalf.at<cv::Vec3b>(150, whole->to.x + 5), cv::Vec3b(200, 200, 200));

    // A pan by 30 pixels to the right at the same zoom.
    ViewZoom panned = in;
    ASSERT_TRUE(panned.panBy({ 30, 0 }));
    const cv::Mat moved = zoomPreview(zoomedIn, in, panned, background);
    EXPECT_EQ(moved.at<cv::Vec3b>(110, 240), red);
    EXPECT_EQ(moved.at<cv::Vec3b>(150, 10), grey) << "the strip the pan uncovered";
    EXPECT_EQ(cv::norm(moved(cv::Rect(30, 0, 370, 300)), zoomedIn(cv::Rect(0, 0, 370, 300)), cv::NORM_INF), 0.0);
}

// Nothing of the old picture in sight, or no picture at all: the background.
TEST(ZoomPreview, WithoutTheOldPictureInSightThePreviewIsTheBackground)
{
    ViewZoom far = fitted();
    ASSERT_TRUE(far.zoomAt({ 0, 0 }, 32.0));
    ASSERT_TRUE(far.panBy({ -100000, -100000 }));
    ViewZoom other = far;
    ASSERT_TRUE(other.panBy({ 100000, 100000 }));
    ASSERT_FALSE(previewPlacement(far, other).has_value());
    const cv::Mat picture(300, 400, CV_8UC3, cv::Scalar(200, 200, 200));
    const cv::Mat preview = zoomPreview(picture, far, other, background);
    ASSERT_FALSE(preview.empty());
    EXPECT_EQ(cv::norm(preview, cv::Mat(preview.size(), CV_8UC3, background), cv::NORM_INF), 0.0);
    EXPECT_TRUE(zoomPreview(picture, far, ViewZoom(), background).empty());
}
