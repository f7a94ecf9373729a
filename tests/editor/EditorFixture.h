/*
 * Provides the window-free harness shared by the editor tests. FakeHost answers the EditorHost
 * calls from fields a test sets and records every call in counters and lists for later checks.
 * EditorFixture builds a ViewState, an EditorState, a ClassList and a FakeCursor, with the editor
 * built last over references to them. Its helpers turn relative points into pixels of the 400 x
 * 200 displayed image.
 */
#pragma once

#include "editor/AnnotationEditor.h"
#include "support/AnnotationBuilders.h"
#include "widget_support/FakeCursor.h"

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QListView>
#include <QPixmap>

#include <functional>
#include <map>
#include <vector>

// The panel side, recorded.
class FakeHost final : public EditorHost {
public:
    // Returns the geometry that zoomView, panView, fitView and actualSizeView change, so
    // coordinate mapping in the editor follows those calls.
    DisplayedImage displayedImage() const override { return shown; }
    void renderView() override { ++renders; }
    void focusView() override { ++focusCalls; }
    QPoint panelCentreGlobal() const override { return { 500, 400 }; }
    // Global points are view points shifted 1000 pixels right, which keeps them from being
    // mistaken for view coordinates in assertions.
    QPoint viewToGlobal(const QPoint& viewPos) const override { return viewPos + QPoint(1000, 0); }
    bool quickSegmentationChecked() const override { return segmentationChecked; }
    // Records which class the editor asked about and answers with confirmAnswer, which is true
    // unless a test changes it.
    bool confirmRemoveClass(const QString& className) override
    {
        confirmQuestions << className;
        return confirmAnswer;
    }
    QString askNewClassName() override { return newClassName; }
    QStringList keypointNames(const QString& className) const override
    {
        // An unknown class has no schema and yields an empty list of keypoint names.
        const auto found = schemas.find(className);
        return found == schemas.end() ? QStringList() : found->second;
    }
    void saveAnnotations() override { ++saves; }
    void stepImage(int step) override { steps.push_back(step); }
    // Counts the request; with onQuickSegment unset the result never arrives, which leaves a box
    // segmentation waiting.
    void quickSegment() override
    {
        ++quickSegments;
        if (onQuickSegment)
            onQuickSegment();
    }
    void enterSegmentationMode() override { ++segmentationEntries; }
    void updateSegmentation() override { ++segmentationUpdates; }
    // Records the click point and overwrites the annotation's box with segmentedBox, so tests can
    // tell a point-segmented box from a drawn one.
    void segmentNewAnnotation(Annotation& annotation, const QPoint& click) override
    {
        segmentedClicks.push_back(click);
        annotation.rect = segmentedBox;
    }
    void dropSegmentedCopy() override { ++segmentedDrops; }
    void showStatusMessage(const QString& text) override { statusMessages << text; }
    // The image is 800 x 400 pixels (see actualSizeView).
    cv::Size imageSize() const override { return { 800, 400 }; }
    bool confirmReplaceHandOutline() override
    {
        ++handOutlineQuestions;
        return replaceHandOutline;
    }
    // Zooming doubles the displayed image about the widget point; panning
    // moves it; fitting gives the first geometry back.
    void zoomView(const QPoint& widgetPoint, double factor) override
    {
        zooms.push_back(factor);
        // The widget point keeps its relative place in the image. For example, zooming by 2 about
        // (210, 120) on the 400 x 200 image at (10, 20) gives relative (0.5, 0.5), a size of 800 x
        // 400 and an offset of (-190, -80); the int casts truncate.
        const int cols = static_cast<int>(shown.displayedCols * factor);
        const int rows = static_cast<int>(shown.displayedRows * factor);
        const QPointF relative(double(widgetPoint.x() - shown.imageOffset.x()) / shown.displayedCols,
            double(widgetPoint.y() - shown.imageOffset.y()) / shown.displayedRows);
        shown.imageOffset = widgetPoint - QPoint(int(relative.x() * cols), int(relative.y() * rows));
        shown.displayedCols = cols;
        shown.displayedRows = rows;
    }
    void panView(const QPoint& delta) override { shown.imageOffset += delta; }
    // Restores exactly the starting geometry of shown.
    void fitView() override { shown = DisplayedImage { { 10, 20 }, 400, 200 }; }
    // The image is 800 x 400 pixels: one image pixel per screen pixel is
    // twice the fitted size.
    void actualSizeView(const QPoint& widgetPoint) override
    {
        actualSizePoints.push_back(widgetPoint);
        // The factor is image width over displayed width: 800 / 400 = 2 from the fitted view, and
        // 1 once already at actual size.
        zoomView(widgetPoint, 800.0 / shown.displayedCols);
    }

    DisplayedImage shown { { 10, 20 }, 400, 200 };
    bool segmentationChecked = false;
    bool confirmAnswer = true;
    bool replaceHandOutline = false;
    int handOutlineQuestions = 0;
    QString newClassName;
    std::map<QString, QStringList> schemas;
    BoundingBox segmentedBox { 0.5f, 0.5f, 0.3f, 0.2f };
    QStringList confirmQuestions;
    QStringList statusMessages;
    std::vector<double> zooms;
    std::vector<QPoint> actualSizePoints;
    std::vector<int> steps;
    std::vector<QPoint> segmentedClicks;
    // What a box segmentation that lands at once does (none: it waits).
    std::function<void()> onQuickSegment;
    int renders = 0, focusCalls = 0, saves = 0, quickSegments = 0, segmentationEntries = 0, segmentationUpdates = 0,
        segmentedDrops = 0;
};

// A view state, the panel's editing state and name list, and the editor
// over them, on a displayed image of 400 x 200 pixels.
struct EditorFixture : ::testing::Test {
    // Each key's 2 x 2 pixmap has its own red level (0 to 9), so the icons differ from one
    // another.
    static ClassList::KeyIcons plainIcons()
    {
        ClassList::KeyIcons icons;
        for (int key = 0; key < 10; ++key) {
            QPixmap pixmap(2, 2);
            pixmap.fill(QColor(key, 0, 0));
            icons[key] = QIcon(pixmap);
        }
        return icons;
    }

    ViewState view;
    EditorState state;
    // view is declared first because the list is built from view.editMode, and editor last because
    // it takes the other members.
    ClassList names { view.editMode, plainIcons() };
    FakeHost host;
    FakeCursor cursor;
    AnnotationEditor editor { view, state, names, host };

    // Displayed-image pixel of a relative point.
    static QPoint at(float x, float y) { return { static_cast<int>(x * 400), static_cast<int>(y * 200) }; }

    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool repeat = false)
    {
        editor.handleKeyPress(key, modifiers, repeat);
    }
    void release(int key) { editor.handleKeyRelease(key, false); }
    void move(float x, float y) { editor.handleMouseMove(at(x, y)); }
    void click(float x, float y, Qt::MouseButton button = Qt::LeftButton)
    {
        editor.handleMousePress(button, at(x, y));
        editor.handleMouseRelease(button, at(x, y));
    }
    // Cursor travel in screen pixels, then the mouse event it causes.
    void drag(int dx, int dy)
    {
        // The fake cursor moves first, then the editor gets a move event at state.mousePos, the
        // position it already holds.
        cursor.travel(dx, dy);
        editor.handleMouseMove(state.mousePos);
    }

    // Each (name, confidence) pair becomes a ClassEntry whose third field is empty.
    static Annotation annotation(BoundingBox box, std::vector<std::pair<std::string, float>> classes = {})
    {
        Annotation result = annotationWith(box);
        for (const auto& [name, conf] : classes)
            result.classes.insert(ClassEntry { name, conf, {} });
        return result;
    }

    const Annotation* find(const BoundingBox& box) const
    {
        // Returns nullptr when no annotation has exactly this box.
        const auto found = findByBox(view.annotations, box);
        return found == view.annotations.end() ? nullptr : &*found;
    }
};
