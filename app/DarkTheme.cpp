/*
 * Builds the dark look (a palette and a tooltip style sheet) and switches the running program
 * between it and the light look. The style and palette go through QApplication's static calls. The
 * style sheet goes through qApp only when the application object exists.
 */
#include "app/DarkTheme.h"

#include "editor/ClassList.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

QPalette darkPalette()
{
    const QColor grey(45, 45, 45);
    const QColor disabled(127, 127, 127);
    const QColor blue(42, 130, 218);

    QPalette palette;
    palette.setColor(QPalette::Window, grey);
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Base, QColor(18, 18, 18));
    palette.setColor(QPalette::AlternateBase, grey);
    palette.setColor(QPalette::ToolTipBase, Qt::white);
    palette.setColor(QPalette::ToolTipText, Qt::white);
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::Button, grey);
    palette.setColor(QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::BrightText, Qt::red);
    palette.setColor(QPalette::Link, blue);
    palette.setColor(QPalette::Highlight, blue);
    palette.setColor(QPalette::HighlightedText, Qt::black);

    // These brushes apply only to the named colour group and override the colours set above for
    // all groups. They give the active button its grey and dim the disabled texts.
    palette.setBrush(QPalette::Active, QPalette::Button, QBrush(grey, Qt::SolidPattern));
    palette.setBrush(QPalette::Disabled, QPalette::Light, QBrush(grey, Qt::SolidPattern));
    palette.setBrush(QPalette::Disabled, QPalette::Text, QBrush(disabled, Qt::SolidPattern));
    palette.setBrush(QPalette::Disabled, QPalette::ButtonText, QBrush(disabled, Qt::SolidPattern));
    palette.setBrush(QPalette::Disabled, QPalette::WindowText, QBrush(disabled, Qt::SolidPattern));
    palette.setBrush(QPalette::Disabled, QPalette::HighlightedText, QBrush(disabled, Qt::SolidPattern));
    return palette;
}

QString darkStyleSheet()
{
    return QStringLiteral("QToolTip { color: #ffffff; background-color: #2a82da; border: 1px solid white; }");
}

void applyDarkTheme()
{
    QApplication::setStyle(QStyleFactory::create("fusion"));
    QApplication::setPalette(darkPalette());
}

void applyDarkStyleSheet()
{
    // Before the application object is created qApp is null, and the style sheet is then left
    // unset.
    if (qApp)
        qApp->setStyleSheet(darkStyleSheet());
}

void switchTheme(bool dark)
{
    // The name lists' row colours are switched in both directions, before the palette changes.
    setNameListDarkRows(dark);
    if (dark) {
        applyDarkTheme();
        applyDarkStyleSheet();
        return;
    }
    if (qApp)
        qApp->setStyleSheet(QString());
    QApplication::setStyle(QStyleFactory::create("fusion"));
    // The light look is fusion's own standard palette, not a palette built here.
    QApplication::setPalette(QApplication::style()->standardPalette());
}
