/*
 * Tests the modal selection dialog, whose rows are each bound by pointer to a caller variable,
 * validated, and coloured green or red, with the OK button enabled only while every row is valid.
 * Most tests run exec() through ScriptedDialogs: its answerExec callback runs once the dialog is
 * built and returns the code exec() reports, and its queued file-dialog answers are used up by
 * browse buttons in order. Persisted rows read and write settings under a key made of the parent's
 * object name, the upper-cased title and the upper-cased row name. Line-edit rows copy into their
 * variable while typing, while check and integer rows write back only on accept.
 */
#include "app/QuickSelectionDialog.h"
#include "annotation/SettingsStore.h"
#include "support/QtPrinters.h"
#include "widget_support/ScriptedDialogs.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using Vantor::QuickSelectionDialog;
using Vantor::SelectionEntry;

namespace {

// These are the exact style fragments the dialog puts on a valid or an invalid line edit. The
// helpers below test for them as substrings, so other style rules next to them do not matter.
const char* const kGreen = "background: rgb(200, 255, 200)";
const char* const kRed = "background: rgb(255, 200, 200)";

// The ASSERT inside this void helper only returns from the helper, so a failed open marks the test
// failed but the caller keeps running.
void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

// Callers check both this and isRed, because a line edit with no style at all would be neither
// green nor red.
bool isGreen(const QLineEdit* lineEdit)
{
    return lineEdit->styleSheet().contains(kGreen);
}

bool isRed(const QLineEdit* lineEdit)
{
    return lineEdit->styleSheet().contains(kRed);
}

// A parent with the editor panel's object name, so that keys land in its section.
struct Panel {
    // The dialog takes its settings group from the parent's object name, so every persisted key in
    // these tests starts with this string followed by a slash.
    Panel() { widget.setObjectName("LumitagWidget"); }
    QWidget widget;
};

} // namespace

// Construction alone sets the object name, removes the context-help title-bar button and makes OK
// the default button. The default button is what lets Return in a line edit accept the dialog
// later.
TEST(QuickSelectionDialog, ConstructionSetsTitleNameAndFlags)
{
    Panel panel;
    QuickSelectionDialog dialog("Load Object Detection Model", &panel.widget);
    EXPECT_EQ(dialog.windowTitle(), "Load Object Detection Model");
    EXPECT_EQ(dialog.objectName(), "MultiFileDirSelectionWidget");
    EXPECT_FALSE(dialog.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
    EXPECT_TRUE(dialog.okButton()->isDefault());
    EXPECT_EQ(dialog.okButton()->text(), "OK");
    EXPECT_EQ(dialog.cancelButton()->text(), "Cancel");
}

TEST(QuickSelectionDialog, RowValidationByKind)
{
    QTemporaryDir dir;
    touch(dir.filePath("encoder_vit.onnx"));
    touch(dir.filePath("X_ENCODER.ONNX"));
    touch(dir.filePath("vit_b_encoder.onnx"));
    touch(dir.filePath("classes.names"));
    touch(dir.filePath("classes.txt"));
    touch(dir.filePath("model.meta.json"));
    QDir(dir.path()).mkdir("sub");

    // The text is placed in the bound variable before the row is added, so it becomes the row's
    // starting text, and required decides whether an empty row passes.
    struct Case {
        const char* what;
        int kind;
        const char* filter;
        bool required;
        QString text;
        bool valid;
    };
    const QString d = dir.path();
    // The table fixes the matching rules as the dialog applies them. encoder_vit.onnx and the
    // upper-case X_ENCODER.ONNX fail *encoder*.onnx, while vit_b_encoder.onnx passes. A
    // space-separated filter accepts either pattern. A save row accepts an existing file, but it
    // rejects a name with nothing before the suffix, a missing parent folder, and an empty
    // optional value, unlike the other kinds.
    const Case cases[] = {
        { "encoder filter, suffix after the pattern", SelectionEntry::OpenFile, "*encoder*.onnx", true,
            d + "/encoder_vit.onnx", false },
        { "encoder filter, capitals", SelectionEntry::OpenFile, "*encoder*.onnx", true, d + "/X_ENCODER.ONNX", false },
        { "encoder filter, matching", SelectionEntry::OpenFile, "*encoder*.onnx", true, d + "/vit_b_encoder.onnx",
            true },
        { "second pattern of two", SelectionEntry::OpenFile, "*.names *.txt", true, d + "/classes.txt", true },
        { "first pattern of two", SelectionEntry::OpenFile, "*.names *.txt", true, d + "/classes.names", true },
        { "open missing file", SelectionEntry::OpenFile, "*.names", false, d + "/missing.names", false },
        { "open folder", SelectionEntry::OpenFile, "", true, d + "/sub", false },
        { "open empty filter accepts any file", SelectionEntry::OpenFile, "", true, d + "/X_ENCODER.ONNX", true },
        { "open empty, required", SelectionEntry::OpenFile, "*.names", true, "", false },
        { "open empty, optional", SelectionEntry::OpenFile, "*.names", false, "", true },
        { "save new file", SelectionEntry::SaveFile, "*.meta.json", true, d + "/new.meta.json", true },
        { "save over existing file", SelectionEntry::SaveFile, "*.meta.json", true, d + "/model.meta.json", true },
        { "save wrong ending", SelectionEntry::SaveFile, "*.meta.json", true, d + "/new.json", false },
        { "save without base name", SelectionEntry::SaveFile, "*.meta.json", true, d + "/.meta.json", false },
        { "save without suffix", SelectionEntry::SaveFile, "", true, d + "/plain", false },
        { "save into missing folder", SelectionEntry::SaveFile, "*.meta.json", true, d + "/none/new.meta.json", false },
        { "save empty, optional", SelectionEntry::SaveFile, "*.meta.json", false, "", false },
        { "directory exists", SelectionEntry::Directory, "", true, d + "/sub", true },
        { "directory is a file", SelectionEntry::Directory, "", true, d + "/classes.txt", false },
        { "directory empty, optional", SelectionEntry::Directory, "", false, "", true },
        { "directory empty, required", SelectionEntry::Directory, "", true, "", false },
        { "text empty, required", SelectionEntry::Text, "", true, "", false },
        { "text empty, optional", SelectionEntry::Text, "", false, "", true },
        { "text given", SelectionEntry::Text, "", true, "anything \\ \"quoted\"", true },
    };
    // Each case gets a fresh dialog with no parent and persist off, so no case can restore a value
    // stored by another.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QuickSelectionDialog dialog("Validation", nullptr);
        // The dialog keeps a pointer to this variable, so it must outlive the dialog inside the
        // loop body.
        QString value = c.text;
        switch (c.kind) {
        case SelectionEntry::OpenFile:
            dialog.addOpenFileEntry("Row", c.filter, &value, c.required, false);
            break;
        case SelectionEntry::SaveFile:
            dialog.addSaveFileEntry("Row", c.filter, &value, c.required, false);
            break;
        case SelectionEntry::Directory:
            dialog.addDirectoryEntry("Row", &value, c.required, false);
            break;
        default:
            dialog.addTextEntry("Row", &value, c.required, false);
            break;
        }
        // validateAll returns the overall result and also colours each row, and the colour checks
        // below read the style it left behind.
        EXPECT_EQ(dialog.validateAll(), c.valid);
        const QLineEdit* lineEdit = dialog.entries().front().lineEdit;
        EXPECT_EQ(isGreen(lineEdit), c.valid);
        EXPECT_EQ(isRed(lineEdit), !c.valid);
    }
}

TEST(QuickSelectionDialog, PastedWindowsPathIsCleanedAndTurnsGreen)
{
    QTemporaryDir dir;
    touch(dir.filePath("classes.names"));
    QString value;
    QuickSelectionDialog dialog("Paste", nullptr);
    dialog.addOpenFileEntry("Input Names File", "*.names *.txt", &value, true, false);
    ScriptedDialogs dialogs;
    // This callback replaces the modal loop, so the widget checks run while the dialog is in its
    // exec state, and the returned code becomes exec()'s result.
    dialogs.answerExec([&](QDialog*) {
        QLineEdit* lineEdit = dialog.entries().front().lineEdit;
        // The required row starts empty, so it is red and OK is disabled before anything is typed.
        EXPECT_TRUE(isRed(lineEdit));
        EXPECT_FALSE(dialog.okButton()->isEnabled());
        // This builds the path wrapped in double quotes with every slash turned into a backslash,
        // as it appears when copied from a Windows shell.
        const QString pasted = "\"" + QString(dir.filePath("classes.names")).replace('/', '\\') + "\"";
        lineEdit->setText(pasted);
        EXPECT_EQ(lineEdit->text(), dir.filePath("classes.names"));
        // setText alone updates the bound variable. No accept or validateAll call is needed for
        // line-edit rows.
        EXPECT_EQ(value, dir.filePath("classes.names")); // copied while typing
        EXPECT_TRUE(isGreen(lineEdit));
        EXPECT_TRUE(dialog.okButton()->isEnabled());

        // The cursor stays where it was after a quote in the middle is removed.
        lineEdit->setText(dir.path() + "/cla\"sses.names");
        EXPECT_EQ(lineEdit->text(), dir.filePath("classes.names"));
        // Inserting a backslash at position 3 must give a slash at index 3 and leave the cursor at
        // 4. This shows the cleaning rewrites the text without moving the cursor back.
        lineEdit->setCursorPosition(3);
        lineEdit->insert("\\");
        EXPECT_EQ(lineEdit->text().mid(3, 1), "/");
        EXPECT_EQ(lineEdit->cursorPosition(), 4);
        return QDialog::Rejected;
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    // This confirms the scripted exec answer was actually used, rather than exec returning through
    // some other path.
    EXPECT_TRUE(dialogs.allAnswersUsed());
}

// A required row that already holds an existing matching file is valid from the start, so OK is
// enabled without any typing.
TEST(QuickSelectionDialog, SinglePrefilledValidRowEnablesOkAndEnterAccepts)
{
    QTemporaryDir dir;
    touch(dir.filePath("coco.meta.json"));
    Panel panel;
    QString path = dir.filePath("coco.meta.json");
    QuickSelectionDialog dialog("Load Object Detection Model", &panel.widget);
    dialog.addOpenFileEntry("Detections Meta File", "*.meta.json", &path, true, false);
    ScriptedDialogs dialogs;
    dialogs.answerExec([&](QDialog* shown) {
        EXPECT_EQ(shown, &dialog);
        // exec() makes the dialog application-modal before the modal loop starts, and the scripted
        // callback sees that state.
        EXPECT_EQ(shown->windowModality(), Qt::ApplicationModal);
        EXPECT_TRUE(dialog.okButton()->isEnabled());
        // The dialog must be shown so the key click reaches a visible line edit and triggers the
        // default OK button.
        shown->show();
        QTest::keyClick(dialog.entries().front().lineEdit, Qt::Key_Return);
        // Pressing Return set the result to Accepted, and returning it makes exec() report the
        // same code.
        return shown->result();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(path, dir.filePath("coco.meta.json"));
}

// With OK disabled, Return in the line edit must not accept. The dialog stays visible and keeps
// QDialog's initial Rejected result.
TEST(QuickSelectionDialog, EnterDoesNothingWhileARowIsInvalid)
{
    QString path = "/no/such/file.meta.json";
    QuickSelectionDialog dialog("Load Object Detection Model", nullptr);
    dialog.addOpenFileEntry("Detections Meta File", "*.meta.json", &path, true, false);
    ScriptedDialogs dialogs;
    dialogs.answerExec([&](QDialog* shown) {
        EXPECT_FALSE(dialog.okButton()->isEnabled());
        shown->show();
        QTest::keyClick(dialog.entries().front().lineEdit, Qt::Key_Return);
        EXPECT_TRUE(shown->isVisible());
        return shown->result();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
}

TEST(QuickSelectionDialog, PersistedRowsComeBackUnderUpperCaseKeys)
{
    QTemporaryDir dir;
    touch(dir.filePath("classes.names"));
    Panel panel;
    const QString title = "Coco Annotations to Vantor Annotations";
    {
        QString input;
        QString output;
        bool flag = false;
        int count = 3;
        // All four rows persist, so accepting stores each value, and the second dialog below
        // restores them from the same keys.
        QuickSelectionDialog dialog(title, &panel.widget);
        dialog.addOpenFileEntry("Input Names File", "*.names *.txt", &input, true, true);
        dialog.addSaveFileEntry("Output Meta File", "*.meta.json", &output, true, true);
        dialog.addCheckBoxEntry("Flip Images", &flag, true);
        dialog.addIntegerEntry("Image Count", &count, 0, 100, true);
        ScriptedDialogs dialogs;
        dialogs.answerExec([&](QDialog*) {
            dialog.entries()[0].lineEdit->setText(dir.filePath("classes.names"));
            dialog.entries()[1].lineEdit->setText(dir.filePath("out.meta.json"));
            dialog.entries()[2].checkBox->setChecked(true);
            dialog.entries()[3].spinBox->setValue(42);
            EXPECT_TRUE(dialog.okButton()->isEnabled());
            // Clicking OK writes the line-edit, check-box and spin-box values into their variables
            // and stores the persisted rows.
            dialog.okButton()->click();
            return dialog.result();
        });
        ASSERT_EQ(dialog.exec(), QDialog::Accepted);
        EXPECT_EQ(input, dir.filePath("classes.names"));
        EXPECT_EQ(output, dir.filePath("out.meta.json"));
        EXPECT_TRUE(flag);
        EXPECT_EQ(count, 42);
    }
    // The settings file is opened directly in INI format, so this checks the on-disk layout rather
    // than going through SettingsStore.
    QSettings file(SettingsStore::defaultFilePath(), QSettings::IniFormat);
    file.beginGroup("LumitagWidget");
    // A key is built as UI_CONFIG--, then the title upper-cased with spaces as underscores, then
    // --, then the row name in the same form. For example, "Image Count" becomes IMAGE_COUNT.
    EXPECT_EQ(file.value("UI_CONFIG--COCO_ANNOTATIONS_TO_VANTOR_ANNOTATIONS--INPUT_NAMES_FILE").toString(),
        dir.filePath("classes.names"));
    EXPECT_EQ(file.value("UI_CONFIG--COCO_ANNOTATIONS_TO_VANTOR_ANNOTATIONS--OUTPUT_META_FILE").toString(),
        dir.filePath("out.meta.json"));
    // Booleans are stored as the text true or false, and integers as their decimal text.
    EXPECT_EQ(file.value("UI_CONFIG--COCO_ANNOTATIONS_TO_VANTOR_ANNOTATIONS--FLIP_IMAGES").toString(), "true");
    EXPECT_EQ(file.value("UI_CONFIG--COCO_ANNOTATIONS_TO_VANTOR_ANNOTATIONS--IMAGE_COUNT").toString(), "42");
    file.endGroup();

    // Next time the rows start from the accepted values, whatever the caller passes.
    QString input = "ignored";
    // These variables start empty, false and 0, but the restore below replaces all of them
    // regardless.
    QString output;
    bool flag = false;
    int count = 0;
    QuickSelectionDialog again(title, &panel.widget);
    again.addOpenFileEntry("Input Names File", "*.names *.txt", &input, true, true);
    again.addSaveFileEntry("Output Meta File", "*.meta.json", &output, true, true);
    again.addCheckBoxEntry("Flip Images", &flag, true);
    again.addIntegerEntry("Image Count", &count, 0, 100, true);
    // Restoring happens inside addOpenFileEntry, so the bound variable already holds the stored
    // value before exec is ever called.
    EXPECT_EQ(input, dir.filePath("classes.names"));
    EXPECT_EQ(again.entries()[0].lineEdit->text(), dir.filePath("classes.names"));
    EXPECT_EQ(again.entries()[1].lineEdit->text(), dir.filePath("out.meta.json"));
    EXPECT_TRUE(again.entries()[2].checkBox->isChecked());
    EXPECT_EQ(again.entries()[3].spinBox->value(), 42);
}

// Adding a persisted row stores its starting value at once, without exec. A row with persist off
// leaves its variable alone even though its key now holds a value.
TEST(QuickSelectionDialog, AddingAPersistedRowWritesTheInitialValueBack)
{
    Panel panel;
    QString value = "start.txt";
    QuickSelectionDialog dialog("Title", &panel.widget);
    dialog.addOpenFileEntry("Row", "*.txt", &value, true, true);
    // SettingsStore::value takes the group and key joined by a slash.
    EXPECT_EQ(SettingsStore::value("LumitagWidget/UI_CONFIG--TITLE--ROW").toString(), "start.txt");
    QString other = "other.txt";
    QuickSelectionDialog notPersisted("Title", &panel.widget);
    notPersisted.addOpenFileEntry("Row", "*.txt", &other, true, false);
    EXPECT_EQ(other, "other.txt");
}

// settingsKey keeps a slash from the title as it is. QSettings treats that slash as a group
// separator, so this key lands one group deeper than usual.
TEST(QuickSelectionDialog, SlashInTitleNestsOneGroupDeeper)
{
    Panel panel;
    QuickSelectionDialog dialog("Load SAM Encoder/Decoder Models", &panel.widget);
    // A bare SelectionEntry with only a name set is enough input for settingsKey.
    SelectionEntry entry;
    entry.name = "SAM Image Encoder Model";
    EXPECT_EQ(
        dialog.settingsKey(entry), "LumitagWidget/UI_CONFIG--LOAD_SAM_ENCODER/DECODER_MODELS--SAM_IMAGE_ENCODER_MODEL");
    bool flag = true;
    // Adding a persisted check row stores its value right away, and the lines below read it back
    // through the nested groups.
    dialog.addCheckBoxEntry("SAM Image Encoder Model", &flag, true);
    QSettings file(SettingsStore::defaultFilePath(), QSettings::IniFormat);
    file.beginGroup("LumitagWidget");
    EXPECT_TRUE(file.childGroups().contains("UI_CONFIG--LOAD_SAM_ENCODER"));
    file.beginGroup("UI_CONFIG--LOAD_SAM_ENCODER");
    EXPECT_EQ(file.value("DECODER_MODELS--SAM_IMAGE_ENCODER_MODEL").toString(), "true");
}

// The text row already copied "typed" while it was being typed, so cancel cannot undo it. The
// check and number rows write only on accept, so their variables keep the caller's values.
TEST(QuickSelectionDialog, CancelKeepsTypedTextButNotChecksOrSettings)
{
    Panel panel;
    QString text = "first";
    bool flag = false;
    int number = 5;
    QuickSelectionDialog dialog("Cancelled", &panel.widget);
    dialog.addTextEntry("Name", &text, true, false);
    dialog.addCheckBoxEntry("Flag", &flag, false);
    dialog.addIntegerEntry("Number", &number, 0, 10, false);
    ScriptedDialogs dialogs;
    dialogs.answerExec([&](QDialog*) {
        dialog.entries()[0].lineEdit->setText("typed");
        dialog.entries()[1].checkBox->setChecked(true);
        dialog.entries()[2].spinBox->setValue(9);
        dialog.cancelButton()->click();
        return dialog.result();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_EQ(text, "typed");
    EXPECT_FALSE(flag);
    EXPECT_EQ(number, 5);
}

// Text rows do no path cleaning, so the backslash and the quotes reach the variable exactly as
// typed.
TEST(QuickSelectionDialog, RequiredTextRowEnablesOkOnceTyped)
{
    QString text;
    QuickSelectionDialog dialog("Text", nullptr);
    dialog.addTextEntry("Name", &text, true, false);
    ScriptedDialogs dialogs;
    dialogs.answerExec([&](QDialog*) {
        EXPECT_FALSE(dialog.okButton()->isEnabled());
        dialog.entries()[0].lineEdit->setText("C:\\kept \"as typed\"");
        EXPECT_TRUE(dialog.okButton()->isEnabled());
        dialog.okButton()->click();
        return dialog.result();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(text, "C:\\kept \"as typed\"");
}

TEST(QuickSelectionDialog, BrowseButtonsAskTheMatchingDialog)
{
    QTemporaryDir dir;
    touch(dir.filePath("classes.names"));
    QDir(dir.path()).mkdir("sub");
    QString open = dir.filePath("start.names");
    QString save;
    QString folder;
    QuickSelectionDialog dialog("Browse", nullptr);
    dialog.addOpenFileEntry("Input Names File", "*.names *.txt", &open, true, false);
    dialog.addSaveFileEntry("Output Meta File", "*.meta.json", &save, true, false);
    dialog.addDirectoryEntry("Folder", &folder, true, false);
    ScriptedDialogs dialogs;
    // Answers are queued per dialog kind and used in order. An empty string stands for a cancelled
    // file dialog, which leaves the row's text unchanged.
    dialogs.answerOpenFile(QString()); // cancelled: nothing changes
    dialogs.answerOpenFile(dir.filePath("classes.names"));
    dialogs.answerSaveFile(dir.filePath("out.meta.json"));
    dialogs.answerDirectory(dir.filePath("sub"));
    dialogs.answerExec([&](QDialog*) {
        dialog.entries()[0].browseButton->click();
        EXPECT_EQ(dialog.entries()[0].lineEdit->text(), dir.filePath("start.names"));
        dialog.entries()[0].browseButton->click();
        dialog.entries()[1].browseButton->click();
        // After the open and save rows are filled, the required folder row is still empty, so OK
        // stays disabled.
        EXPECT_FALSE(dialog.okButton()->isEnabled());
        dialog.entries()[2].browseButton->click();
        EXPECT_TRUE(dialog.okButton()->isEnabled());
        dialog.okButton()->click();
        return dialog.result();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(open, dir.filePath("classes.names"));
    EXPECT_EQ(save, dir.filePath("out.meta.json"));
    EXPECT_EQ(folder, dir.filePath("sub"));
    // shown() records every dialog in order, starting with the exec at index 0, then the cancelled
    // open, the second open, the save and the directory dialog, five in all.
    ASSERT_EQ(dialogs.shown().size(), 5u);
    EXPECT_EQ(dialogs.shown()[1].kind, "openFileName");
    EXPECT_EQ(dialogs.shown()[1].title, "Input Names File");
    // The recorded text is the row's current path, which need not exist, then a bar, then the
    // row's filter. An empty save row gives a bare bar before the filter.
    EXPECT_EQ(dialogs.shown()[1].text, dir.filePath("start.names") + "|*.names *.txt");
    EXPECT_EQ(dialogs.shown()[3].kind, "saveFileName");
    EXPECT_EQ(dialogs.shown()[3].text, "|*.meta.json");
    EXPECT_EQ(dialogs.shown()[4].kind, "existingDirectory");
    EXPECT_EQ(dialogs.shown()[4].title, "Folder");
}

TEST(QuickSelectionDialog, CallerFilledRowIsLaidOutAndValidated)
{
    QTemporaryDir dir;
    touch(dir.filePath("vit_encoder.onnx"));
    QString path = dir.filePath("vit_encoder.onnx");
    QuickSelectionDialog dialog("Load SAM Encoder/Decoder Models", nullptr);
    // appendEntry accepts an entry whose widgets the caller created with the dialog as parent,
    // then lays them out and validates the row like the built-in kinds.
    SelectionEntry entry;
    entry.name = "SAM Image Encoder Model";
    entry.filter = "*encoder*.onnx";
    entry.textValue = &path;
    entry.restore = false;
    entry.persist = false;
    entry.lineEdit = new QLineEdit(path, &dialog);
    entry.browseButton = new QPushButton(entry.name, &dialog);
    dialog.appendEntry(entry);
    ScriptedDialogs dialogs;
    dialogs.answerExec([&](QDialog*) {
        EXPECT_TRUE(dialog.okButton()->isEnabled());
        dialog.okButton()->click();
        return dialog.result();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    // With no parent the group part of the key is empty, so the key starts with a slash. The empty
    // result confirms that persist off stored nothing there.
    EXPECT_EQ(SettingsStore::value("/UI_CONFIG--LOAD_SAM_ENCODER/DECODER_MODELS--SAM_IMAGE_ENCODER_MODEL").toString(),
        QString());
}

// Without a scripted seam the dialog runs the framework's own modal loop once.
TEST(QuickSelectionDialog, RunsTheFrameworkLoopThroughTheRealSeam)
{
    QString text = "value";
    QuickSelectionDialog dialog("Real", nullptr);
    dialog.addTextEntry("Name", &text, true, false);
    // A zero-delay timer fires only once exec's own event loop is running, so the OK click happens
    // inside the real modal loop.
    QTimer::singleShot(0, &dialog, [&] { dialog.okButton()->click(); });
    // Both timers are children of the dialog, so they are destroyed with it and cannot fire after
    // the test ends.
    QTimer::singleShot(5000, &dialog, [&] { dialog.reject(); }); // never hang the test
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
}
