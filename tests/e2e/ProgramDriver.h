#pragma once

// What the end-to-end tests of the editor share: finding an image on the
// screen by its colour, waiting for what the program draws or writes (never
// for a fixed time: image changes and saves may finish later on a loaded
// machine), the program's status lines on standard error, and the geometry of
// its window and of the left column's buttons.
#include "widget_support/LumitagXTest.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QThread>

#include <functional>
#include <memory>

namespace e2e {

// The screen area showing exactly this colour, or an empty rectangle.
inline QRect areaOf(const QImage& screen, QRgb colour)
{
    int left = screen.width(), top = screen.height(), right = -1, bottom = -1;
    for (int y = 0; y < screen.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(screen.constScanLine(y));
        for (int x = 0; x < screen.width(); ++x) {
            if ((row[x] & 0xffffff) != (colour & 0xffffff))
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// Closes the program's main window through File > Exit and returns its exit
// code (-1 when it did not end normally within 20 s; it is killed then).
// With saveUnsavedWork, a question about unsaved work (a start-up's finished
// auto-annotation is unsaved work) is answered with its default, Save all;
// without it, such a question makes the exit fail.
inline int exitThroughMenu(const XServer& x, QProcess& process, const QString& window, bool saveUnsavedWork = false)
{
    x.key(window, "alt+f");
    x.xdotool({ "key", "x" });
    if (saveUnsavedWork) {
        QElapsedTimer timer;
        timer.start();
        while (process.state() != QProcess::NotRunning && !process.waitForFinished(500) && timer.elapsed() < 20000) {
            const QStringList questions
                = x.xdotool({ "search", "--onlyvisible", "--name", "^Lumitag$" }).split('\n', Qt::SkipEmptyParts);
            if (questions.isEmpty())
                continue;
            x.xdotool({ "windowfocus", "--sync", questions.first() });
            x.xdotool({ "key", "Return" });
        }
    }
    // waitForFinished is false for a process that has already ended.
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Polls until the condition holds, up to timeoutMs; returns whether it did.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (true) {
        if (condition())
            return true;
        if (timer.elapsed() > timeoutMs)
            return false;
        QThread::msleep(100);
    }
}

// Waits until the colour shows at the same place for a moment (the window
// may still be laid out anew while the models load); its area, or an empty
// rectangle.
inline QRect waitForSteadyArea(const XServer& x, QRgb colour, int timeoutMs = 30000)
{
    QRect last, found;
    int steady = 0;
    waitUntil(
        [&] {
            const QRect area = areaOf(x.screen(), colour);
            steady = area.width() > 50 && area == last ? steady + 1 : 0;
            last = area;
            if (steady < 3)
                return false;
            found = area;
            return true;
        },
        timeoutMs);
    return found;
}

// The state of a file, to see that it was written again (a save replaces the
// file, so its modification time or its content changes).
struct FileStamp {
    bool exists = false;
    QDateTime modified;
    QByteArray content;

    static FileStamp of(const QString& path)
    {
        FileStamp stamp;
        QFile file(path);
        stamp.exists = file.open(QIODevice::ReadOnly);
        if (stamp.exists) {
            stamp.content = file.readAll();
            stamp.modified = QFileInfo(path).lastModified();
        }
        return stamp;
    }
    bool operator!=(const FileStamp& other) const
    {
        return exists != other.exists || modified != other.modified || content != other.content;
    }
};

// The program's standard error, collected while waiting for a line.
class ErrorLines {
public:
    explicit ErrorLines(QProcess* process)
        : process_(process)
    {
    }

    // Waits until a line matching the pattern has been written (since the
    // start, or since the last forget()); returns the line or an empty string.
    QString waitFor(const QString& pattern, int timeoutMs = 20000)
    {
        const QRegularExpression expression(pattern);
        QString found;
        waitUntil(
            [&] {
                process_->waitForReadyRead(50);
                text_ += QString::fromUtf8(process_->readAllStandardError());
                for (const QString& line : text_.split('\n')) {
                    if (expression.match(line).hasMatch()) {
                        found = line;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return found;
    }

    // Forgets what was read so far.
    void forget()
    {
        text_ += QString::fromUtf8(process_->readAllStandardError());
        all_ += text_;
        text_.clear();
    }

    QString all()
    {
        forget();
        return all_;
    }

private:
    QProcess* process_;
    QString text_;
    QString all_;
};

// A window's geometry from xdotool's shell form (X=, Y=, WIDTH=, HEIGHT=).
inline QRect windowGeometry(const XServer& x, const QString& window)
{
    const QString shell = x.xdotool({ "getwindowgeometry", "--shell", window });
    const auto value = [&shell](const char* name) {
        const auto match = QRegularExpression(QString("(^|\\n)%1=(-?\\d+)").arg(name)).match(shell);
        return match.hasMatch() ? match.captured(2).toInt() : -1;
    };
    return { value("X"), value("Y"), value("WIDTH"), value("HEIGHT") };
}

// The window-relative rectangle of a named widget of either column, laid
// out by the geometry probe on the same server with the same settings (the
// same window the program builds); an empty rectangle when the probe fails.
// The probe also reports the window's size, which the caller compares with
// the program's window before trusting the offsets.
struct ColumnLayout {
    QSize window;
    QRect widget;
};

inline ColumnLayout probeColumnWidget(const QProcessEnvironment& env, const QString& dataRoot, const QString& name)
{
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.start(LUMITAG_GEOMETRY_PROBE, { dataRoot });
    if (!probe.waitForFinished(120000) || probe.exitCode() != 0)
        return {};
    const QJsonObject report = QJsonDocument::fromJson(probe.readAllStandardOutput()).object();
    const auto rect = [](const QJsonValue& value) {
        const QJsonArray a = value.toArray();
        return QRect(a.at(0).toInt(), a.at(1).toInt(), a.at(2).toInt(), a.at(3).toInt());
    };
    const QRect window = rect(report["window"]);
    for (const char* column : { "widgets", "rightWidgets" }) {
        for (const QJsonValue& value : report[column].toArray()) {
            const QJsonObject widget = value.toObject();
            if (widget["name"].toString() == name)
                return { window.size(), rect(widget["rect"]).translated(-window.topLeft()) };
        }
    }
    return {};
}

} // namespace e2e
