/*
 * Checks a QCoreApplication subclass that collapses queued signal calls. Once a signal is
 * registered by its class's meta-object and its method, several pending queued calls of that
 * signal reach each receiver once, carrying the newest arguments. Signals that are not registered
 * keep one delivery per emission. compressor() uses a static cast on the running application, so
 * the test program must create a CompressorApplication. The moc include at the end builds the
 * Q_OBJECT classes defined in this file.
 */
#include "app/CompressorApplication.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

namespace {

// Two signals with the same signature let one be registered for compression and the other serve as
// the uncompressed control.
class Sender : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void registered(int value);
    void unregistered(int value);
};

class Receiver : public QObject {
    Q_OBJECT
public:
    // Arguments in the order of delivery, so a test can compare both the count of calls and their
    // values.
    QList<int> values;
public Q_SLOTS:
    void take(int value) { values.append(value); }
};

CompressorApplication* compressor()
{
    return static_cast<CompressorApplication*>(QCoreApplication::instance());
}

} // namespace

TEST(CompressorApplication, RegisteredQueuedCallsCollapseIntoNewest)
{
    Sender sender;
    Receiver first;
    Receiver second;
    QObject::connect(&sender, &Sender::registered, &first, &Receiver::take, Qt::QueuedConnection);
    QObject::connect(&sender, &Sender::registered, &second, &Receiver::take, Qt::QueuedConnection);
    compressor()->registerCompressedSignal(&Sender::staticMetaObject, QMetaMethod::fromSignal(&Sender::registered));

    Q_EMIT sender.registered(1);
    Q_EMIT sender.registered(2);
    Q_EMIT sender.registered(3);
    // Queued calls run only when events are processed, so all three emissions are pending together
    // here.
    QCoreApplication::processEvents();
    // Each receiver gets one delivery, carrying the newest argument.
    EXPECT_EQ(first.values, QList<int> { 3 });
    EXPECT_EQ(second.values, QList<int> { 3 });
}

TEST(CompressorApplication, UnregisteredQueuedCallsAreAllDelivered)
{
    Sender sender;
    Receiver receiver;
    QObject::connect(&sender, &Sender::unregistered, &receiver, &Receiver::take, Qt::QueuedConnection);
    Q_EMIT sender.unregistered(1);
    Q_EMIT sender.unregistered(2);
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver.values, (QList<int> { 1, 2 }));

    // A registered signal of another class does not make this one compress.
    QObject other;
    Receiver plain;
    QObject::connect(
        &other, &QObject::objectNameChanged, &plain,
        [&plain](const QString& name) { plain.values.append(name.size()); }, Qt::QueuedConnection);
    other.setObjectName("a");
    other.setObjectName("bb");
    QCoreApplication::processEvents();
    // Names "a" and "bb" have sizes 1 and 2, so both deliveries arrived in order.
    EXPECT_EQ(plain.values, (QList<int> { 1, 2 }));
}

#include "CompressorApplicationTest.moc"
