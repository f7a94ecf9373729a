#pragma once

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A private X server (Xvfb) for end-to-end tests of the real program, with
// xdotool to find windows and type keys or move the mouse.
class XServer {
public:
    // A server with one screen of the given size (width x height x depth).
    explicit XServer(const QString& screen = "1600x1000x24");
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool isRunning() const { return !display_.isEmpty(); }
    QString display() const { return display_; }
    QString error() const { return error_; }

    // An environment for a program on this server with its own home, config
    // and temporary folders under `home`.
    QProcessEnvironment environment(const QString& home) const;

    // Runs xdotool with the arguments; returns its standard output (trimmed).
    QString xdotool(const QStringList& arguments, int timeoutMs = 10000, int* exitCode = nullptr) const;

    // The first visible window whose name matches the regular expression,
    // waiting up to timeoutMs; empty when none appeared.
    QString waitForWindow(const QString& namePattern, int timeoutMs = 60000) const;

    // The first visible window of the process, waiting up to timeoutMs.
    QString waitForProcessWindow(qint64 pid, int timeoutMs = 60000) const;

    // Focuses the window and types the keys (xdotool key syntax, e.g. "alt+f").
    void key(const QString& window, const QString& keys) const;

    // What the screen shows now, read from the server's frame buffer; null
    // when it cannot be read.
    QImage screen() const;

private:
    std::unique_ptr<QProcess> server_;
    // The server keeps its screen here as an XWD file, for screen().
    QTemporaryDir frameBuffer_;
    QString display_;
    QString error_;
};

// Starts the real lumitag executable with the environment and arguments.
std::unique_ptr<QProcess> startLumitag(const QProcessEnvironment& environment, const QStringList& arguments);

// Copies a folder tree; returns false on the first failure.
bool copyTree(const QString& from, const QString& to);
