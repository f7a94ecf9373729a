#pragma once

#include "annotation/SettingsStore.h"

#include <QApplication>
#include <QHash>
#include <QMetaMethod>
#include <QSet>

struct QMetaObject;
class QPostEventList;

// Merging of queued slot calls: for a registered (sender class, signal) pair,
// a queued call that finds an older, still pending call of the same sender,
// signal and slot on the same receiver replaces it. The newer call takes the
// older one's place in the queue and carries the newest arguments, so a burst
// of updates is delivered once. Unregistered calls are all delivered.
namespace compressor_detail {
// Replaces a matching pending meta-call in `postedEvents` by `event`; false
// when nothing matches (the caller then queues the event as usual).
// The index a queued call carries for `signal` (its index among the signals
// of its class and base classes).
int signalIndexOf(const QMetaMethod& signal);

bool compressMetaCall(const QHash<const QMetaObject*, QSet<int>>& registry, QEvent* event, QObject* receiver,
    QPostEventList* postedEvents);
} // namespace compressor_detail

template <class Base> class CompressorApplicationT : public Base {
public:
    CompressorApplicationT(int& argc, char** argv)
        : Base(argc, argv)
    {
    }
    ~CompressorApplicationT() override { registry.clear(); }

    // Allows compression of queued calls of `signal` emitted by objects of
    // class `senderClass`.
    void registerCompressedSignal(const QMetaObject* senderClass, const QMetaMethod& signal)
    {
        registry[senderClass].insert(compressor_detail::signalIndexOf(signal));
    }

    // One event is one user action (or one step of the program's own): the
    // settings it changes go to the file together, once it has been handled.
    bool notify(QObject* receiver, QEvent* event) override
    {
        const SettingsStore::WriteGroup group;
        return Base::notify(receiver, event);
    }

protected:
    bool compressEvent(QEvent* event, QObject* receiver, QPostEventList* postedEvents) override
    {
        if (event->type() != QEvent::MetaCall)
            return Base::compressEvent(event, receiver, postedEvents);
        return compressor_detail::compressMetaCall(registry, event, receiver, postedEvents);
    }

private:
    QHash<const QMetaObject*, QSet<int>> registry;
};

using CompressorApplication = CompressorApplicationT<QApplication>;
