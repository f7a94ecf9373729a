/*
 * Runs a private Xvfb for tests and drives it from outside. The constructor starts the server and
 * reads the display number the server chose; environment(), xdotool() and the window waits all aim
 * at that display. screen() reads the frame buffer that Xvfb writes as an XWD file into the folder
 * passed with -fbdir, so a test can inspect what is on screen. When setup fails, error_ holds the
 * reason and server_ stays empty. startLumitag and copyTree start the program with a prepared
 * environment and data folder.
 */
#include "widget_support/XServer.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

XServer::XServer(const QString& screen)
{
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    if (xvfb.isEmpty() || QStandardPaths::findExecutable("xdotool").isEmpty()) {
        error_ = "Xvfb and xdotool are needed (scripts/setup.sh installs them)";
        return;
    }
    // Several test programs may run at once. Xvfb picks a free display
    // itself, under its own lock, and writes the number to the descriptor
    // given with -displayfd (here its standard output): choosing a number
    // here could race with another test program doing the same. -noreset:
    // by default the server resets when its last client goes (a killed
    // program, the last xdotool), and a program connecting during the reset
    // fails with "could not connect to display".
    auto server = std::make_unique<QProcess>();
    // Standard error is discarded; standard output is kept because -displayfd 1 writes the display
    // number there.
    server->setStandardErrorFile(QProcess::nullDevice());
    server->start(xvfb,
        { "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset", "-fbdir", frameBuffer_.path() });
    if (!server->waitForStarted(5000)) {
        error_ = "Xvfb did not start";
        return;
    }
    QByteArray number;
    QElapsedTimer timer;
    timer.start();
    // The number may arrive in pieces, so reading goes on until a whole line is in, the server
    // exits, or 20 seconds pass.
    while (!number.contains('\n') && server->state() == QProcess::Running && timer.elapsed() < 20000) {
        server->waitForReadyRead(500);
        number += server->readAllStandardOutput();
    }
    bool ok = false;
    // Output such as "12\n" trims to 12 and gives the display ":12"; output that is not a number
    // leaves ok false.
    const int display = number.trimmed().toInt(&ok);
    if (ok && server->state() == QProcess::Running) {
        server_ = std::move(server);
        display_ = QString(":%1").arg(display);
        return;
    }
    // A server that died or reported no number is killed, so no stray Xvfb is left behind.
    server->kill();
    server->waitForFinished(2000);
    error_ = "no free X display";
}

XServer::~XServer()
{
    if (server_) {
        // Terminate comes first so Xvfb can shut down and remove its display lock; it is killed
        // only if it is still running after 5 seconds.
        server_->terminate();
        if (!server_->waitForFinished(5000)) {
            server_->kill();
            server_->waitForFinished(2000);
        }
    }
}

QProcessEnvironment XServer::environment(const QString& home) const
{
    // Starting from the test's own environment keeps variables such as PATH; DISPLAY, the platform
    // and every home and XDG folder are then pointed at this server and the given home, so the
    // program touches nothing of the real user's.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display_);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_DATA_HOME", home + "/.local/share");
    env.insert("XDG_RUNTIME_DIR", home + "/runtime");
    env.insert("TMPDIR", home + "/tmp");
    // The XDG base directory rules require the runtime folder to exist and be readable only by its
    // owner (0700), which these calls set up.
    QDir().mkpath(home + "/tmp");
    QDir().mkpath(home + "/runtime");
    QFile::setPermissions(home + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return env;
}

QString XServer::xdotool(const QStringList& arguments, int timeoutMs, int* exitCode) const
{
    QProcess process;
    // Only DISPLAY is changed, so xdotool talks to this server and not the one the test may have
    // inherited.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display_);
    process.setProcessEnvironment(env);
    process.start("xdotool", arguments);
    // If xdotool hangs, it is killed and reported with exit code -1 and empty output.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        if (exitCode)
            *exitCode = -1;
        return QString();
    }
    if (exitCode)
        *exitCode = process.exitCode();
    // Trimming turns a search that found nothing into an empty string, which pollForWindow relies
    // on.
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

namespace {

// Repeats the xdotool search every 100 ms until it prints something or timeoutMs passes; a search
// prints one window id per line, and the first id is returned, or an empty string on timeout.
QString pollForWindow(const XServer& x, const QStringList& search, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        const QString found = x.xdotool(search);
        if (!found.isEmpty())
            return found.split('\n').first();
        QThread::msleep(100);
    }
    return QString();
}

} // namespace

QString XServer::waitForWindow(const QString& namePattern, int timeoutMs) const
{
    return pollForWindow(*this, { "search", "--onlyvisible", "--name", namePattern }, timeoutMs);
}

QString XServer::waitForProcessWindow(qint64 pid, int timeoutMs) const
{
    return pollForWindow(*this, { "search", "--onlyvisible", "--pid", QString::number(pid) }, timeoutMs);
}

void XServer::key(const QString& window, const QString& keys) const
{
    // --sync waits until focus has actually moved, so the keys reach this window; --clearmodifiers
    // keeps modifiers that are held down from changing the keys sent.
    xdotool({ "windowfocus", "--sync", window });
    xdotool({ "key", "--clearmodifiers", keys });
}

QImage XServer::screen() const
{
    // The XWD file: a header of 25 big-endian 32-bit fields and the window
    // name, the colour map, then the pixel rows.
    QFile file(frameBuffer_.filePath("Xvfb_screen0"));
    // A missing frame-buffer file gives a null image.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    // The 25 header fields take 100 bytes, and each field read below must lie inside them.
    if (data.size() < 100)
        return {};
    const auto field = [&data](int index) {
        const auto* bytes = reinterpret_cast<const uchar*>(data.constData()) + 4 * index;
        return (quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16) | (quint32(bytes[2]) << 8) | quint32(bytes[3]);
    };
    const quint32 headerSize = field(0);
    const int width = static_cast<int>(field(4));
    const int height = static_cast<int>(field(5));
    // XWD header fields: 4 and 5 are the width and height, 7 is the byte order (0 means least
    // significant byte first), 11 is bits per pixel, 12 is bytes per line, 14 to 16 are the colour
    // masks and 19 is the number of colour-map entries.
    const bool lsbFirst = field(7) == 0;
    const quint32 bitsPerPixel = field(11);
    const quint32 bytesPerLine = field(12);
    const quint32 redMask = field(14), greenMask = field(15), blueMask = field(16);
    const quint32 colours = field(19);
    // Pixel rows start after the header, which already includes the window name, and after 12
    // bytes per colour-map entry; for example, a 104-byte header with 256 entries puts them at 104
    // + 3072 = 3176.
    const qint64 pixels = qint64(headerSize) + qint64(colours) * 12;
    // Only 32-bit pixels are handled, and a file shorter than its rows require gives a null image
    // instead of a read past the end.
    if (bitsPerPixel != 32 || pixels + qint64(bytesPerLine) * height > data.size())
        return {};
    // Shifts the value down to the mask's lowest set bit and keeps the mask's bits; for example,
    // mask 0x00ff0000 and value 0x00123456 give a shift of 16 and the result 0x12.
    const auto channel = [](quint32 value, quint32 mask) {
        int shift = 0;
        while (mask && !(mask & 1u)) {
            mask >>= 1;
            ++shift;
        }
        return static_cast<int>((value >> shift) & mask);
    };
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uchar*>(data.constData()) + pixels + qint64(y) * bytesPerLine;
        for (int x = 0; x < width; ++x) {
            const uchar* p = row + 4 * x;
            // The four bytes are put together in the file's byte order before the masks are
            // applied.
            const quint32 value = lsbFirst
                ? quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24)
                : (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
            image.setPixel(x, y, qRgb(channel(value, redMask), channel(value, greenMask), channel(value, blueMask)));
        }
    }
    return image;
}

std::unique_ptr<QProcess> startLumitag(const QProcessEnvironment& environment, const QStringList& arguments)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->start(LUMITAG_EXECUTABLE, arguments);
    // The process is returned whether or not it started within 10 seconds, so the caller must
    // check its state.
    process->waitForStarted(10000);
    return process;
}

bool copyTree(const QString& from, const QString& to)
{
    // Walks every file, hidden ones included, through all subfolders; an empty folder is not
    // recreated.
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    QDir().mkpath(to);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + "/" + QDir(from).relativeFilePath(source);
        QDir().mkpath(QFileInfo(target).absolutePath());
        // QFile::copy does not overwrite an existing file, so copying into a folder that already
        // holds one of these files fails, and the first failure stops the copy.
        if (!QFile::copy(source, target))
            return false;
    }
    return true;
}
