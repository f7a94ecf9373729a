/*
 * Tests converting a plain class-names file into a meta file through the names-to-meta dialog,
 * started from the panel's button or by calling runNamesToMeta on a parent widget. ScriptedDialogs
 * answers the dialog by filling its two line edits (names path first, meta path second) and
 * clicking OK or Cancel, then answers any warning box. Each test checks the result by reading the
 * meta file back. The button test also checks that the chosen paths are kept in SettingsStore and
 * offered again on the next run.
 */
#include "app/NamesToMetaDialog.h"
#include "annotation/MetaFile.h"
#include "annotation/SettingsStore.h"
#include "support/QtPrinters.h"
#include "widget_support/ScriptedDialogs.h"

#include "PanelFixture.h"

#include <QLineEdit>
#include <QPushButton>

#include "app/QuickSelectionDialog.h"

namespace {

// Answers the names-to-meta dialog with the given rows (empty: keep what is
// shown) and OK, or with Cancel.
void answerDialog(ScriptedDialogs& dialogs, const QString& names, const QString& meta, bool accept = true)
{
    // The queued answer gets the shown dialog and returns the result that the OK or Cancel click
    // left on it, so the caller sees an accepted or rejected dialog.
    dialogs.answerExec([=](QDialog* shown) {
        // The cast relies on the first scripted dialog always being the QuickSelectionDialog.
        auto* dialog = static_cast<Vantor::QuickSelectionDialog*>(shown);
        EXPECT_EQ(dialog->windowTitle(), "Coco Annotations to Vantor Annotations");
        if (!names.isEmpty())
            dialog->entries()[0].lineEdit->setText(names);
        if (!meta.isEmpty())
            dialog->entries()[1].lineEdit->setText(meta);
        (accept ? dialog->okButton() : dialog->cancelButton())->click();
        return dialog->result();
    });
}

// Returns the class names in file order, and checks along the way that no class carries keypoint
// names.
std::vector<std::string> classNames(const QString& metaPath)
{
    std::vector<std::string> names;
    for (const ClassDefinition& definition : readMetaFile(metaPath).Classes) {
        EXPECT_TRUE(definition.Keypoints.Names.empty());
        names.push_back(definition.Name);
    }
    return names;
}

} // namespace

TEST_F(PanelTest, NamesToMetaButtonConvertsAndRemembersTheFiles)
{
    const QString names = rootPath("coco.names");
    const QString meta = rootPath("out/coco.meta.json");
    writeText(names, "person\nbicycle\n\ncar\n");
    QDir(root_.path()).mkpath("out");
    auto panel = makePanel();
    ScriptedDialogs dialogs;
    answerDialog(dialogs, names, meta);
    child<QPushButton>(*panel, "pushButton_NamesToMetaFile")->click();
    EXPECT_TRUE(dialogs.allAnswersUsed());
    // The blank line keeps its place as an empty name, and the trailing newline adds none, so
    // "person\nbicycle\n\ncar\n" gives four classes.
    EXPECT_EQ(classNames(meta), (std::vector<std::string> { "person", "bicycle", "", "car" }));
    // No model is chosen in this flow, so the relative model path stays empty.
    EXPECT_EQ(readMetaFile(meta).ModelRelPath, "");
    EXPECT_EQ(SettingsStore::value("LumitagWidget/UI_CONFIG--COCO_ANNOTATIONS_TO_VANTOR_ANNOTATIONS--INPUT_NAMES_FILE")
                  .toString(),
        names);
    EXPECT_EQ(SettingsStore::value("LumitagWidget/UI_CONFIG--COCO_ANNOTATIONS_TO_VANTOR_ANNOTATIONS--OUTPUT_META_FILE")
                  .toString(),
        meta);

    // The next run offers the same files; Cancel writes nothing.
    ASSERT_TRUE(QFile::remove(meta));
    // This handler checks that both fields are filled from the remembered settings and that OK is
    // enabled, then answers Cancel.
    dialogs.answerExec([&](QDialog* shown) {
        auto* dialog = static_cast<Vantor::QuickSelectionDialog*>(shown);
        EXPECT_EQ(dialog->entries()[0].lineEdit->text(), names);
        EXPECT_EQ(dialog->entries()[1].lineEdit->text(), meta);
        EXPECT_TRUE(dialog->okButton()->isEnabled());
        dialog->cancelButton()->click();
        return dialog->result();
    });
    child<QPushButton>(*panel, "pushButton_NamesToMetaFile")->click();
    // The meta file was removed just before, so its absence shows that Cancel wrote nothing.
    EXPECT_FALSE(QFile::exists(meta));
}

TEST_F(PanelTest, NamesToMetaReportsAMetaFileThatCannotBeWritten)
{
    const QString names = rootPath("classes.txt");
    writeText(names, "person\n");
    // A folder where the meta file should go passes the dialog's checks but
    // cannot be replaced by a file.
    const QString meta = rootPath("taken.meta.json");
    QDir(root_.path()).mkpath("taken.meta.json");
    QWidget parent;
    parent.setObjectName("LumitagWidget");
    ScriptedDialogs dialogs;
    answerDialog(dialogs, names, meta);
    dialogs.answerMessage(QMessageBox::Ok);
    runNamesToMeta(&parent);
    // Two boxes are shown: the conversion dialog first, then the warning this test expects.
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.shown()[1].icon, QMessageBox::Warning);
    EXPECT_EQ(dialogs.shown()[1].title, "Names to Meta File");
    EXPECT_TRUE(dialogs.shown()[1].text.contains(meta)) << dialogs.shown()[1].text.toStdString();
}

TEST_F(PanelTest, NamesToMetaOfAnEmptyNamesFileListsNoClasses)
{
    const QString names = rootPath("empty.names");
    const QString meta = rootPath("empty.meta.json");
    writeText(names, "");
    QWidget parent;
    ScriptedDialogs dialogs;
    answerDialog(dialogs, names, meta);
    runNamesToMeta(&parent);
    EXPECT_TRUE(dialogs.allAnswersUsed());
    // An empty names file still produces a meta file, with an empty class list.
    EXPECT_TRUE(classNames(meta).empty());
}

TEST_F(PanelTest, NamesToMetaReportsANamesFileThatCannotBeRead)
{
    const QString names = rootPath("vanishing.names");
    const QString meta = rootPath("vanishing.meta.json");
    writeText(names, "person\n");
    QWidget parent;
    ScriptedDialogs dialogs;
    dialogs.answerExec([&](QDialog* shown) {
        auto* dialog = static_cast<Vantor::QuickSelectionDialog*>(shown);
        dialog->entries()[0].lineEdit->setText(names);
        dialog->entries()[1].lineEdit->setText(meta);
        EXPECT_TRUE(dialog->okButton()->isEnabled());
        // The file is removed after the dialog has enabled OK for it, so only the read during
        // conversion can fail.
        EXPECT_TRUE(QFile::remove(names)); // gone before the conversion reads it
        dialog->okButton()->click();
        return dialog->result();
    });
    dialogs.answerMessage(QMessageBox::Ok);
    runNamesToMeta(&parent);
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.shown()[1].icon, QMessageBox::Warning);
    EXPECT_TRUE(dialogs.shown()[1].text.contains(names));
    // As the tool has always done, the meta file is written, without classes.
    EXPECT_TRUE(classNames(meta).empty());
}
