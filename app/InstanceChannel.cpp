/*
 * Lets a second start of the program hand a path to the one already running, over a local socket
 * named after the application. The running instance listens, answers each request line "open
 * <absolute path>" with "ok" or "error <reason>", closes the connection and afterwards calls the
 * handler with the path. handOverToRunningInstance is the other side: it sends that line and turns
 * a failure at any step into a message, and success into an empty string.
 */
#include "app/InstanceChannel.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

namespace {

const QByteArray kOpen = "open ";

} // namespace

QString instanceChannelName()
{
    return QCoreApplication::applicationName() + ".instance";
}

InstanceChannel::InstanceChannel(std::function<void(const QString& path)> handler, QObject* parent)
    : QObject(parent)
    , handler_(std::move(handler))
    , server_(new QLocalServer(this))
{
    // Limits the socket to connections from the same user.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->setMaxPendingConnections(4);
    connect(server_, &QLocalServer::newConnection, this, &InstanceChannel::handleConnection);
}

InstanceChannel::~InstanceChannel() = default;

bool InstanceChannel::listen(const QString& name)
{
    if (server_->listen(name))
        return true;
    // Only the holder of the lock gets here: a socket by that name was left
    // by an instance that died.
    QLocalServer::removeServer(name);
    if (server_->listen(name))
        return true;
    // Kept for the caller when the second attempt fails too.
    error_ = server_->errorString();
    return false;
}

void InstanceChannel::handleConnection()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // Each socket deletes itself once disconnected, so none outlives its connection.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A client that never finishes its line is dropped after a while.
        QTimer::singleShot(10000, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // A readyRead may bring only part of a line; nothing is read until a whole line is
            // there, and more than kMaxMessageBytes without a newline is refused.
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxMessageBytes) {
                    socket->write("error message too long\n");
                    socket->disconnectFromServer();
                }
                return;
            }
            const QByteArray line = socket->readLine(kMaxMessageBytes + 1).trimmed();
            QString answer;
            if (!line.startsWith(kOpen)) {
                answer = "unknown request";
            } else {
                const QString path = QString::fromUtf8(line.mid(kOpen.size()));
                // Relative paths are refused because the two processes' working directories can
                // differ; the sending side always sends an absolute path.
                if (path.isEmpty() || !QFileInfo(path).isAbsolute())
                    answer = "not an absolute path";
                else if (!QFileInfo::exists(path))
                    answer = "no such file or folder: " + path;
            }
            // The reply is written before the handler runs.
            socket->write(answer.isEmpty() ? QByteArray("ok\n") : "error " + answer.toUtf8() + "\n");
            socket->flush();
            socket->disconnectFromServer();
            // Opening may ask the user about the image left (save or not); the
            // starter does not wait for that, it has its answer.
            if (answer.isEmpty()) {
                const QString path = QString::fromUtf8(line.mid(kOpen.size()));
                // Deferred with a zero timer so the handler runs after this slot returns, with the
                // reply already sent.
                QTimer::singleShot(0, this, [this, path] { handler_(path); });
            }
        });
    }
}

QString handOverToRunningInstance(const QString& name, const QString& path, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    // A failed connection means no instance is listening under that name.
    if (!socket.waitForConnected(timeoutMs))
        return "no running instance answered (" + socket.errorString() + ")";
    const QByteArray absolute = QFileInfo(path).absoluteFilePath().toUtf8();
    // A newline would end the request early, and the length limit keeps "open ", the path and "\n"
    // within kMaxMessageBytes.
    if (absolute.contains('\n') || absolute.size() > InstanceChannel::kMaxMessageBytes - kOpen.size() - 1)
        return "the path cannot be handed over";
    socket.write(kOpen + absolute + "\n");
    if (!socket.waitForBytesWritten(timeoutMs))
        return "the running instance did not take the path (" + socket.errorString() + ")";
    QByteArray answer;
    while (!answer.contains('\n')) {
        if (!socket.waitForReadyRead(timeoutMs))
            return "the running instance did not answer";
        answer += socket.readAll();
        // After 4096 bytes without a newline, reading stops and the whole text is taken as the
        // answer.
        if (answer.size() > 4096)
            break;
    }
    answer = answer.left(answer.indexOf('\n')).trimmed();
    if (answer == "ok")
        return QString();
    // A reply that is neither "ok" nor starts with "error " gives a generic message; otherwise the
    // six characters "error " are cut off.
    return answer.startsWith("error ") ? QString::fromUtf8(answer.mid(6)) : "an unexpected answer";
}
