// The real program's command line: what exits at once (help, version, wrong
// options and paths) with its exit code and message, Qt's own options and a
// PATH on a running program in a private X server, and the desktop entry that
// an install puts where launchers find it.
#include "widget_support/LumitagXTest.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

namespace {

QImage plainImage(QRgb colour)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

} // namespace

TEST(LumitagCommandLine, WhatEndsAtOnceSaysSoWithItsExitCode)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    QDir().mkpath(temp.path() + "/not-a-root");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", temp.path());
    env.insert("XDG_CONFIG_HOME", temp.path() + "/.config");
    env.insert("QT_QPA_PLATFORM", "offscreen");

    struct Case {
        QStringList arguments;
        int exitCode;
        const char* output; // a part of standard output (exit 0) or error (otherwise)
    };
    const Case cases[] = {
        { { "--help" }, 0, "Usage: lumitag [options] [PATH]" },
        { { "--version" }, 0, "Lumitag 1.0.0" },
        { { "-style", "fusion", "-reverse", "--version" }, 0, "Lumitag 1.0.0" },
        { { "--data-rot", "x" }, 2, "lumitag: Unknown option 'data-rot'." },
        { { "-data-rot", "x" }, 2, "lumitag: Unknown option 'data-rot'." },
        { { "--data-root", temp.path() + "/not-a-root" }, 2, "is not a Lumitag data root" },
        { { temp.path() + "/missing.png" }, 2, "lumitag: No such image or folder: " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        auto process = startLumitag(env, c.arguments);
        ASSERT_TRUE(process->waitForFinished(15000));
        EXPECT_EQ(process->exitCode(), c.exitCode);
        const QString text = QString::fromLocal8Bit(
            c.exitCode == 0 ? process->readAllStandardOutput() : process->readAllStandardError());
        EXPECT_TRUE(text.contains(c.output)) << text.toStdString();
    }
    EXPECT_FALSE(QFile::exists(temp.path() + "/.config/Vantor/Lumitag.ini"));
}

namespace {

class LumitagOpenPath : public LumitagXTest {
protected:
    // Starts the program with the arguments, waits for its window, leaves it
    // through File > Exit and returns the image it had open.
    QString openedImage(const QStringList& arguments)
    {
        auto process = startLumitag(env, arguments);
        const QString window = x.waitForWindow("^Vantor Lumitag$");
        EXPECT_FALSE(window.isEmpty()) << process->readAllStandardError().toStdString();
        if (window.isEmpty())
            return QString();
        x.key(window, "alt+f");
        x.xdotool({ "key", "x" });
        EXPECT_TRUE(process->waitForFinished(15000));
        EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().toStdString();
        return QSettings(settingsFile(), QSettings::IniFormat).value("DefaultImageFilePath").toString();
    }
};

} // namespace

TEST_F(LumitagOpenPath, QtOptionsPassAndThePathIsOpened)
{
    const QString work = temp.path() + "/work";
    QDir().mkpath(work);
    ASSERT_TRUE(plainImage(qRgb(10, 20, 30)).save(work + "/shot10.png"));
    ASSERT_TRUE(plainImage(qRgb(40, 50, 60)).save(work + "/shot2.png"));
    // Qt's own options, as a desktop session restores a program.
    EXPECT_EQ(openedImage({ "-style", "fusion", "-reverse", "-session", "10d1a2b3c4000163", "--data-root", dataRoot,
                  work + "/shot10.png" }),
        work + "/shot10.png");
    // A folder opens its first image in natural order.
    EXPECT_EQ(openedImage({ "--data-root", dataRoot, work }), work + "/shot2.png");
}

namespace {

// cmake --install of this build into a fresh folder.
void installTo(const QTemporaryDir& prefix)
{
    ASSERT_TRUE(prefix.isValid());
    QProcess install;
    install.start("cmake", { "--install", LUMITAG_BINARY_DIR, "--prefix", prefix.path() });
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();
}

} // namespace

TEST(LumitagInstall, DesktopEntryOpensWithThePath)
{
    QTemporaryDir prefix;
    ASSERT_NO_FATAL_FAILURE(installTo(prefix));
    const QString entryPath = prefix.path() + "/share/applications/lumitag.desktop";
    QFile entry(entryPath);
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly | QIODevice::Text)) << entryPath.toStdString();
    const QStringList lines = QString::fromUtf8(entry.readAll()).split('\n');
    EXPECT_EQ(lines.value(0), "[Desktop Entry]");
    EXPECT_TRUE(lines.contains("Type=Application"));
    EXPECT_TRUE(lines.contains("Exec=lumitag %f"));
    EXPECT_TRUE(lines.contains("Icon=lumitag"));
    EXPECT_TRUE(QFile::exists(prefix.path() + "/share/icons/hicolor/256x256/apps/lumitag.png"));
    EXPECT_TRUE(QFile::exists(prefix.path() + "/bin/lumitag"));
}

// The image codecs (with the long chain of libraries they need) are a module
// the program loads when it first reads an image: a start that reads none
// loads none of them, and an installed program finds the module in its own
// library folder.
TEST(LumitagInstall, TheImageCodecsLoadWhenTheFirstImageIsRead)
{
    QTemporaryDir prefix;
    ASSERT_NO_FATAL_FAILURE(installTo(prefix));
    const QString program = prefix.path() + "/bin/lumitag";

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", prefix.path() + "/home");
    env.insert("XDG_CONFIG_HOME", prefix.path() + "/home/.config");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("LD_DEBUG", "files");
    const auto run = [&](const QStringList& arguments) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForFinished(120000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return QString::fromLocal8Bit(process.readAllStandardError());
    };

    const QString version = run({ "--version" });
    EXPECT_FALSE(version.contains("libopencv_imgcodecs")) << "the codecs load before any image is read";
    EXPECT_FALSE(version.contains("liblumitag_codecs"));

    const QString models = QString(LUMITAG_SOURCE_DIR) + "/data/Lumitag/DNN-Models/PersonKeypointDetection";
    const QString image = prefix.path() + "/demo01.jpg";
    ASSERT_TRUE(QFile::copy(
        QString(LUMITAG_SOURCE_DIR) + "/data/Lumitag/DemoImages/PersonKeypointDetection/demo01.jpg", image));
    const QString annotate
        = run({ "annotate", "--no-segment", "--detector", models + "/CocoPersonKeypointDetection.meta.json", image });
    EXPECT_TRUE(annotate.contains(prefix.path() + "/bin/../lib/lumitag/liblumitag_codecs.so"));
    QFile written(prefix.path() + "/demo01.anns.json");
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("\"person\"")) << "the image was read and annotated";
}
