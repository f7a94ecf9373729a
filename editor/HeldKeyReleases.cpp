/*
 * Wraps KeyRepeatFilter with a single-shot timer: drag-key releases are handed to the filter and
 * delivered when the timer finds them due, while other key events first flush what is held,
 * keeping delivery in release order.
 */
#include "editor/HeldKeyReleases.h"

#include "editor/KeyMap.h"

#include <QDateTime>

namespace {

bool isDragKey(int key)
{
    // A throwaway DragFlags only lets dragFlagForKey answer whether the key has a flag.
    DragFlags probe;
    return dragFlagForKey(probe, key) != nullptr;
}

} // namespace

HeldKeyReleases::HeldKeyReleases()
{
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] { deliverDue(); });
}

bool HeldKeyReleases::press(int key, bool autoRepeat)
{
    if (!autoRepeat && filter_.absorbPress(key))
        return true;
    flush();
    return autoRepeat;
}

void HeldKeyReleases::release(int key, bool autoRepeat)
{
    if (autoRepeat)
        return;
    if (!isDragKey(key)) {
        flush();
        onRelease(key);
        return;
    }
    if (const auto earlier = filter_.holdRelease(key, QDateTime::currentMSecsSinceEpoch()))
        onRelease(*earlier);
    timer_.start(static_cast<int>(KeyRepeatFilter::holdMs));
}

void HeldKeyReleases::flush()
{
    if (const auto key = filter_.flush())
        onRelease(*key);
}

void HeldKeyReleases::deliverDue()
{
    if (const auto key = filter_.due(QDateTime::currentMSecsSinceEpoch()))
        onRelease(*key);
    else if (filter_.holding())
        timer_.start(static_cast<int>(KeyRepeatFilter::holdMs));
}
