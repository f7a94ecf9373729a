/*
 * Runs a private virtual X server for tests that drive the real program's windows, and sends
 * xdotool commands to it. The constructor finds a display number no other server holds, starts
 * Xvfb there and keeps it only once its socket appears; on any failure it leaves error_ set and no
 * server. environment() gives a child process that display and a home of its own, xdotool() runs
 * one command against it, and the window and key helpers build on xdotool(). The destructor stops
 * the server.
 */
#include "support/XServer.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <QCoreApplication>

XServer::XServer()
{
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    if (xvfb.isEmpty() || QStandardPaths::findExecutable("xdotool").isEmpty()) {
        error_ = "Xvfb and xdotool are needed (scripts/setup.sh installs them)";
        return;
    }
    // Several test programs may run at once: take the first free display.
    const int first = 100 + static_cast<int>(QCoreApplication::applicationPid() % 50) * 4;
    // Each process starts at 100 plus four times its pid modulo 50, so pid 1234 starts at 236 and
    // tries up to 435; numbers already taken are skipped.
    for (int number = first; number < first + 200; ++number) {
        // A lock file or socket left behind by a server that died also makes the number count as
        // taken.
        if (QFile::exists(QString("/tmp/.X%1-lock").arg(number)) ||
            QFile::exists(QString("/tmp/.X11-unix/X%1").arg(number)))
            continue;
        auto server = std::make_unique<QProcess>();
        server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server->setStandardOutputFile(QProcess::nullDevice());
        server->setStandardErrorFile(QProcess::nullDevice());
        // One 1600 x 1000 screen of 24-bit depth, reachable only through its local socket.
        server->start(xvfb, {QString(":%1").arg(number), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"});
        if (!server->waitForStarted(5000))
            continue;
        QElapsedTimer timer;
        timer.start();
        const QString socket = QString("/tmp/.X11-unix/X%1").arg(number);
        // The socket appears once the server is ready; polling every 20 ms for up to 10 s ends
        // early if the server exits.
        while (!QFile::exists(socket) && server->state() == QProcess::Running && timer.elapsed() < 10000)
            QThread::msleep(20);
        if (server->state() == QProcess::Running && QFile::exists(socket)) {
            server_ = std::move(server);
            display_ = QString(":%1").arg(number);
            return;
        }
        server->kill();
        server->waitForFinished(2000);
    }
    error_ = "no free X display";
}

XServer::~XServer()
{
    if (server_) {
        // Stop it gently first, and force it only if it is still running after 5 s.
        server_->terminate();
        if (!server_->waitForFinished(5000)) {
            server_->kill();
            server_->waitForFinished(2000);
        }
    }
}

QProcessEnvironment XServer::environment(const QString& home) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child keeps the test's environment but gets this display, the X platform instead of the
    // offscreen one prepareTestProgram sets, and config, data, runtime and temporary folders under
    // home, so it neither reads nor writes the user's own.
    env.insert("DISPLAY", display_);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_DATA_HOME", home + "/.local/share");
    env.insert("XDG_RUNTIME_DIR", home + "/runtime");
    env.insert("TMPDIR", home + "/tmp");
    QDir().mkpath(home + "/tmp");
    QDir().mkpath(home + "/runtime");
    QFile::setPermissions(home + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return env;
}

QString XServer::xdotool(const QStringList& arguments, int timeoutMs, int* exitCode) const
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display_);
    process.setProcessEnvironment(env);
    process.start("xdotool", arguments);
    // On timeout the command is killed and reported as exit code -1 with empty output; otherwise
    // the trimmed output comes back, whatever the exit code.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        if (exitCode)
            *exitCode = -1;
        return QString();
    }
    if (exitCode)
        *exitCode = process.exitCode();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

namespace {

QString pollForWindow(const XServer& x, const QStringList& search, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // A search prints one window id a line and nothing while no visible window matches; the first
    // id is returned, or an empty string once time runs out.
    while (timer.elapsed() < timeoutMs) {
        const QString found = x.xdotool(search);
        if (!found.isEmpty())
            return found.split('\n').first();
        QThread::msleep(100);
    }
    return QString();
}

}  // namespace

QString XServer::waitForWindow(const QString& namePattern, int timeoutMs) const
{
    return pollForWindow(*this, {"search", "--onlyvisible", "--name", namePattern}, timeoutMs);
}

QString XServer::waitForProcessWindow(qint64 pid, int timeoutMs) const
{
    return pollForWindow(*this, {"search", "--onlyvisible", "--pid", QString::number(pid)}, timeoutMs);
}

void XServer::key(const QString& window, const QString& keys) const
{
    // --sync waits until the focus has really moved, so the keys reach that window;
    // --clearmodifiers keeps modifier keys held elsewhere from changing them.
    xdotool({"windowfocus", "--sync", window});
    xdotool({"key", "--clearmodifiers", keys});
}

std::unique_ptr<QProcess> startLumitag(const QProcessEnvironment& environment, const QStringList& arguments)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->start(LUMITAG_EXECUTABLE, arguments);
    // Whether it started is not returned: callers see it in the process's state.
    process->waitForStarted(10000);
    return process;
}

bool copyTree(const QString& from, const QString& to)
{
    // Copies every file, hidden ones included, recreating its folders below to; empty folders are
    // not copied. QFile::copy does not overwrite, so a file already at a target ends the copy with
    // false and leaves what was copied so far.
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    QDir().mkpath(to);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + "/" + QDir(from).relativeFilePath(source);
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (!QFile::copy(source, target))
            return false;
    }
    return true;
}
