/*
 * Tests saving a widget tree's control values to an INI file and restoring them. saveWidgetState
 * writes each value-holding descendant under a group named after the root's object name, keyed by
 * the child's object name, and restoreWidgetState reads them back. An optional regular expression
 * limits which object names take part, and an empty path means the user's settings file from
 * SettingsStore. Restoring also adds missing keys and converts stored text to each control's type.
 * configurationFilePath builds per-run file names under the data root.
 */
#include "app/WidgetState.h"
#include "annotation/DataRoot.h"
#include "annotation/SettingsStore.h"
#include "support/QtPrinters.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace {

// A small control tree with every stored kind, a nested exclusive radio group
// and two kinds of widgets that hold no value.
struct Controls {
    Controls()
    {
        root.setObjectName("Root");
        group = new QGroupBox("Checkable", &root);
        group->setObjectName("groupBox_Checkable");
        group->setCheckable(true);
        // The group starts checked, so its children start enabled. The restore test later shows
        // that unchecking it disables them.
        group->setChecked(true);
        check = new QCheckBox(group);
        check->setObjectName("checkBox_A");
        check->setChecked(true);
        spin = new QSpinBox(group);
        spin->setObjectName("spinBox_A");
        // The range from 1 to 100 sets the clamping bounds the conversion cases depend on.
        spin->setRange(1, 100);
        spin->setValue(50);
        plain = new QGroupBox("Plain", &root);
        plain->setObjectName("groupBox_Plain");
        for (int i = 0; i < 3; ++i) {
            radios[i] = new QRadioButton(plain);
            radios[i]->setObjectName(QString("radioButton_%1").arg(i));
        }
        // Radio buttons that share a parent are auto-exclusive, so checking radio 2 leaves exactly
        // one checked.
        radios[2]->setChecked(true);
        doubleSpin = new QDoubleSpinBox(&root);
        doubleSpin->setObjectName("doubleSpinBox_A");
        doubleSpin->setRange(0, 1);
        doubleSpin->setSingleStep(0.01);
        doubleSpin->setValue(0.55);
        slider = new QSlider(&root);
        slider->setObjectName("slider_A");
        slider->setValue(7);
        // The label and the button hold no values, so a save writes no keys for them.
        auto* label = new QLabel("text", &root);
        label->setObjectName("label_A");
        auto* button = new QPushButton("button", &root);
        button->setObjectName("pushButton_A");
    }

    // Returns the index of the checked radio, or -1 when none is checked.
    int checkedRadio() const
    {
        for (int i = 0; i < 3; ++i) {
            if (radios[i]->isChecked())
                return i;
        }
        return -1;
    }

    QWidget root;
    QGroupBox* group;
    QCheckBox* check;
    QSpinBox* spin;
    QGroupBox* plain;
    QRadioButton* radios[3];
    QDoubleSpinBox* doubleSpin;
    QSlider* slider;
};

// Writes raw bytes, so tests can hand-craft INI content with missing keys or wrongly typed values.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

TEST(WidgetState, SaveWritesEveryControlUnderRootAndObjectName)
{
    QTemporaryDir dir(scratchFolderTemplate());
    const QString ini = dir.filePath("state.ini");
    Controls controls;
    saveWidgetState(controls.root, QString(), ini);

    QSettings file(ini, QSettings::IniFormat);
    EXPECT_EQ(file.childGroups(), QStringList { "Root" });
    file.beginGroup("Root");
    QStringList keys = file.childKeys();
    // Keys are sorted before comparing, because QSettings does not guarantee the order of
    // childKeys.
    keys.sort();
    EXPECT_EQ(keys,
        (QStringList { "checkBox_A", "doubleSpinBox_A", "groupBox_Checkable", "groupBox_Plain", "radioButton_0",
            "radioButton_1", "radioButton_2", "slider_A", "spinBox_A" }));
    EXPECT_EQ(file.value("checkBox_A").toString(), "true");
    EXPECT_EQ(file.value("groupBox_Checkable").toString(), "true");
    EXPECT_EQ(file.value("groupBox_Plain").toString(), "false"); // not checkable
    EXPECT_EQ(file.value("radioButton_0").toString(), "false");
    EXPECT_EQ(file.value("radioButton_2").toString(), "true");
    EXPECT_EQ(file.value("spinBox_A").toString(), "50");
    EXPECT_EQ(file.value("doubleSpinBox_A").toString(), "0.55");
    EXPECT_EQ(file.value("slider_A").toString(), "7");
}

TEST(WidgetState, EmptyFilePathMeansTheUsersSettingsFile)
{
    Controls controls;
    // An empty path sends the values to the user's settings file, so they can be read back through
    // SettingsStore.
    saveWidgetState(controls.root, QString(), QString());
    EXPECT_EQ(SettingsStore::value("Root/spinBox_A").toString(), "50");
}

TEST(WidgetState, RestoreBringsValuesBackWithSignalsBlocked)
{
    QTemporaryDir dir(scratchFolderTemplate());
    const QString ini = dir.filePath("state.ini");
    Controls saved;
    saved.group->setChecked(false);
    saved.check->setChecked(false);
    saved.spin->setValue(77);
    saved.radios[0]->setChecked(true);
    saved.doubleSpin->setValue(0.25);
    saved.slider->setValue(33);
    saveWidgetState(saved.root, QString(), ini);

    Controls restored;
    int signalled = 0;
    QObject::connect(restored.group, &QGroupBox::toggled, [&] { ++signalled; });
    QObject::connect(restored.check, &QCheckBox::toggled, [&] { ++signalled; });
    QObject::connect(restored.spin, qOverload<int>(&QSpinBox::valueChanged), [&] { ++signalled; });
    QObject::connect(restored.radios[0], &QRadioButton::toggled, [&] { ++signalled; });
    QObject::connect(restored.doubleSpin, qOverload<double>(&QDoubleSpinBox::valueChanged), [&] { ++signalled; });
    QObject::connect(restored.slider, &QSlider::valueChanged, [&] { ++signalled; });
    // Every control changes value during this restore, so a signal count of zero shows that
    // signals were blocked for each of them.
    restoreWidgetState(restored.root, QString(), ini);

    EXPECT_FALSE(restored.group->isChecked());
    EXPECT_FALSE(restored.check->isChecked());
    EXPECT_EQ(restored.spin->value(), 77);
    EXPECT_EQ(restored.checkedRadio(), 0);
    EXPECT_DOUBLE_EQ(restored.doubleSpin->value(), 0.25);
    EXPECT_EQ(restored.slider->value(), 33);
    EXPECT_EQ(signalled, 0);
    // The children of an unchecked checkable group box are disabled all the same.
    EXPECT_FALSE(restored.check->isEnabled());
    EXPECT_FALSE(restored.spin->isEnabled());
}

TEST(WidgetState, ExclusiveRadioGroupsRestoreInCollectionOrder)
{
    struct Case {
        const char* what;
        int initiallyChecked;
        const char* stored[3];
        int expected;
    };
    // Restore visits the radios in collection order. A stored true checks that radio and unchecks
    // the others, while false on the checked radio is ignored. For example, stored values true,
    // true, false with radio 2 checked give 0, then 1, then no change, so radio 1 ends checked.
    const Case cases[] = {
        { "the stored choice unchecks the form's default", 2, { "true", "false", "false" }, 0 },
        { "restoring false never unchecks the checked one", 2, { "false", "false", "false" }, 2 },
        { "the later of two true values wins", 2, { "true", "true", "false" }, 1 },
        { "the checked one stays when it is stored true", 0, { "true", "false", "false" }, 0 },
        { "a later stored choice", 0, { "false", "false", "true" }, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir(scratchFolderTemplate());
        const QString ini = dir.filePath("radio.ini");
        QByteArray content = "[Root]\n";
        for (int i = 0; i < 3; ++i)
            content += QString("radioButton_%1=%2\n").arg(i).arg(c.stored[i]).toUtf8();
        writeFile(ini, content);
        Controls controls;
        controls.radios[c.initiallyChecked]->setChecked(true);
        restoreWidgetState(controls.root, QString(), ini);
        EXPECT_EQ(controls.checkedRadio(), c.expected);
    }
}

TEST(WidgetState, MissingKeysAreAddedAndWrongKindsConvert)
{
    struct Case {
        const char* what;
        QByteArray line;
        bool check;
        int spin;
        double doubleSpin;
    };
    // Text becomes a number of 0 before the spin box clamps it. So "abc" gives 0, which clamps up
    // to the minimum of 1, while 1000 clamps down to 100.
    const Case cases[] = {
        { "bool from text", "checkBox_A=yes", true, 50, 0.55 },
        { "bool from zero", "checkBox_A=0", false, 50, 0.55 },
        { "bool from FALSE", "checkBox_A=FALSE", false, 50, 0.55 },
        { "int from text clamps to the minimum", "spinBox_A=abc", true, 1, 0.55 },
        { "int beyond the range clamps", "spinBox_A=1000", true, 100, 0.55 },
        { "double from text", "doubleSpinBox_A=x", true, 50, 0.0 },
        { "double from int text", "doubleSpinBox_A=1", true, 50, 1.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir(scratchFolderTemplate());
        const QString ini = dir.filePath("partial.ini");
        writeFile(ini, "[Root]\n" + c.line + "\n");
        Controls controls;
        restoreWidgetState(controls.root, QString(), ini);
        EXPECT_EQ(controls.check->isChecked(), c.check);
        EXPECT_EQ(controls.spin->value(), c.spin);
        EXPECT_DOUBLE_EQ(controls.doubleSpin->value(), c.doubleSpin);
        // Every other control's key was added with its current value.
        QSettings file(ini, QSettings::IniFormat);
        file.beginGroup("Root");
        // The file started with one key and ends with all nine value-holding controls, so
        // restoring added the eight that were missing, with their current values.
        EXPECT_EQ(file.childKeys().size(), 9);
        EXPECT_EQ(file.value("slider_A").toString(), "7");
        EXPECT_EQ(file.value("radioButton_2").toString(), "true");
    }
}

TEST(WidgetState, PatternSelectsByObjectName)
{
    QTemporaryDir dir(scratchFolderTemplate());
    const QString ini = dir.filePath("pattern.ini");
    Controls controls;
    // The pattern is a regular expression matched against object names, so only the check box and
    // the spin box are saved.
    saveWidgetState(controls.root, "^checkBox|^spinBox", ini);
    QSettings file(ini, QSettings::IniFormat);
    file.beginGroup("Root");
    QStringList keys = file.childKeys();
    keys.sort();
    EXPECT_EQ(keys, (QStringList { "checkBox_A", "spinBox_A" }));
    file.endGroup();
    file.setValue("Root/spinBox_A", 9);
    file.setValue("Root/slider_A", 99);
    // sync writes the changes to disk before restoreWidgetState opens the file separately.
    file.sync();
    // The unanchored pattern "spinBox" matches only spinBox_A, so the stored slider value of 99 is
    // ignored.
    restoreWidgetState(controls.root, "spinBox", ini);
    EXPECT_EQ(controls.spin->value(), 9);
    EXPECT_EQ(controls.slider->value(), 7);
}

TEST(WidgetState, ConfigurationFilePath)
{
    // The data root is set globally, and every expected path below starts with it.
    setDataRoot("/data/root");
    const QDateTime when(QDate(2023, 5, 17), QTime(14, 3, 27, 512));
    const QDateTime whole(QDate(2024, 1, 2), QTime(9, 0, 0, 0));
    struct Case {
        QDateTime when;
        const char* image;
        const char* expected;
    };
    // The path is the data root, a fixed folder pair, a date folder, then a zero-padded time with
    // three millisecond digits, an underscore and the image's base name cut at the first dot. So
    // a.b.png gives a, an empty image leaves only the underscore, and a whole second still writes
    // 000.
    const Case cases[] = {
        { when, "/images/demo01.jpg", "/data/root/Lumitag/Configs/2023-05-17/14-03-27-512_demo01.ini" },
        { when, "/images/a.b.png", "/data/root/Lumitag/Configs/2023-05-17/14-03-27-512_a.ini" },
        { when, "", "/data/root/Lumitag/Configs/2023-05-17/14-03-27-512_.ini" },
        { whole, "/images/demo01.jpg", "/data/root/Lumitag/Configs/2024-01-02/09-00-00-000_demo01.ini" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        EXPECT_EQ(configurationFilePath(c.when, c.image), QString(c.expected));
    }
}
