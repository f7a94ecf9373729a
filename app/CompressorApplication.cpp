#include "app/CompressorApplication.h"

#include <QtCore/private/qmetaobject_p.h>
#include <QtCore/private/qobject_p.h>
#include <QtCore/private/qthread_p.h>

namespace {

// QEvent keeps its "posted" mark private. A pending event that we delete while
// the posted-event list is locked must lose that mark first, or its destructor
// would try to take the event out of the list again. The mark is the lowest
// bit of the field that follows the event type.
struct PostedMark : private QEvent {
    static void clear(QEvent* event) { (&static_cast<PostedMark*>(event)->t)[1] &= ushort(~0x0001); }
};

} // namespace

namespace compressor_detail {

int signalIndexOf(const QMetaMethod& signal)
{
    return QMetaObjectPrivate::signalIndex(signal);
}

bool compressMetaCall(const QHash<const QMetaObject*, QSet<int>>& registry, QEvent* event, QObject* receiver,
    QPostEventList* postedEvents)
{
    auto* call = static_cast<QMetaCallEvent*>(event);
    const QObject* sender = call->sender();
    if (!sender)
        return false;
    const auto signals_ = registry.constFind(sender->metaObject());
    if (signals_ == registry.constEnd() || signals_->isEmpty() || !signals_->contains(call->signalId()))
        return false;

    for (QPostEvent& pending : *postedEvents) {
        if (pending.receiver != receiver || !pending.event || pending.event->type() != QEvent::MetaCall)
            continue;
        auto* older = static_cast<QMetaCallEvent*>(pending.event);
        if (older->sender() != sender || older->signalId() != call->signalId() || older->id() != call->id())
            continue;
        PostedMark::clear(pending.event);
        delete pending.event;
        pending.event = event;
        return true;
    }
    return false;
}

} // namespace compressor_detail
