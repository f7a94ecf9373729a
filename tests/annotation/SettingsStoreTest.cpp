/*
 * Tests a settings store that reads and writes INI files, using a default file when no path or an
 * empty path is given. Reading a key together with a default writes that default back when the key
 * is absent or empty, while a plain read never touches the file. Inside a WriteGroup, changes stay
 * pending and visible to reads, and the outermost group writes them to the file once when it ends.
 * fileOperations() counts file rewrites and reads, which lets the tests prove how often the file
 * was touched. Edits made to the file by other programs are picked up at the next read and kept by
 * the next write.
 */
#include "annotation/SettingsStore.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

namespace {

QString readFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty text, so a check on a missing file simply fails
    // to find its text.
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

} // namespace

TEST(SettingsStore, ValueWithDefaultWritesBackAbsentAndEmptyKeys)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("own.ini");
    {
        QFile file(ini);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Empty has an empty value and Kept a real one; with the unlisted Absent, this covers an
        // absent key, an empty key and a present key.
        file.write("[General]\nEmpty=\nKept=abc\n");
    }
    struct Case {
        const char* key;
        QVariant defaultValue;
        QString expectedText;
    };
    // Absent and Empty take their defaults (true becomes "true", 0.2 becomes "0.2"), while Kept
    // keeps its stored "abc" and the default "other" is ignored.
    const Case cases[] = {
        { "Absent", true, "true" },
        { "Empty", 0.2, "0.2" },
        { "Kept", QString("other"), "abc" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const QVariant result = SettingsStore::value(c.key, c.defaultValue, ini);
        EXPECT_EQ(result.toString(), c.expectedText);
        // A second read without a default must give the same text, which shows the default was
        // stored and not only returned.
        EXPECT_EQ(SettingsStore::value(c.key, ini).toString(), c.expectedText);
    }
    // A default that was written back keeps its own type in the result.
    EXPECT_EQ(SettingsStore::value("Typed", 42, ini).type(), QVariant::Int);
    // A stored value always comes back as text.
    EXPECT_EQ(SettingsStore::value("Typed", 7, ini).type(), QVariant::String);
}

TEST(SettingsStore, PlainReadNeverWrites)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("plain.ini");
    EXPECT_EQ(SettingsStore::value("Missing", ini).toString(), QString());
    // A read of a missing key must not create the file.
    EXPECT_FALSE(QFile::exists(ini));
    SettingsStore::setValue("Other", 1, ini);
    // Take a byte snapshot so the second read can be shown to leave the file exactly as it was.
    const QString before = readFile(ini);
    EXPECT_EQ(SettingsStore::value("Missing", ini).toString(), QString());
    EXPECT_EQ(readFile(ini), before);
}

TEST(SettingsStore, SlashInKeyNestsOneGroupPerSlash)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("groups.ini");
    SettingsStore::setValue("LumitagWidget/UI_CONFIG--A/B--ROW", "x", ini);
    const QString text = readFile(ini);
    EXPECT_TRUE(text.contains("[LumitagWidget]")) << text.toStdString();
    // In the file text, the second slash shows up as a single backslash inside the key name under
    // the [LumitagWidget] section.
    EXPECT_TRUE(text.contains("UI_CONFIG--A\\B--ROW=x")) << text.toStdString();
    EXPECT_EQ(SettingsStore::value("LumitagWidget/UI_CONFIG--A/B--ROW", ini).toString(), "x");
}

TEST(SettingsStore, OperationsInARowSeeEachOther)
{
    SettingsStore::setValue("DarkTheme", false);
    // Passing an empty path reads the same default file that the path-less setValue wrote, so the
    // stored false wins over the default true.
    EXPECT_EQ(SettingsStore::value("DarkTheme", true, QString()).toBool(), false);
    SettingsStore::setValue("DarkTheme", true);
    EXPECT_EQ(SettingsStore::value("DarkTheme").toString(), "true");
    EXPECT_TRUE(QFile::exists(SettingsStore::defaultFilePath()));
    EXPECT_TRUE(SettingsStore::defaultFilePath().endsWith("/Vantor/Lumitag.ini"));
}

TEST(SettingsStore, AGroupWritesItsChangesOnceWhenItEnds)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("group.ini");
    SettingsStore::setValue("Before", 1, ini);
    // Take a snapshot of the operation counters so that only the work done inside the groups below
    // is measured.
    const SettingsStore::FileOperations start = SettingsStore::fileOperations();
    {
        // The group is tied to this scope, and its end is the point where the pending writes reach
        // the file.
        const SettingsStore::WriteGroup outer;
        for (int i = 0; i < 40; ++i)
            SettingsStore::setValue(QString("Key%1").arg(i), i, ini);
        {
            // A group inside a group changes nothing: the outermost one writes.
            const SettingsStore::WriteGroup inner;
            SettingsStore::setValue("Inner", "x", ini);
        }
        EXPECT_EQ(SettingsStore::value("Key7", ini).toString(), "7") << "the store sees its own pending writes";
        EXPECT_FALSE(readFile(ini).contains("Key7")) << "nothing reaches the file before the group ends";
    }
    const QString text = readFile(ini);
    EXPECT_TRUE(text.contains("Key39=39")) << text.toStdString();
    EXPECT_TRUE(text.contains("Inner=x")) << text.toStdString();
    EXPECT_TRUE(text.contains("Before=1")) << text.toStdString();
    const SettingsStore::FileOperations end = SettingsStore::fileOperations();
    // Forty Key writes plus Inner, all pending together, cost one rewrite of the file, which still
    // keeps the earlier Before=1.
    EXPECT_EQ(end.rewrites - start.rewrites, 1);
    EXPECT_EQ(end.reads - start.reads, 0) << "an open file is not read again while it is unchanged";

    // Outside a group every write reaches the file at once.
    SettingsStore::setValue("After", 2, ini);
    EXPECT_TRUE(readFile(ini).contains("After=2"));
}

TEST(SettingsStore, EditsMadeOutsideTheProgramAreSeenAtTheNextRead)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("outside.ini");
    SettingsStore::setValue("Theme", "dark", ini);
    EXPECT_EQ(SettingsStore::value("Theme", ini).toString(), "dark");
    {
        // An editor replaces the file, as File > Open Settings lets the user do.
        QFile file(ini);
        // Truncate makes this a full replacement of the file, so Theme changes and Added appears
        // only in the new text.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[General]\nTheme=light\nAdded=yes\n");
    }
    EXPECT_EQ(SettingsStore::value("Theme", ini).toString(), "light");
    EXPECT_EQ(SettingsStore::value("Added", ini).toString(), "yes");

    // A write after an outside edit keeps the edit: it is merged, not lost.
    SettingsStore::setValue("Ours", 3, ini);
    // The file must hold both the outside key Added and the new key Ours.
    const QString text = readFile(ini);
    EXPECT_TRUE(text.contains("Added=yes")) << text.toStdString();
    EXPECT_TRUE(text.contains("Ours=3")) << text.toStdString();
}
