#pragma once

#include <QtGlobal>

#include <optional>

// Tells a held key from a released one when the windowing system does not
// flag auto-repeat: on X11 a key held past the repeat delay can arrive as
// release and press pairs without the flag. A drag key's release is held back
// for a moment; a press of the same key within it makes both halves repeat,
// so the key stays held. Otherwise the release goes through late.
class KeyRepeatFilter {
public:
    // How long a release waits for the press of its repeat pair. The two
    // halves of a pair come at once; a person does not press again so soon.
    static constexpr qint64 holdMs = 30;

    // Holds back the release of key at time now. A release held back before
    // it (of another key) is returned to be delivered first.
    std::optional<int> holdRelease(int key, qint64 now);

    // A press of key: true when it is the repeat half of the held-back
    // release of the same key, which is then dropped too.
    bool absorbPress(int key);

    // The held-back release whose wait is over at time now, if any.
    std::optional<int> due(qint64 now);

    // The held-back release, taken at once (something that must come after
    // it happens).
    std::optional<int> flush();

    [[nodiscard]] bool holding() const { return heldKey_.has_value(); }

private:
    std::optional<int> heldKey_;
    qint64 heldAt_ = 0;
};
