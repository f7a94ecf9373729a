// Rendering the annotation view: a 6000 x 4000 photograph with 300 annotations
// (boxes, a person class with 17 keypoints and its 19-line skeleton, every
// third one a second class, a 48-point contour each) shown in a 1280 x 800
// view, in Default and Segmentation mode, with and without the renderer's
// shortcuts, and zoomed in and panned; and a Segmentation-mode session as the
// editor has it (guides and an outline whose mask is the image's size).
#include "editor/ImageAnnotationWidget.h"
#include "view/AnnotationDrawing.h"
#include "view/ZoomPreview.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <random>
#include <string>

namespace {

const std::vector<std::string> keypointNames { "nose", "left_eye", "right_eye", "left_ear", "right_ear",
    "left_shoulder", "right_shoulder", "left_elbow", "right_elbow", "left_wrist", "right_wrist", "left_hip",
    "right_hip", "left_knee", "right_knee", "left_ankle", "right_ankle" };

ClassDefinition personDefinition()
{
    ClassDefinition person { "person", { keypointNames, {} } };
    const int pairs[][2] = { { 15, 13 }, { 13, 11 }, { 16, 14 }, { 14, 12 }, { 11, 12 }, { 5, 11 }, { 6, 12 }, { 5, 6 },
        { 5, 7 }, { 6, 8 }, { 7, 9 }, { 8, 10 }, { 1, 2 }, { 0, 1 }, { 0, 2 }, { 1, 3 }, { 2, 4 }, { 3, 5 }, { 4, 6 } };
    for (const auto& pair : pairs)
        person.Keypoints.Connections.push_back({ keypointNames[pair[0]], keypointNames[pair[1]] });
    return person;
}

cv::Mat photograph()
{
    cv::Mat image(4000, 6000, CV_8UC3);
    cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(256));
    cv::GaussianBlur(image, image, { 0, 0 }, 3.0);
    return image;
}

void fillScene(ViewState& state)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> position(0.05f, 0.95f);
    std::uniform_real_distribution<float> extent(0.02f, 0.12f);
    const char* otherClasses[] = { "car", "dog", "bicycle", "bag" };
    state.classDefinitions.push_back(personDefinition());
    for (int i = 0; i < 300; ++i) {
        Annotation a;
        a.rect = { position(random), position(random), extent(random), extent(random) };
        ClassEntry person { "person", 0.9f, {} };
        for (size_t k = 0; k < keypointNames.size(); ++k) {
            const float angle = static_cast<float>(k) * 0.37f;
            person.keypoints.insert({ keypointNames[k], 0.8f, a.rect.x_c + 0.4f * a.rect.width * std::cos(angle),
                a.rect.y_c + 0.4f * a.rect.height * std::sin(angle) });
        }
        a.classes.insert(person);
        if (i % 3 == 0)
            a.classes.insert(ClassEntry { otherClasses[i % 4], 0.5f, {} });
        Contour contour;
        for (int p = 0; p < 48; ++p) {
            const float angle = static_cast<float>(p) * 6.2831853f / 48.0f;
            contour.push_back({ a.rect.x_c + 0.5f * a.rect.width * std::cos(angle),
                a.rect.y_c + 0.5f * a.rect.height * std::sin(angle) });
        }
        a.contours.push_back(contour);
        state.annotations.insert(a);
    }
    state.selectedRect = state.annotations[150].rect;
}

enum class Variant { FullRedraw, KeptScaledImage, Fast };
enum class Change { None, Selection, HeldDrag };

AnnotationRenderer::Options options(Variant variant)
{
    switch (variant) {
    case Variant::FullRedraw:
        return { false, false, false };
    case Variant::KeptScaledImage:
        return { true, false, false };
    case Variant::Fast:
        break;
    }
    return { true, true, true };
}

// Renders the scene again and again; between renders the state changes as
// `change` says: not at all (a mouse move within one annotation's reach),
// the selection (a mouse move to another annotation), or the held annotation
// (dragging a box with a drag key).
void renderScene(benchmark::State& benchState, EditMode mode, Variant variant, Change change)
{
    static const cv::Mat image = photograph();
    ImageAnnotationWidget view;
    view.resize(1280, 800);
    view.setRenderOptions(options(variant));
    fillScene(view);
    view.editMode = mode;
    if (change == Change::HeldDrag) {
        view.heldAnnotation = view.annotations[150];
        eraseByBox(view.annotations, view.heldAnnotation.rect);
        view.editing = true;
        view.drag.dragWhole = true;
    }
    view.showImage(image);
    const BoundingBox selections[] = { view.annotations[100].rect, view.annotations[200].rect };
    int step = 0;
    for (auto _ : benchState) {
        ++step;
        if (change == Change::Selection) {
            view.selectedRect = selections[step % 2];
        } else if (change == Change::HeldDrag) {
            view.heldAnnotation.rect.x_c += (step % 2 ? 0.002f : -0.002f);
            view.selectedRect = view.heldAnnotation.rect;
        }
        view.render();
        benchmark::DoNotOptimize(view.displayImage().data);
    }
    benchState.counters["cols"] = view.displayedCols();
    benchState.counters["rows"] = view.displayedRows();
}

void BM_Render(benchmark::State& state)
{
    renderScene(state, static_cast<EditMode>(state.range(0)), static_cast<Variant>(state.range(1)),
        static_cast<Change>(state.range(2)));
}

// The first render of a new image (showImage): conversion and rescale included.
void BM_ShowImage(benchmark::State& benchState)
{
    static const cv::Mat image = photograph();
    ImageAnnotationWidget view;
    view.resize(1280, 800);
    fillScene(view);
    for (auto _ : benchState) {
        view.showImage(image);
        benchmark::DoNotOptimize(view.displayImage().data);
    }
}

// The zoomed view (1x is the fitted view, 4x and 16x zoomed in at the view's
// centre): only the part in the view is scaled and drawn. Between renders
// nothing changes (change 0), the selection moves (1: a mouse move), or the
// view pans (2: by 3 pixels, a step of a middle drag; 3: by 60 pixels, an
// arrow key), back and forth, or zooms by a wheel notch in and out at the
// view's centre (4: every picture a full redraw at another scale). The fitted
// view cannot pan.
void BM_ZoomedRender(benchmark::State& benchState)
{
    static const cv::Mat image = photograph();
    const double zoom = static_cast<double>(benchState.range(0));
    const int change = static_cast<int>(benchState.range(1));
    ImageAnnotationWidget view;
    view.resize(1280, 800);
    view.editMode = static_cast<EditMode>(benchState.range(2));
    fillScene(view);
    view.showImage(image);
    view.zoomAt(QPoint(640, 400), zoom);
    const BoundingBox selections[] = { view.annotations[100].rect, view.annotations[200].rect };
    const int pan = change == 3 ? 60 : 3;
    int step = 0;
    for (auto _ : benchState) {
        ++step;
        if (change == 4) {
            if (!view.zoomAt(QPoint(640, 400), step % 2 ? 1.25 : 0.8)) {
                benchState.SkipWithError("the view does not zoom");
                break;
            }
        } else if (change >= 2) {
            if (!view.panBy(QPoint(step % 2 ? pan : -pan, 0))) {
                benchState.SkipWithError("the view does not pan");
                break;
            }
        } else {
            if (change == 1)
                view.selectedRect = selections[step % 2];
            view.render();
        }
        benchmark::DoNotOptimize(view.displayImage().data);
    }
    benchState.counters["displayedCols"] = view.displayedCols();
    benchState.counters["pictureCols"] = view.displayImage().cols;
}

// Segmentation mode as the editor has it: the image's annotations set aside,
// the live list holding the box guide, object and background points and the
// carrier of the decoder's result, whose mask is as large as the image.
// Between renders nothing changes (change 0), the mouse moves from one guide
// to another (1), or a new decoder result replaces the carrier's outline and
// mask (2, as after a guide is added).
void BM_SegmentationSession(benchmark::State& benchState)
{
    static const cv::Mat image = photograph();
    const int change = static_cast<int>(benchState.range(0));
    const bool fast = benchState.range(1) != 0;
    ImageAnnotationWidget view;
    view.resize(1280, 800);
    if (!fast)
        view.setRenderOptions({ false, false, false });
    view.editMode = EditMode::Segmentation;
    const auto guide = [](BoundingBox box, const char* name) {
        Annotation a;
        a.rect = box;
        a.classes.insert(ClassEntry { name, 0.0f, {} });
        return a;
    };
    view.annotations.insert(guide({ 0.5f, 0.5f, 0.3f, 0.4f }, "Object"));
    for (int i = 0; i < 6; ++i)
        view.annotations.insert(
            guide({ 0.4f + 0.04f * i, 0.45f + 0.02f * (i % 3), 0.0f, 0.0f }, i % 2 ? "Background" : "Object"));
    // Two decoder results to swap: a blob in the middle of the box.
    std::vector<std::pair<Contour, cv::Mat>> outlines;
    for (int r = 0; r < 2; ++r) {
        cv::Mat mask = cv::Mat::zeros(image.size(), CV_8UC1);
        cv::ellipse(mask, { 3000 + 40 * r, 2000 }, { 800, 700 }, 0, 0, 360, cv::Scalar(255), cv::FILLED);
        Contour contour;
        for (int p = 0; p < 200; ++p) {
            const float angle = static_cast<float>(p) * 6.2831853f / 200.0f;
            contour.push_back({ (3000.0f + 40.0f * r + 800.0f * std::cos(angle)) / 6000.0f,
                (2000.0f + 700.0f * std::sin(angle)) / 4000.0f });
        }
        outlines.emplace_back(contour, mask);
    }
    Annotation carrier = guide({ 0.5f, 0.5f, 2.0f, 2.0f }, "Object");
    carrier.classes.insert(ClassEntry { "Background", 0.0f, {} });
    carrier.contours = { outlines[0].first };
    carrier.mask = outlines[0].second;
    view.annotations.insert(carrier);
    view.selectedRect = view.annotations[0].rect;
    view.showImage(image);
    const BoundingBox selections[] = { view.annotations[1].rect, view.annotations[3].rect };
    int step = 0;
    for (auto _ : benchState) {
        ++step;
        if (change == 1) {
            view.selectedRect = selections[step % 2];
        } else if (change == 2) {
            const auto it = findByBox(view.annotations, carrier.rect);
            view.annotations.modify(it, [&](Annotation& a) {
                a.contours = { outlines[step % 2].first };
                a.mask = outlines[step % 2].second;
            });
        }
        view.render();
        benchmark::DoNotOptimize(view.displayImage().data);
    }
}

// A wheel notch while the wheel turns: the picture on the screen scaled to
// the next zoom (in, or out) as a quick preview; the exact picture (change 4
// above) follows once the wheel rests.
void BM_ZoomPreview(benchmark::State& benchState)
{
    static const cv::Mat image = photograph();
    ImageAnnotationWidget view;
    view.resize(1280, 800);
    fillScene(view);
    view.showImage(image);
    view.zoomAt(QPoint(640, 400), static_cast<double>(benchState.range(0)));
    const ViewZoom before = view.viewZoom();
    ViewZoom after = before;
    after.zoomAt(QPointF(640, 400), benchState.range(1) ? 1.25 : 0.8);
    const cv::Mat picture = view.displayImage();
    for (auto _ : benchState)
        benchmark::DoNotOptimize(zoomPreview(picture, before, after, cv::Scalar::all(40)).data);
}

// The scaling of the shown part of the image alone, at 4x and 16x.
void BM_ScaledPart(benchmark::State& benchState)
{
    static const cv::Mat image = photograph();
    const int zoom = static_cast<int>(benchState.range(0));
    const PictureMapping mapping { 1200 * zoom, 800 * zoom, { 600 * zoom - 640, 400 * zoom - 400 } };
    for (auto _ : benchState)
        benchmark::DoNotOptimize(scaledPart(image, mapping, { 1280, 800 }).data);
}

} // namespace

BENCHMARK(BM_ScaledPart)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
// Arguments: zoom, change between renders (0 none, 1 selection, 2 pan by 3
// pixels, 3 pan by 60 pixels, 4 a wheel notch), edit mode (0 Default, 2
// Segmentation).
BENCHMARK(BM_ZoomedRender)
    ->ArgNames({ "zoom", "change", "mode" })
    ->ArgsProduct({ { 1, 4, 16 }, { 0, 1 }, { 0, 2 } })
    ->ArgsProduct({ { 4, 16 }, { 2, 3, 4 }, { 0, 2 } })
    ->Unit(benchmark::kMillisecond);
// Arguments: zoom, notch (1 in, 0 out).
BENCHMARK(BM_ZoomPreview)
    ->ArgNames({ "zoom", "in" })
    ->ArgsProduct({ { 4, 16 }, { 0, 1 } })
    ->Unit(benchmark::kMillisecond);
// Arguments: change between renders (0 none, 1 mouse move to another guide,
// 2 new outline and mask), renderer (0 full redraw, 1 all shortcuts).
BENCHMARK(BM_SegmentationSession)
    ->ArgNames({ "change", "fast" })
    ->ArgsProduct({ { 0, 1, 2 }, { 0, 1 } })
    ->Unit(benchmark::kMillisecond);

// Arguments: edit mode (0 Default, 2 Segmentation), variant (0 full redraw,
// 1 kept scaled image only, 2 all shortcuts), change between renders (0 none,
// 1 selection, 2 held annotation moved).
BENCHMARK(BM_Render)
    ->ArgNames({ "mode", "variant", "change" })
    ->ArgsProduct({ { 0, 2 }, { 0, 1, 2 }, { 0, 1, 2 } })
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShowImage)->Unit(benchmark::kMillisecond);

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
