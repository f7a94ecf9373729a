// The panel's application-wide event filter: every key and mouse event of the
// image view and of the name list reaches the editing rules from here, chosen
// by the object name of the receiver.
#include "app/LumitagWidget.h"

#include "editor/AnnotationEditor.h"
#include "editor/CursorControl.h"
#include "editor/ImageAnnotationWidget.h"
#include "ui_LumitagWidget.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>

bool LumitagWidget::eventFilter(QObject* watched, QEvent* event)
{
    noteUserAction(event);
    if (routeReviewKey(watched, event) || routeWindowEvent(watched, event))
        return true;
    const QString name = watched->objectName();
    // Any list or tree viewport of the application counts as the name list,
    // so the keyboard follows the mouse between the image and the lists; the
    // image list keeps its own keys (Enter opens an image).
    if (name == "listView_Names" || (name == "qt_scrollarea_viewport" && !inImageList(watched)))
        return routeNameListEvent(event);
    if (name == "imageWidget")
        return routeViewEvent(event);
    return false;
}

bool LumitagWidget::routeNameListEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
        ui_->listView_Names->setFocus();
        return true;
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        editor_->handleNameListKey(key->key(), key->modifiers(), classList_->rowAt(cursorControl().pos()));
        return true;
    }
    default:
        return false;
    }
}

bool LumitagWidget::routeViewEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        return routeViewMouseEvent(static_cast<QMouseEvent*>(event));
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Esc stops a carrying after the frame it works on, keeping the
        // frames carried so far.
        if (key->key() == Qt::Key_Escape && carry_.active()) {
            carry_.stop();
            return true;
        }
        // Esc stops model work while some runs or waits; otherwise it keeps
        // its meaning for the editor.
        if (key->key() == Qt::Key_Escape && (models_.cancellable() || openingWaitsForWorkAhead())) {
            cancelModelWork();
            return true;
        }
        viewKeyPress(key->key(), key->modifiers(), key->isAutoRepeat());
        return true;
    }
    case QEvent::KeyRelease: {
        const auto* key = static_cast<QKeyEvent*>(event);
        keyReleases_.release(key->key(), key->isAutoRepeat());
        return true;
    }
    case QEvent::Wheel:
        viewWheel(*static_cast<QWheelEvent*>(event));
        return true;
    default:
        return false;
    }
}

bool LumitagWidget::routeViewMouseEvent(const QMouseEvent* mouse)
{
    ImageAnnotationWidget& view = *ui_->imageWidget;
    switch (mouse->type()) {
    case QEvent::MouseButtonPress:
        // A middle drag pans the zoomed image.
        if (mouse->button() == Qt::MiddleButton && !view.editing) {
            panFrom_ = mouse->pos();
            return true;
        }
        editor_->handleMousePress(mouse->button(), mouse->pos() - view.imageOffset(), mouse->modifiers());
        refreshUnsavedMark();
        return true;
    case QEvent::MouseMove:
        if (panFrom_ && (mouse->buttons() & Qt::MiddleButton)) {
            editor_->panView(mouse->pos() - *panFrom_);
            panFrom_ = mouse->pos();
            return true;
        }
        panFrom_.reset();
        // A left release that did not reach the view ends the press first.
        if (editor_->pressPending() && !(mouse->buttons() & Qt::LeftButton))
            editor_->handleMouseRelease(Qt::LeftButton, mouse->pos() - view.imageOffset());
        editor_->handleMouseMove(mouse->pos() - view.imageOffset());
        return true;
    default: // MouseButtonRelease
        if (mouse->button() == Qt::MiddleButton)
            panFrom_.reset();
        if (mouse->button() == Qt::LeftButton && editor_->pressPending()) {
            editor_->handleMouseRelease(Qt::LeftButton, mouse->pos() - view.imageOffset());
            refreshUnsavedMark();
            return true;
        }
        return false;
    }
}

void LumitagWidget::viewWheel(const QWheelEvent& wheel)
{
    // Some platforms turn a Shift+wheel turn into a horizontal one.
    const QPoint angle = wheel.angleDelta();
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    // Alt with the wheel sizes the brush and the eraser.
    if ((wheel.modifiers() & Qt::AltModifier) && delta != 0 && editor_->modifiedWheel(delta / 120.0))
        return;
    if (!(wheel.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))) {
        // The plain wheel zooms at the cursor: 120 is one notch.
        if (delta != 0) {
            if (wheelZoomSteps_.empty())
                QMetaObject::invokeMethod(this, &LumitagWidget::applyWheelZoom, Qt::QueuedConnection);
            wheelZoomSteps_.emplace_back(
                wheel.position().toPoint(), std::pow(AnnotationEditor::zoomStep, delta / 120.0));
        }
        return;
    }
    if (delta > 0)
        stepImage(-1);
    else if (delta < 0)
        stepImage(+1);
}

void LumitagWidget::applyWheelZoom()
{
    ImageAnnotationWidget& view = *ui_->imageWidget;
    const std::vector<std::pair<QPoint, double>> steps = std::move(wheelZoomSteps_);
    wheelZoomSteps_.clear();
    // A quick preview now, the exact picture once the wheel rests.
    const ImageAnnotationWidget::DeferredRender oneRender(view, true);
    // Each turn zooms at its own point as it would alone; the view's offset
    // changes with every step.
    for (const auto& [at, factor] : steps)
        editor_->zoomView(at - view.imageOffset(), factor);
}
