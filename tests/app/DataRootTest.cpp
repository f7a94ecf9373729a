/*
 * Tests how the data root folder is chosen and used. selectDataRoot accepts the stored DataRoot
 * setting when that folder holds the Lumitag.data marker. Otherwise it asks for the marker file
 * through an open dialog; a cancel brings a message whose Ok asks again and whose Close gives up.
 * A picked marker's folder is stored as an absolute path. ScriptedDialogs supplies the answers in
 * queue order and records every dialog shown. resolveDataPath joins paths to the root set with
 * setDataRoot.
 */
#include "annotation/DataRoot.h"
#include "annotation/SettingsStore.h"
#include "app/DataRootDialog.h"
#include "support/QtPrinters.h"
#include "widget_support/ScriptedDialogs.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

} // namespace

TEST(DataRoot, StoredRootWithMarkerIsUsedAsStoredWithoutDialog)
{
    QTemporaryDir dir;
    // The marker is created with no content, so only the file's presence is checked.
    touch(dir.filePath("Lumitag.data")); // empty marker is enough
    // The root is returned exactly as stored, with or without a trailing slash.
    for (const QString& stored : { dir.path(), dir.path() + "/" }) {
        SCOPED_TRACE(stored.toStdString());
        SettingsStore::setValue("DataRoot", stored);
        ScriptedDialogs dialogs; // any dialog fails the test
        EXPECT_EQ(selectDataRoot(), stored);
        EXPECT_EQ(dataRoot(), stored);
    }
}

TEST(DataRoot, PickedMarkerBecomesRootAndIsStored)
{
    QTemporaryDir dir;
    touch(dir.filePath("Lumitag.data"));
    // A stored folder without the marker starts the dialog sequence.
    SettingsStore::setValue("DataRoot", "/no/such/folder");
    ScriptedDialogs dialogs;
    dialogs.answerOpenFile(QString()); // cancelled once
    dialogs.answerMessage(QMessageBox::Ok); // asked again
    dialogs.answerOpenFile(dir.filePath("Lumitag.data"));
    EXPECT_EQ(selectDataRoot(), QDir(dir.path()).absolutePath());
    EXPECT_EQ(SettingsStore::value("DataRoot").toString(), QDir(dir.path()).absolutePath());
    // The dialogs are the open dialog, the message after the cancel, and the second open dialog.
    ASSERT_EQ(dialogs.shown().size(), 3u);
    EXPECT_EQ(dialogs.shown()[0].title, "Open Data Root Directory File");
    EXPECT_TRUE(dialogs.shown()[0].text.endsWith("|Lumitag.data"));
    EXPECT_TRUE(dialogs.shown()[1].text.contains("selecting a file named \"Lumitag.data\""));
    EXPECT_EQ(dialogs.shown()[1].buttons, QMessageBox::Ok | QMessageBox::Close);
}

TEST(DataRoot, CloseGivesUpWithEmptyRootAndStoresNothing)
{
    ScriptedDialogs dialogs;
    dialogs.answerOpenFile(QString());
    dialogs.answerMessage(QMessageBox::Close);
    EXPECT_EQ(selectDataRoot(), QString());
    EXPECT_EQ(SettingsStore::value("DataRoot").toString(), QString());
}

TEST(DataRoot, ResolveDataPath)
{
    setDataRoot("/data/root");
    struct Case {
        const char* relative;
        const char* expected;
    };
    // A leading slash on the relative part is dropped and double slashes collapse, so each case
    // gives one clean path under /data/root.
    const Case cases[] = {
        { "Lumitag/DemoImages/PersonKeypointDetection/demo01.jpg",
            "/data/root/Lumitag/DemoImages/PersonKeypointDetection/demo01.jpg" },
        { "/Lumitag/DemoImages/demo01.jpg", "/data/root/Lumitag/DemoImages/demo01.jpg" },
        { "Lumitag//Configs//a.ini", "/data/root/Lumitag/Configs/a.ini" },
        { "/Lumitag/Configs/2023-05-17/14-03-27-512_demo01.ini",
            "/data/root/Lumitag/Configs/2023-05-17/14-03-27-512_demo01.ini" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        EXPECT_EQ(resolveDataPath(c.relative), QString(c.expected));
    }
    // A trailing slash on the root does not double the separator.
    setDataRoot("/data/root/");
    EXPECT_EQ(resolveDataPath("/a.txt"), QString("/data/root/a.txt"));
    // Clearing the root keeps it from leaking into later tests.
    setDataRoot(QString());
}
