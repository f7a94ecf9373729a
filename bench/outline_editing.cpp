// The outline modes on an outline of 10,000 points (a wavy ring on a 4000 x
// 3000 photograph, shown in a 1280 x 800 view): one step of a vertex drag and
// one step of a brush stroke as the window has them (the editor's handling of
// the mouse move and the picture the view renders for it), and the end of a
// brush stroke (the region painted and traced again). The aim is one frame,
// 16 ms, per step.
#include "annotation/Outlines.h"
#include "editor/AnnotationEditor.h"
#include "editor/ImageAnnotationWidget.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

cv::Mat photograph()
{
    cv::Mat image(3000, 4000, CV_8UC3);
    cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(256));
    cv::GaussianBlur(image, image, { 0, 0 }, 3.0);
    return image;
}

// 10,000 points on a ring whose radius waves, so that no three are in line.
Contour wavyRing()
{
    Contour ring;
    for (int i = 0; i < 10000; ++i) {
        const double a = 2.0 * M_PI * i / 10000;
        const double r = 0.3 + 0.01 * std::sin(40 * a);
        ring.push_back({ static_cast<float>(0.5 + r * std::cos(a) * 0.75), static_cast<float>(0.5 + r * std::sin(a)) });
    }
    return ring;
}

// The panel as the editor sees it, over a real view widget.
class ViewHost final : public EditorHost {
public:
    explicit ViewHost(ImageAnnotationWidget& view)
        : view_(view)
    {
    }
    DisplayedImage displayedImage() const override
    {
        return { view_.imageOffset(), view_.displayedCols(), view_.displayedRows() };
    }
    void renderView() override { view_.render(); }
    void focusView() override { }
    QPoint panelCentreGlobal() const override { return {}; }
    QPoint viewToGlobal(const QPoint& viewPos) const override { return viewPos; }
    bool quickSegmentationChecked() const override { return false; }
    bool confirmRemoveClass(const QString&) override { return false; }
    QString askNewClassName() override { return {}; }
    QStringList keypointNames(const QString&) const override { return {}; }
    void saveAnnotations() override { }
    void stepImage(int) override { }
    void quickSegment() override { }
    void enterSegmentationMode() override { }
    void updateSegmentation() override { }
    void segmentNewAnnotation(Annotation&, const QPoint&) override { }
    void dropSegmentedCopy() override { }
    void showStatusMessage(const QString&) override { }
    cv::Size imageSize() const override { return view_.sourceImage().size(); }
    bool confirmReplaceHandOutline() override { return true; }
    void zoomView(const QPoint& widgetPoint, double factor) override { view_.zoomAt(widgetPoint, factor); }
    void panView(const QPoint& delta) override { view_.panBy(delta); }
    void fitView() override { view_.fitToView(); }
    void actualSizeView(const QPoint& widgetPoint) override { view_.zoomToScale(widgetPoint, 1.0); }

private:
    ImageAnnotationWidget& view_;
};

// The view with the ring selected, the editor over it, in the given mode
// with the mouse at the ring's first point (zoomed by zoom at that point).
struct Scene {
    explicit Scene(double zoom)
        : host(view)
    {
        static const cv::Mat image = photograph();
        view.resize(1280, 800);
        Annotation ring;
        ring.contours = { wavyRing() };
        ring.rect = contoursBoundingBox(ring.contours);
        ring.classes.insert(ClassEntry { "ball", 1.0f, {} });
        view.annotations.insert(ring);
        view.showImage(image);
        const ContourPoint first = ring.contours[0][0];
        const QPoint displayed(
            static_cast<int>(first.x * view.displayedCols()), static_cast<int>(first.y * view.displayedRows()));
        editor.handleMouseMove(displayed);
        if (zoom > 1.0)
            editor.zoomView(displayed, zoom);
        vertex = QPoint(
            static_cast<int>(first.x * view.displayedCols()), static_cast<int>(first.y * view.displayedRows()));
        editor.handleMouseMove(vertex);
    }

    ImageAnnotationWidget view;
    EditorState state;
    ClassList names { view.editMode, {} };
    ViewHost host;
    AnnotationEditor editor { view, state, names, host };
    QPoint vertex;
};

// One mouse move of a vertex drag, the outline's box refitted and the picture rendered.
void BM_VertexDragStep(benchmark::State& benchState)
{
    Scene scene(static_cast<double>(benchState.range(0)));
    scene.editor.handleKeyPress(Qt::Key_V, Qt::NoModifier, false);
    if (scene.view.editMode != EditMode::Vertex) {
        benchState.SkipWithError("vertex mode did not begin");
        return;
    }
    scene.editor.handleMousePress(Qt::LeftButton, scene.vertex, Qt::NoModifier);
    if (!scene.editor.pressPending()) {
        benchState.SkipWithError("no vertex under the mouse");
        return;
    }
    int step = 0;
    for (auto _ : benchState) {
        ++step;
        scene.editor.handleMouseMove(scene.vertex + QPoint(step % 2 ? 3 : -3, 0));
        benchmark::DoNotOptimize(scene.view.displayImage().data);
    }
    scene.editor.handleMouseRelease(Qt::LeftButton, scene.vertex);
    benchState.counters["points"] = static_cast<double>(outlinePointCount(scene.view.annotations.front().contours));
}

// One mouse move of a brush stroke: the stroke grows and the picture is rendered.
void BM_BrushStrokeStep(benchmark::State& benchState)
{
    Scene scene(static_cast<double>(benchState.range(0)));
    scene.editor.handleKeyPress(Qt::Key_B, Qt::NoModifier, false);
    scene.editor.handleMousePress(Qt::LeftButton, scene.vertex, Qt::NoModifier);
    if (!scene.editor.pressPending()) {
        benchState.SkipWithError("the stroke did not begin");
        return;
    }
    int step = 0;
    for (auto _ : benchState) {
        ++step;
        // Back and forth over 100 displayed pixels, so the stroke keeps a steady length.
        const int along = step % 200 < 100 ? step % 100 : 100 - step % 100;
        scene.editor.handleMouseMove(scene.vertex + QPoint(along, 0));
        benchmark::DoNotOptimize(scene.view.displayImage().data);
    }
}

// The end of a short brush stroke: the region of the 10,000-point outline
// painted and traced again, the box refitted, the undo step recorded and the
// picture rendered. Undo between iterations keeps the outline the same.
void BM_BrushStrokeEnd(benchmark::State& benchState)
{
    Scene scene(1.0);
    scene.editor.handleKeyPress(Qt::Key_B, Qt::NoModifier, false);
    std::size_t traced = 0;
    for (auto _ : benchState) {
        scene.editor.handleMousePress(Qt::LeftButton, scene.vertex, Qt::NoModifier);
        scene.editor.handleMouseMove(scene.vertex + QPoint(10, 0));
        scene.editor.handleMouseRelease(Qt::LeftButton, scene.vertex + QPoint(20, 0));
        traced = outlinePointCount(scene.view.annotations.front().contours);
        benchState.PauseTiming();
        scene.editor.undo();
        benchState.ResumeTiming();
    }
    benchState.counters["traced points"] = static_cast<double>(traced);
}

} // namespace

BENCHMARK(BM_VertexDragStep)->ArgName("zoom")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrushStrokeStep)->ArgName("zoom")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrushStrokeEnd)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
