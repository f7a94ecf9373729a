/*
 * Keeps one released key back: a press of the same key absorbs it, as auto-repeat does, while
 * another key's release, due after holdMs, or flush hands it out.
 */
#include "editor/KeyRepeatFilter.h"

std::optional<int> KeyRepeatFilter::holdRelease(int key, qint64 now)
{
    std::optional<int> earlier;
    // Releasing the same key again only restarts its wait.
    if (heldKey_ && *heldKey_ != key)
        earlier = heldKey_;
    heldKey_ = key;
    heldAt_ = now;
    return earlier;
}

bool KeyRepeatFilter::absorbPress(int key)
{
    if (!heldKey_ || *heldKey_ != key)
        return false;
    heldKey_.reset();
    return true;
}

std::optional<int> KeyRepeatFilter::due(qint64 now)
{
    if (!heldKey_ || now - heldAt_ < holdMs)
        return std::nullopt;
    return flush();
}

std::optional<int> KeyRepeatFilter::flush()
{
    const std::optional<int> key = heldKey_;
    heldKey_.reset();
    return key;
}
