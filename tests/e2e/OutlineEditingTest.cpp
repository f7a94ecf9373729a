// The outline modes in the real lumitag executable, with real key and mouse
// events in a private X server: a vertex dragged at about 4x zoom, a polygon
// drawn, a brush stroke and an eraser stroke, undo, and what the annotation
// file holds after each save, computed by hand from the screen positions.
#include "annotation/AnnotationFile.h"
#include "annotation/Outlines.h"
#include "e2e/ProgramDriver.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSettings>

#include <cmath>

using namespace e2e;

namespace {

const QRgb background = qRgb(40, 90, 160);
// A 10 x 10 marker inside the square near its top-left vertex: its size on the
// screen shows the zoom.
const QRgb marker = qRgb(230, 200, 30);
constexpr int imageWidth = 400;
constexpr int imageHeight = 300;

// The square outline in image pixels: (100, 100) to (200, 200).
Contour square()
{
    const float w = imageWidth;
    const float h = imageHeight;
    return { { 100 / w, 100 / h }, { 200 / w, 100 / h }, { 200 / w, 200 / h }, { 100 / w, 200 / h } };
}

class LumitagOutlineEditing : public LumitagXTest {
protected:
    void SetUp() override
    {
        LumitagXTest::SetUp();
        if (HasFatalFailure())
            return;
        work = temp.path() + "/work";
        QDir().mkpath(work);
        QImage picture(imageWidth, imageHeight, QImage::Format_RGB32);
        picture.fill(background);
        QPainter(&picture).fillRect(110, 110, 10, 10, QColor(marker));
        ASSERT_TRUE(picture.save(work + "/one.png"));
        Annotation squareAnnotation;
        squareAnnotation.contours = { square() };
        squareAnnotation.rect = contoursBoundingBox(squareAnnotation.contours);
        squareAnnotation.classes.insert(ClassEntry { "person", 1.0f, {} });
        AnnotationList list;
        list.insert(squareAnnotation);
        ASSERT_TRUE(writeAnnotationFile(annotationFile(), list, true).ok);
        QDir().mkpath(QFileInfo(settingsFile()).absolutePath());
        QSettings settings(settingsFile(), QSettings::IniFormat);
        settings.setValue("DefaultImageFilePath", work + "/one.png");
        settings.setValue("LumitagWidget/radioButton_AutoAnnotateOnEmpty", false);
        settings.setValue("LumitagWidget/radioButton_AutoAnnotateAlways", false);
        settings.setValue("LumitagWidget/radioButton_AutoAnnotateNever", true);
        settings.setValue("LumitagWidget/groupBox_Proc_QuickSegmentation", false);
        settings.setValue("LumitagWidget/checkBox_Proc_SaveWithContours", true);
        settings.setValue("LumitagWidget/radioButton_NeverOverwriteAnnotations", true);
    }

    void TearDown() override
    {
        if (process && process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }

    QString annotationFile() const { return work + "/one.anns.json"; }

    void start()
    {
        process = startLumitag(env, { "--data-root", dataRoot });
        errors = std::make_unique<ErrorLines>(process.get());
        window = x.waitForWindow("^Vantor Lumitag$");
        ASSERT_FALSE(window.isEmpty()) << errors->all().toStdString();
        xdotool({ "windowfocus", "--sync", window });
        image = waitForSteadyArea(x, background);
        ASSERT_FALSE(image.isEmpty()) << "the image is not on the screen";
    }

    // The screen point over an image pixel of the fitted view.
    QPoint at(double px, double py) const
    {
        return image.topLeft()
            + QPoint(
                static_cast<int>(px * image.width() / imageWidth), static_cast<int>(py * image.height() / imageHeight));
    }
    // The image pixel under a screen point of the fitted view (its top-left corner).
    QPointF pixelAt(QPoint screen) const
    {
        return { (screen.x() - image.left()) * double(imageWidth) / image.width(),
            (screen.y() - image.top()) * double(imageHeight) / image.height() };
    }

    void moveTo(QPoint p) const
    {
        xdotool({ "mousemove", QString::number(p.x()), QString::number(p.y()), "sleep", "0.3" });
    }
    void key(const QString& keys) const { xdotool({ "key", keys, "sleep", "0.3" }); }
    void click(QPoint p) const
    {
        moveTo(p);
        xdotool({ "click", "1", "sleep", "0.3" });
    }
    // A left drag from where the mouse is by (dx, dy) screen pixels, in steps.
    void dragBy(int dx, int dy) const
    {
        xdotool({ "mousedown", "1", "sleep", "0.3" });
        for (int step = 1; step <= 4; ++step)
            xdotool({ "mousemove_relative", "--", QString::number(dx / 4), QString::number(dy / 4), "sleep", "0.1" });
        xdotool({ "sleep", "0.3", "mouseup", "1", "sleep", "0.3" });
    }

    AnnotationList saveAndRead()
    {
        const FileStamp before = FileStamp::of(annotationFile());
        key("ctrl+s");
        EXPECT_TRUE(waitUntil([&] { return FileStamp::of(annotationFile()) != before; })) << "Ctrl+S wrote nothing";
        const AnnotationFileRead read = readAnnotationFile(annotationFile());
        EXPECT_TRUE(read.ok) << read.error;
        return read.annotations;
    }

    // The annotation whose outline has this many points in its first contour.
    static const Annotation* withPoints(const AnnotationList& list, std::size_t points)
    {
        for (const Annotation& a : list) {
            if (!a.contours.empty() && a.contours.front().size() == points)
                return &a;
        }
        return nullptr;
    }

    QString work;
    std::unique_ptr<QProcess> process;
    std::unique_ptr<ErrorLines> errors;
    QString window;
    QRect image;
};

// Expects a relative point within one image pixel of an image pixel position.
void expectNearPixel(ContourPoint actual, QPointF pixel, const char* what)
{
    EXPECT_NEAR(actual.x * imageWidth, pixel.x(), 1.0) << what;
    EXPECT_NEAR(actual.y * imageHeight, pixel.y(), 1.0) << what;
}

} // namespace

TEST_F(LumitagOutlineEditing, DragAVertexDrawPaintEraseUndoAndSave)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const int fitCols = image.width();

    // Zoom six notches (1.25^6, about 3.8 times) with the cursor on the
    // square's top-left vertex: the vertex stays under the cursor.
    const QPoint corner = at(100, 100);
    moveTo(corner);
    const QRect before = areaOf(x.screen(), marker);
    ASSERT_FALSE(before.isEmpty());
    xdotool({ "click", "--repeat", "6", "--delay", "150", "4" });
    const int zoomedCols = static_cast<int>(std::floor(fitCols * std::pow(1.25, 6)));
    // The marker grown and steady: the exact picture has replaced the quick preview.
    QRect last;
    int same = 0;
    ASSERT_TRUE(waitUntil([&] {
        const QRect grown = areaOf(x.screen(), marker);
        same = grown.width() > before.width() * 3.5 && grown == last ? same + 1 : 0;
        last = grown;
        return same >= 2;
    })) << "the view did not zoom";
    // V, then the vertex dragged 20 screen pixels to the right.
    key("v");
    dragBy(20, 0);
    key("Escape");
    key("f");
    ASSERT_EQ(waitForSteadyArea(x, background).width(), fitCols);
    const double draggedX = 100 + 20.0 * imageWidth / zoomedCols;

    // A polygon of five vertices right of the square, closed with Enter.
    key("p");
    const QPoint clicks[] = { at(250, 40), at(350, 40), at(380, 120), at(300, 160), at(240, 110) };
    for (const QPoint& p : clicks)
        click(p);
    key("Return");
    key("Escape");

    AnnotationList saved = saveAndRead();
    ASSERT_EQ(saved.size(), 2u) << annotationFileText(saved, true);
    const Annotation* dragged = withPoints(saved, 4);
    ASSERT_NE(dragged, nullptr) << annotationFileText(saved, true);
    ASSERT_EQ(dragged->contours.size(), 1u);
    expectNearPixel(dragged->contours[0][0], { draggedX, 100 }, "dragged vertex");
    expectNearPixel(dragged->contours[0][1], { 200, 100 }, "vertex 1");
    expectNearPixel(dragged->contours[0][2], { 200, 200 }, "vertex 2");
    expectNearPixel(dragged->contours[0][3], { 100, 200 }, "vertex 3");
    // The box follows the outline: its left edge at the bottom-left vertex.
    EXPECT_NEAR((dragged->rect.x_c - dragged->rect.width / 2) * imageWidth, 100, 1.0);
    ASSERT_EQ(dragged->classes.size(), 1u);
    EXPECT_EQ(dragged->classes.front().name, "person");
    const Annotation* polygon = withPoints(saved, 5);
    ASSERT_NE(polygon, nullptr) << annotationFileText(saved, true);
    for (std::size_t i = 0; i < 5; ++i)
        expectNearPixel(polygon->contours[0][i], pixelAt(clicks[i]), "polygon vertex");
    ASSERT_EQ(polygon->classes.size(), 1u);
    EXPECT_EQ(polygon->classes.front().name, "person");

    // The square selected again; the brush (8 image pixels) from its right
    // edge 30 pixels further right.
    moveTo(at(150, 150));
    key("b");
    moveTo(at(200, 150));
    const QPointF strokeStart = pixelAt(at(200, 150));
    dragBy(static_cast<int>(std::lround(30.0 * fitCols / imageWidth)), 0);
    const double strokeEnd = strokeStart.x() + std::lround(30.0 * fitCols / imageWidth) * double(imageWidth) / fitCols;
    // The eraser along the square's middle from outside to outside cuts it in two.
    key("x");
    moveTo(at(60, 150));
    dragBy(static_cast<int>(std::lround(220.0 * fitCols / imageWidth)), 0);
    key("Escape");
    saved = saveAndRead();
    ASSERT_EQ(saved.size(), 2u) << annotationFileText(saved, true);
    const Annotation* cut = nullptr;
    for (const Annotation& a : saved)
        cut = a.contours.size() == 2 ? &a : cut;
    ASSERT_NE(cut, nullptr) << annotationFileText(saved, true);
    // The halves reach from the top to the bottom of the square, the painted
    // part went with the eraser, so the box is the square's again.
    EXPECT_NEAR((cut->rect.y_c - cut->rect.height / 2) * imageHeight, 100, 1.0);
    EXPECT_NEAR((cut->rect.y_c + cut->rect.height / 2) * imageHeight, 200, 1.0);
    EXPECT_NEAR((cut->rect.x_c + cut->rect.width / 2) * imageWidth, 200, 1.0);
    for (const Contour& half : cut->contours) {
        const BoundingBox box = contoursBoundingBox({ half });
        const double top = (box.y_c - box.height / 2) * imageHeight;
        const double bottom = (box.y_c + box.height / 2) * imageHeight;
        // 150 +- 8 is erased: one half ends above it, the other begins below.
        EXPECT_TRUE(std::abs(bottom - (150 - 9)) <= 1.0 || std::abs(top - (150 + 9)) <= 1.0) << top << " .. " << bottom;
    }

    // Undo twice: the erase, then the paint; the paint is checked on the way.
    key("ctrl+z");
    saved = saveAndRead();
    const Annotation* painted = nullptr;
    for (const Annotation& a : saved)
        painted = a.contours.size() == 1 && a.contours[0].size() != 5 ? &a : painted;
    ASSERT_NE(painted, nullptr) << annotationFileText(saved, true);
    EXPECT_NEAR((painted->rect.x_c + painted->rect.width / 2) * imageWidth, std::floor(strokeEnd) + 8, 1.5)
        << annotationFileText(saved, true);
    EXPECT_NEAR((painted->rect.y_c - painted->rect.height / 2) * imageHeight, 100, 1.0);
    key("ctrl+z");
    saved = saveAndRead();
    ASSERT_EQ(saved.size(), 2u);
    const Annotation* back = withPoints(saved, 4);
    ASSERT_NE(back, nullptr) << annotationFileText(saved, true);
    expectNearPixel(back->contours[0][0], { draggedX, 100 }, "dragged vertex after undo");
    expectNearPixel(back->contours[0][2], { 200, 200 }, "vertex 2 after undo");
    ASSERT_NE(withPoints(saved, 5), nullptr);

    EXPECT_EQ(exitThroughMenu(x, *process, window), 0) << "the program did not end cleanly";
}
