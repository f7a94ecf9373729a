// The real lumitag executable in a private X server: first start on a copy of
// the shipped data root, the single-instance refusal, a stale lock, a broken
// settings file and a wrong --data-root.
#include "ProgramDriver.h"
#include "widget_support/LumitagXTest.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>

namespace {

class LumitagStartup : public LumitagXTest {
protected:
    void SetUp() override
    {
        LumitagXTest::SetUp();
        if (HasFatalFailure())
            return;
        QFile marker(dataRoot + "/Lumitag.data");
        if (!marker.exists()) {
            ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        }
    }

    QVariant setting(const QString& key) const
    {
        QSettings settings(settingsFile(), QSettings::IniFormat);
        return settings.value(key);
    }
};

} // namespace

TEST_F(LumitagStartup, OpensOnDataRootWithoutDialogAndRefusesASecondInstance)
{
    auto first = startLumitag(env, { "--data-root", dataRoot });
    const QString window = x.waitForWindow("^Vantor Lumitag$");
    ASSERT_FALSE(window.isEmpty()) << first->readAllStandardError().toStdString();

    auto second = startLumitag(env, { "--data-root", dataRoot });
    // The warning box has no title of its own.
    const QString warning = x.waitForProcessWindow(second->processId(), 20000);
    ASSERT_FALSE(warning.isEmpty()) << "second: state " << second->state() << " exit " << second->exitCode() << " "
                                    << second->readAllStandardError().toStdString();
    x.key(warning, "Return");
    ASSERT_TRUE(second->waitForFinished(15000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);

    // The first instance still runs and still holds its lock.
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_TRUE(QFile::exists(home + "/tmp/Lumitag.lock"));

    EXPECT_EQ(e2e::exitThroughMenu(x, *first, window, true), 0);
    EXPECT_FALSE(QFile::exists(home + "/tmp/Lumitag.lock"));
    EXPECT_EQ(setting("DarkTheme").toString(), "true");
    EXPECT_EQ(setting("DataRoot").toString(), QDir(dataRoot).absolutePath());
    EXPECT_EQ(setting("TabBeforeExit").toString(), "LumitagWidget");
}

// A second start with an image (as a desktop's "open with" does it) hands
// the image to the running window, which opens it, and ends with exit code 0
// without a window of its own.
TEST_F(LumitagStartup, ASecondStartWithAnImageHandsItToTheRunningWindow)
{
    const QString work = temp.path() + "/work";
    QDir().mkpath(work);
    for (const char* name : { "a.png", "b.png" }) {
        QImage image(200, 150, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        ASSERT_TRUE(image.save(work + "/" + name));
    }
    env.insert("LUMITAG_TRACE_STATUS", "1");
    auto first = startLumitag(env, { "--data-root", dataRoot, work + "/a.png" });
    e2e::ErrorLines firstLines(first.get());
    const QString window = x.waitForWindow("^Vantor Lumitag$");
    ASSERT_FALSE(window.isEmpty()) << first->readAllStandardError().toStdString();
    EXPECT_FALSE(firstLines.waitFor("^lumitag-trace status .*\\| a\\.png \\|").isEmpty());

    auto second = startLumitag(env, { "--data-root", dataRoot, work + "/b.png" });
    ASSERT_TRUE(second->waitForFinished(20000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().toStdString();
    EXPECT_FALSE(firstLines.waitFor("^lumitag-trace status .*\\| b\\.png \\| .*2 of 2").isEmpty())
        << "the running window did not open the image";

    // An image that is not there: the second start says so and fails.
    auto third = startLumitag(env, { "--data-root", dataRoot, work + "/missing.png" });
    ASSERT_TRUE(third->waitForFinished(15000));
    EXPECT_EQ(third->exitCode(), 2);
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_EQ(e2e::exitThroughMenu(x, *first, window, true), 0);
}

TEST_F(LumitagStartup, LockOfAKilledProcessDoesNotBlockTheNextStart)
{
    auto first = startLumitag(env, { "--data-root", dataRoot });
    ASSERT_FALSE(x.waitForWindow("^Vantor Lumitag$").isEmpty());
    first->kill();
    first->waitForFinished(5000);
    ASSERT_TRUE(QFile::exists(home + "/tmp/Lumitag.lock"));
    // The start-up step had ended: what it wrote is on disk although the
    // program never shut down.
    EXPECT_EQ(setting("DarkTheme").toString(), "true");
    EXPECT_EQ(setting("DataRoot").toString(), QDir(dataRoot).absolutePath());

    auto next = startLumitag(env, { "--data-root", dataRoot });
    const QString window = x.waitForWindow("^Vantor Lumitag$");
    ASSERT_FALSE(window.isEmpty());
    EXPECT_EQ(e2e::exitThroughMenu(x, *next, window, true), 0);
}

TEST_F(LumitagStartup, GarbageSettingsFileGivesDefaults)
{
    QDir().mkpath(home + "/.config/Vantor");
    QFile garbage(settingsFile());
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("\x01\x02[[[=\n==\xff\xfe\nDarkTheme\n[General\nTabBeforeExit=NoSuchTab\n");
    garbage.close();

    auto process = startLumitag(env, { "--data-root", dataRoot });
    const QString window = x.waitForWindow("^Vantor Lumitag$");
    ASSERT_FALSE(window.isEmpty());
    EXPECT_EQ(e2e::exitThroughMenu(x, *process, window, true), 0);
    EXPECT_EQ(setting("DarkTheme").toString(), "true");
}

TEST(LumitagCommandLine, DataRootWithoutMarkerIsRefusedAndNothingStored)
{
    QTemporaryDir temp;
    const QString folder = temp.path() + "/not-a-root";
    QDir().mkpath(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", temp.path());
    env.insert("XDG_CONFIG_HOME", temp.path() + "/.config");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    auto process = startLumitag(env, { "--data-root", folder });
    ASSERT_TRUE(process->waitForFinished(15000));
    EXPECT_EQ(process->exitCode(), 2);
    EXPECT_TRUE(QString::fromLocal8Bit(process->readAllStandardError()).contains(folder));
    EXPECT_FALSE(QFile::exists(temp.path() + "/.config/Vantor/Lumitag.ini"));

    auto version = startLumitag(env, { "--version" });
    ASSERT_TRUE(version->waitForFinished(15000));
    EXPECT_EQ(version->exitCode(), 0);
    EXPECT_EQ(QString::fromLocal8Bit(version->readAllStandardOutput()).trimmed(), "Lumitag 1.0.0");
}
