#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;

// How a second start reaches the running instance: the running one listens on
// a local socket next to its single-instance lock; a start with an image path
// hands the path over instead of opening a window of its own.
//
// The socket is the user's own (only the user who started the program can
// connect), and a message is one line of at most kMaxMessageBytes: "open "
// followed by an absolute path. The reply is one line, "ok" or "error <why>".
class InstanceChannel : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxMessageBytes = 64 * 1024;

    // handler opens the path; it runs from the event loop after the starter
    // has its answer (an existing absolute path is answered "ok").
    explicit InstanceChannel(std::function<void(const QString& path)> handler, QObject* parent = nullptr);
    ~InstanceChannel() override;

    // Starts listening under name; a socket left by a process that died is
    // removed first (the caller holds the single-instance lock). False, with
    // error() saying why, when it cannot listen.
    bool listen(const QString& name);
    QString error() const { return error_; }

private:
    void handleConnection();

    std::function<void(const QString&)> handler_;
    QLocalServer* server_;
    QString error_;
};

// The socket name for the instance of this user (beside the lock file).
[[nodiscard]] QString instanceChannelName();

// Hands path (made absolute here) to the instance listening under name and
// waits up to timeoutMs for its answer. Empty when it opened the path,
// otherwise why not (no instance answered, or its error).
[[nodiscard]] QString handOverToRunningInstance(const QString& name, const QString& path, int timeoutMs = 5000);
