#pragma once

#include "PanelFixture.h"

#include "annotation/SettingsStore.h"
#include "editor/ImageAnnotationWidget.h"
#include "editor/KeyRepeatFilter.h"
#include "widget_support/FakeCursor.h"
#include "widget_support/ScriptedDialogs.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRadioButton>
#include <QTest>
#include <QWheelEvent>

#include <memory>

// A shown panel driven through its application event filter, as the user
// drives it: mouse moves, clicks, keys and wheel turns over the image view,
// with a cursor that moves only when told.
class PanelInputTest : public PanelTest {
protected:
    // A shown panel with the first image open.
    void open(const QString& image = QString())
    {
        SettingsStore::setValue("DefaultImageFilePath", image.isEmpty() ? rootPath("set/a.png") : image);
        panel = makePanel();
        panel->resize(1084, 707);
        panel->show();
        QApplication::processEvents();
        ASSERT_GT(view().displayedCols(), 0);
    }

    // The panel applies the save policy when it closes: any question or message
    // then fails the test instead of waiting for an answer.
    void TearDown() override
    {
        ScriptedDialogs unexpected;
        panel.reset();
        PanelTest::TearDown();
    }

    ImageAnnotationWidget& view() const { return *panel->imageWidget(); }
    void choose(const char* radioButton) { child<QRadioButton>(*panel, radioButton)->setChecked(true); }

    // A widget point over a relative image position.
    QPoint widgetPoint(float x, float y) const
    {
        return view().imageOffset()
            + QPoint(static_cast<int>(x * view().displayedCols()), static_cast<int>(y * view().displayedRows()));
    }
    bool mouseMove(float x, float y)
    {
        QMouseEvent event(QEvent::MouseMove, widgetPoint(x, y), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        return settled(QApplication::sendEvent(&view(), &event));
    }
    bool mouseClick(float x, float y, Qt::MouseButton button = Qt::LeftButton)
    {
        QMouseEvent event(QEvent::MouseButtonPress, widgetPoint(x, y), button, button, Qt::NoModifier);
        const bool consumed = QApplication::sendEvent(&view(), &event);
        QMouseEvent release(QEvent::MouseButtonRelease, widgetPoint(x, y), button, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&view(), &release);
        return settled(consumed);
    }
    bool key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, QObject* receiver = nullptr)
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        return settled(QApplication::sendEvent(receiver ? receiver : &view(), &event));
    }
    // A real release: the panel holds a drag key's release back for a moment
    // (a press of the same key at once would make it auto-repeat), so the
    // events of that moment run before the test looks.
    bool keyUp(int key)
    {
        QKeyEvent event(QEvent::KeyRelease, key, Qt::NoModifier);
        const bool consumed = QApplication::sendEvent(&view(), &event);
        QTest::qWait(static_cast<int>(KeyRepeatFilter::holdMs) + 20);
        return settled(consumed);
    }
    bool wheel(int delta, Qt::KeyboardModifiers modifiers)
    {
        const QPoint at = widgetPoint(0.5f, 0.5f);
        QWheelEvent event(
            at, view().mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        const bool consumed = QApplication::sendEvent(&view(), &event);
        // Wheel zoom is applied once the events that came with it are
        // handled, first as a preview; the exact picture as when the wheel rests.
        QCoreApplication::sendPostedEvents(panel.get(), QEvent::MetaCall);
        if (view().previewShown())
            view().render();
        return settled(consumed);
    }

    // Model work runs in the background; unless a test looks at what happens
    // meanwhile (settleModels false), every input waits for it to end, so
    // the results are those of the steps run one after the other.
    // The model work and the saves the input started have ended (saves are
    // written on a thread of their own).
    bool settled(bool handled)
    {
        if (settleModels) {
            EXPECT_TRUE(panel->waitForModels(60000));
            panel->finishSaving();
        }
        return handled;
    }
    bool settleModels = true;

    FakeCursor cursor;
    std::unique_ptr<LumitagWidget> panel;
};
