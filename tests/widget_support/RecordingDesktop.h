#pragma once

#include "app/DesktopOpener.h"

#include <QList>
#include <QUrl>

// Records the URLs handed to the desktop instead of opening them. Installed
// for the lifetime of the object.
class RecordingDesktop final : public DesktopOpener {
public:
    RecordingDesktop() { setDesktopOpener(this); }
    ~RecordingDesktop() override { setDesktopOpener(nullptr); }
    bool openUrl(const QUrl& url) override
    {
        opened.append(url);
        return accept;
    }
    QList<QUrl> opened;
    // What the desktop answers: false as when it has no program for the file.
    bool accept = true;
};
