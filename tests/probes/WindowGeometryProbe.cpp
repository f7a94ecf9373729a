// Builds the main window as the program does, shows it on the display it is
// given (a private X server in the end-to-end tests) and prints, as JSON on
// standard output, the screen's available area, the window's frame and the
// geometry of every visible widget of the left column (and where the right
// column's named widgets are), then quits.
//
//   lumitag_geometry_probe DATA_ROOT [light]
#include "annotation/DataRoot.h"
#include "app/CompressorApplication.h"
#include "app/DarkTheme.h"
#include "app/MainWindow.h"
#include "app/MainWindowUi.h"
#include "app/Startup.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QFrame>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <cstdio>

namespace {

QJsonArray rect(const QRect& r)
{
    return { r.x(), r.y(), r.width(), r.height() };
}

QRect globalRect(const QWidget* widget)
{
    return { widget->mapToGlobal(QPoint(0, 0)), widget->size() };
}

} // namespace

int main(int argc, char** argv)
{
    nameApplication();
    if (argc < 2) {
        std::fputs("usage: lumitag_geometry_probe DATA_ROOT [light]\n", stderr);
        return 2;
    }
    const bool dark = !(argc > 2 && QByteArray(argv[2]) == "light");
    if (dark)
        applyDarkTheme();
    CompressorApplication app(argc, argv);
    if (dark)
        applyDarkStyleSheet();
    setDataRoot(QString::fromLocal8Bit(argv[1]));

    MainWindow window;
    window.showNormal();
    if (!QTest::qWaitForWindowExposed(&window, 20000)) {
        std::fputs("the window was not exposed\n", stderr);
        return 1;
    }
    // Let the window manager (if any) and the layouts settle.
    QTest::qWait(500);

    QJsonObject report;
    report["scale"] = window.displayScale();
    report["available"] = rect(window.screen()->availableGeometry());
    report["frame"] = rect(window.frameGeometry());
    report["window"] = rect(window.geometry());
    report["minimumSizeHint"] = QJsonArray { window.minimumSizeHint().width(), window.minimumSizeHint().height() };

    const auto* left = window.findChild<QFrame*>("Frame_Left");
    const auto* scrollArea = window.findChild<QScrollArea*>("scrollArea");
    if (!left || !scrollArea) {
        std::fputs("the left column is missing\n", stderr);
        return 1;
    }
    report["column"] = rect(globalRect(left));
    report["viewport"] = rect(globalRect(scrollArea->viewport()));
    report["horizontalScrollBarVisible"] = scrollArea->horizontalScrollBar()->isVisible();
    QJsonArray widgets;
    for (const QWidget* widget : left->findChildren<QWidget*>()) {
        if (!widget->isVisible() || widget->objectName().isEmpty() || widget->objectName().startsWith("qt_"))
            continue;
        QJsonObject entry;
        entry["name"] = widget->objectName();
        entry["class"] = widget->metaObject()->className();
        entry["rect"] = rect(globalRect(widget));
        entry["scrolls"] = widget != scrollArea && scrollArea->isAncestorOf(widget);
        // What the widget needs to show its text (buttons) or its frame and
        // arrows (spin boxes) whole.
        const bool needsWholeHint
            = qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget);
        entry["needs"] = needsWholeHint ? widget->sizeHint().width() : widget->minimumSizeHint().width();
        widgets.append(entry);
    }
    report["widgets"] = widgets;
    // The right column's named widgets, where they are only (for tests that
    // click them).
    QJsonArray rightWidgets;
    if (const auto* right = window.findChild<QFrame*>("Frame_Right")) {
        for (const QWidget* widget : right->findChildren<QWidget*>()) {
            if (!widget->isVisible() || widget->objectName().isEmpty() || widget->objectName().startsWith("qt_"))
                continue;
            rightWidgets.append(QJsonObject { { "name", widget->objectName() }, { "rect", rect(globalRect(widget)) } });
        }
    }
    report["rightWidgets"] = rightWidgets;
    std::fputs(QJsonDocument(report).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputs("\n", stdout);
    return 0;
}
