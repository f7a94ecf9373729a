// Zoom and pan of the real view through the panel's event filter: the plain
// wheel zooms at the cursor, a middle drag pans, F fits; the zoom stays while
// the annotations change and is reset by an image change.
#include "PanelInputFixture.h"

#include <QGroupBox>

#include <opencv2/core.hpp>

#include <vector>

namespace {

class PanelZoomTest : public PanelInputTest {
protected:
    void SetUp() override
    {
        PanelInputTest::SetUp();
        for (const char* name : { "a.png", "b.png" })
            writeImage(rootPath(QString("set/") + name));
    }

    // A wheel turn as it arrives, and the panel's handling of what arrived.
    void turnWheel(QPoint at, int delta)
    {
        QWheelEvent event(at, view().mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view(), &event);
    }
    void handleArrived() { QCoreApplication::sendPostedEvents(panel.get(), QEvent::MetaCall); }
    // A turn that comes alone: its preview, then the exact picture as when
    // the wheel rests.
    void wheelAt(QPoint at, int delta)
    {
        turnWheel(at, delta);
        handleArrived();
        if (view().previewShown())
            view().render();
    }
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, at, button, buttons, Qt::NoModifier);
        QApplication::sendEvent(&view(), &event);
    }
    // The relative image point shown at a widget point.
    QPointF relativeAt(QPoint at) const
    {
        return { double(at.x() - view().imageOffset().x()) / view().displayedCols(),
            double(at.y() - view().imageOffset().y()) / view().displayedRows() };
    }
};

// Counts the paint events of a widget: every render repaints the view at once.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget& widget) { widget.installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

TEST_F(PanelZoomTest, WheelZoomsAtTheCursorAndEditsLandWhereShown)
{
    open();
    child<QGroupBox>(*panel, "groupBox_Proc_QuickSegmentation")->setChecked(false);
    const int fitCols = view().displayedCols();
    const QPoint cursorAt = widgetPoint(0.3f, 0.6f);
    const QPointF point = relativeAt(cursorAt);
    // Six notches in: 1.25^6, about 3.8.
    for (int i = 0; i < 6; ++i)
        wheelAt(cursorAt, 120);
    EXPECT_NEAR(double(view().displayedCols()) / fitCols, std::pow(1.25, 6), 0.01);
    EXPECT_NEAR(relativeAt(cursorAt).x(), point.x(), 1.0 / view().displayedCols());
    EXPECT_NEAR(relativeAt(cursorAt).y(), point.y(), 1.0 / view().displayedRows());
    // Only the part in the view is drawn.
    EXPECT_LE(view().displayImage().cols, view().width());
    EXPECT_LE(view().displayImage().rows, view().height());

    // A click there creates a box centred on that image point.
    mouse(QEvent::MouseMove, cursorAt, Qt::NoButton, Qt::NoButton);
    mouse(QEvent::MouseButtonPress, cursorAt, Qt::RightButton, Qt::RightButton);
    ASSERT_EQ(view().annotations.size(), 1u);
    EXPECT_NEAR(view().annotations.front().rect.x_c, point.x(), 1.0 / view().displayedCols());
    EXPECT_NEAR(view().annotations.front().rect.y_c, point.y(), 1.0 / view().displayedRows());
    // The zoom stays while the annotations change.
    EXPECT_GT(view().displayedCols(), fitCols * 3);

    // A middle drag moves the image with the mouse.
    const QPoint offset = view().imageOffset();
    mouse(QEvent::MouseButtonPress, cursorAt, Qt::MiddleButton, Qt::MiddleButton);
    mouse(QEvent::MouseMove, cursorAt + QPoint(-40, -30), Qt::NoButton, Qt::MiddleButton);
    mouse(QEvent::MouseButtonRelease, cursorAt + QPoint(-40, -30), Qt::MiddleButton, Qt::NoButton);
    EXPECT_EQ(view().imageOffset(), offset + QPoint(-40, -30));
    EXPECT_EQ(view().annotations.size(), 1u); // the middle button created nothing

    // F fits again; wheel out never goes below fit.
    key(Qt::Key_F);
    EXPECT_EQ(view().displayedCols(), fitCols);
    wheelAt(cursorAt, -120);
    EXPECT_EQ(view().displayedCols(), fitCols);

    // An image change shows the next image fitted.
    wheelAt(cursorAt, 240);
    ASSERT_GT(view().displayedCols(), fitCols);
    key(Qt::Key_PageDown);
    ASSERT_EQ(panel->currentImagePath(), rootPath("set/b.png"));
    EXPECT_EQ(view().displayedCols(), fitCols);
}

// A fast turn delivers many wheel events before the panel can draw: they are
// applied together, step by step as if each came alone (the largest zoom
// stops the turn in as it would, so one notch out leaves it), with one quick
// preview; the exact picture follows once the wheel rests.
TEST_F(PanelZoomTest, WheelTurnsThatArriveTogetherCostOnePreviewAndOnePicture)
{
    open();
    child<QGroupBox>(*panel, "groupBox_Proc_QuickSegmentation")->setChecked(false);
    mouseClick(0.5f, 0.5f, Qt::RightButton); // a box, so the picture has drawing on it
    const int fitCols = view().displayedCols();
    const QPoint cursorAt = widgetPoint(0.3f, 0.6f);
    const QPointF point = relativeAt(cursorAt);
    const std::vector<int> turn { 120, 120, 120, 60, 120, 120, 120, 120, 120, 120, 120, 120, 120, 120, 120, 120, 120,
        120, 120, 120, 120, 120, 120, 120, -120, -60 };

    PaintCounter counter(view());
    for (int delta : turn)
        turnWheel(cursorAt, delta);
    EXPECT_EQ(view().displayedCols(), fitCols) << "nothing is applied before the arrived events are handled";
    EXPECT_EQ(counter.paints, 0);
    handleArrived();
    EXPECT_EQ(counter.paints, 1);
    EXPECT_TRUE(view().previewShown());
    EXPECT_EQ(view().displayImage().cols, view().viewZoom().visiblePart().width());
    EXPECT_EQ(view().displayImage().rows, view().viewZoom().visiblePart().height());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view().previewShown(); }, 5000));
    EXPECT_EQ(counter.paints, 2);
    EXPECT_LT(view().viewZoom().zoom(), view().viewZoom().maxZoom()) << "the notch out after the stop counts";
    EXPECT_NEAR(relativeAt(cursorAt).x(), point.x(), 1.0 / view().displayedCols());
    EXPECT_NEAR(relativeAt(cursorAt).y(), point.y(), 1.0 / view().displayedRows());
    const double together = view().viewZoom().zoom();
    const QPoint offsetTogether = view().imageOffset();
    const cv::Mat pictureTogether = view().displayImage().clone();

    // The same turn handled event by event ends in the same view.
    key(Qt::Key_F);
    ASSERT_EQ(view().displayedCols(), fitCols);
    for (int delta : turn)
        wheelAt(cursorAt, delta);
    EXPECT_GT(counter.paints, static_cast<int>(turn.size()));
    EXPECT_EQ(view().viewZoom().zoom(), together);
    EXPECT_EQ(view().imageOffset(), offsetTogether);
    ASSERT_EQ(view().displayImage().size(), pictureTogether.size());
    EXPECT_EQ(cv::norm(view().displayImage(), pictureTogether, cv::NORM_INF), 0.0);
}
