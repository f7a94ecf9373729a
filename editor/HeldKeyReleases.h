#pragma once

#include "editor/KeyRepeatFilter.h"

#include <QTimer>

#include <functional>

// The view's key releases, with the releases of drag keys held back for a
// moment (KeyRepeatFilter): on X11 a held key can arrive as release and press
// pairs without the auto-repeat flag, and only a release that no press
// follows at once reaches the editor. The drag keys are KeyMap's. Every release, held back or not, is
// delivered through onRelease on the window's thread, in the order the keys
// were released.
class HeldKeyReleases {
public:
    HeldKeyReleases();
    HeldKeyReleases(const HeldKeyReleases&) = delete;
    HeldKeyReleases& operator=(const HeldKeyReleases&) = delete;

    // A release delivered to the editor.
    std::function<void(int key)> onRelease;

    // A key press; returns whether it is auto-repeat (the flag, or the press
    // half of a release-press pair). Any other press first delivers the
    // release held back.
    bool press(int key, bool autoRepeat);
    // A key release (auto-repeat releases are ignored).
    void release(int key, bool autoRepeat);
    // Delivers the release held back now (something that must come after it
    // happens: another key, the view losing the keyboard).
    void flush();
    // Forgets the release held back: every drag key is being released anyway.
    void discard() { filter_.flush(); }

private:
    void deliverDue();

    KeyRepeatFilter filter_;
    QTimer timer_;
};
