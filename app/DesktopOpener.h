#pragma once

#include <QUrl>

// Hands URLs and files to the desktop (browser, default application, file
// manager). The program uses the real desktop; tests install a recorder so
// nothing is launched.
class DesktopOpener {
public:
    virtual ~DesktopOpener() = default;
    // Returns whether the desktop accepted the URL.
    virtual bool openUrl(const QUrl& url) = 0;
};

// The opener in use: the real desktop unless a test installed another.
DesktopOpener& desktopOpener();

// Installs an opener (not owned); nullptr brings back the real one.
void setDesktopOpener(DesktopOpener* opener);
