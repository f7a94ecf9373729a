// A second start hands its image to the running instance over the local
// socket beside the single-instance lock.
#include "app/InstanceChannel.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <atomic>
#include <thread>

namespace {

// Runs the hand-over on a thread of its own while this thread serves the
// channel's events, as the second process and the running window would.
QString handOver(const QString& name, const QString& path, int timeoutMs = 5000)
{
    QString result;
    std::atomic<bool> done { false };
    std::thread starter([&] {
        result = handOverToRunningInstance(name, path, timeoutMs);
        done = true;
    });
    QElapsedTimer waited;
    waited.start();
    while (!done.load() && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    starter.join();
    return result;
}

QString uniqueName()
{
    return "LumitagTest-" + QUuid::createUuid().toString(QUuid::Id128);
}

} // namespace

TEST(InstanceChannel, HandsAnExistingImageOverAndRefusesWhatItCannotOpen)
{
    QTemporaryDir folder { scratchFolderTemplate() };
    const QString image = folder.path() + "/shot 1.png";
    {
        QFile file(image);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QStringList opened;
    InstanceChannel channel([&](const QString& path) { opened << path; });
    const QString name = uniqueName();
    ASSERT_TRUE(channel.listen(name)) << channel.error().toStdString();

    struct Case {
        QString path;
        QString error; // part of the refusal; empty: opened
    };
    const Case cases[] = {
        { image, {} },
        { folder.path(), {} }, // a folder: its first image, as on the command line
        { folder.path() + "/missing.png", "no such file or folder" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        opened.clear();
        const QString result = handOver(name, c.path);
        if (c.error.isEmpty()) {
            EXPECT_EQ(result, QString());
            QTRY_COMPARE(opened, QStringList { QFileInfo(c.path).absoluteFilePath() });
        } else {
            EXPECT_TRUE(result.contains(c.error)) << result.toStdString();
            QCoreApplication::processEvents();
            EXPECT_TRUE(opened.isEmpty());
        }
    }

    // A relative path is made absolute by the starter, in its own folder.
    opened.clear();
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    EXPECT_EQ(handOver(name, "shot 1.png"), QString());
    QDir::setCurrent(before);
    QTRY_COMPARE(opened, QStringList { image });
}

TEST(InstanceChannel, NoInstanceListeningIsReportedAndALeftSocketIsTakenOver)
{
    const QString name = uniqueName();
    EXPECT_TRUE(handOver(name, "/tmp", 1000).contains("no running instance answered"));

    // A socket file left by an instance that died does not stop the next one.
    const QString left = QDir::temp().absoluteFilePath(name);
    {
        QFile file(left);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QStringList opened;
    InstanceChannel channel([&](const QString& path) { opened << path; });
    EXPECT_TRUE(channel.listen(name)) << channel.error().toStdString();
    EXPECT_EQ(handOver(name, QDir::tempPath()), QString());
    QTRY_COMPARE(opened.size(), 1);
}
