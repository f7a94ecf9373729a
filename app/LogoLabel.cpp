/*
 * Any mouse-button press opens the URL made from the application's organization domain through the
 * desktop opener; move events set the hand cursor.
 */
#include "app/LogoLabel.h"

#include "app/DesktopOpener.h"

#include <QCoreApplication>
#include <QUrl>

namespace Vantor {

LogoLabel::LogoLabel(QWidget* parent)
    : QLabel(parent)
{
}

LogoLabel::~LogoLabel() = default;

void LogoLabel::mousePressEvent(QMouseEvent*)
{
    desktopOpener().openUrl(QUrl(QCoreApplication::organizationDomain()));
}

void LogoLabel::mouseMoveEvent(QMouseEvent*)
{
    setCursor(Qt::PointingHandCursor);
}

} // namespace Vantor
