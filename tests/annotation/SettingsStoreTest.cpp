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
        file.write("[General]\nEmpty=\nKept=abc\n");
    }
    struct Case {
        const char* key;
        QVariant defaultValue;
        QString expectedText;
    };
    const Case cases[] = {
        { "Absent", true, "true" },
        { "Empty", 0.2, "0.2" },
        { "Kept", QString("other"), "abc" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const QVariant result = SettingsStore::value(c.key, c.defaultValue, ini);
        EXPECT_EQ(result.toString(), c.expectedText);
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
    EXPECT_FALSE(QFile::exists(ini));
    SettingsStore::setValue("Other", 1, ini);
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
    EXPECT_TRUE(text.contains("UI_CONFIG--A\\B--ROW=x")) << text.toStdString();
    EXPECT_EQ(SettingsStore::value("LumitagWidget/UI_CONFIG--A/B--ROW", ini).toString(), "x");
}

TEST(SettingsStore, OperationsInARowSeeEachOther)
{
    SettingsStore::setValue("DarkTheme", false);
    EXPECT_EQ(SettingsStore::value("DarkTheme", true, QString()).toBool(), false);
    SettingsStore::setValue("DarkTheme", true);
    EXPECT_EQ(SettingsStore::value("DarkTheme").toString(), "true");
    EXPECT_TRUE(QFile::exists(SettingsStore::defaultFilePath()));
    EXPECT_TRUE(SettingsStore::defaultFilePath().endsWith("/Vantor/Lumitag.ini"));
}
