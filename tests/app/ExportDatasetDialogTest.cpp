/*
 * Drives the dataset export dialog, both through the main window's File menu action and through
 * runExportDataset. The fixture makes three 64×48 images, two of them with one "crate" annotation
 * each. Each answerExec callback fills the form and clicks Ok or Cancel, and its return value
 * becomes the result of the dialog's exec. The tests then read the summary or warning message
 * recorded by ScriptedDialogs and check the files written. They cover the summary counts, YOLO
 * label text, linked images, a form that remembers its last choices, a bad split that brings the
 * form back, a damaged annotation file or missing meta file that writes nothing, and empty splits
 * reported as a warning.
 */
#include "app/ExportDatasetDialog.h"
#include "annotation/AnnotationFile.h"
#include "annotation/DataRoot.h"
#include "annotation/ImageFiles.h"
#include "app/LumitagWidget.h"
#include "app/MainWindow.h"
#include "app/MainWindowUi.h"
#include "support/QtPrinters.h"
#include "widget_support/ScriptedDialogs.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

namespace {

// The main window on the shipped data root, and a folder of two annotated
// images (one more without annotations).
class ExportDatasetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setDataRoot(QString(LUMITAG_SOURCE_DIR) + "/data");
        QDir().mkpath(folder_.path() + "/images");
        for (const char* name : { "one.png", "two.png", "three.png" }) {
            const QString image = folder_.path() + "/images/" + name;
            // cv::Mat takes rows before columns, so each image is 64 wide and 48 high.
            ASSERT_TRUE(cv::imwrite(image.toStdString(), cv::Mat(48, 64, CV_8UC3, cv::Scalar(10, 20, 30))));
            // three.png stays without annotations and is counted as "left out without annotations:
            // 1".
            if (QString(name) == "three.png")
                continue;
            Annotation annotation;
            annotation.rect = { 0.5f, 0.5f, 0.25f, 0.25f };
            annotation.classes.insert({ "crate", 1.0f, {} });
            AnnotationList list;
            list.insert(annotation);
            ASSERT_TRUE(writeAnnotationFile(annotationFilePath(image), list, true).ok);
        }
    }
    // Resetting the root keeps the shipped data root out of other tests.
    void TearDown() override { setDataRoot(QString()); }

    QString path(const QString& relative) const { return folder_.path() + "/" + relative; }

    QTemporaryDir folder_;
};

// A missing child records a non-fatal failure that names it, and the pointer is returned as found,
// null included.
template <typename T> T* field(QDialog* dialog, const char* name)
{
    T* found = dialog->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Fills the form and presses Export.
std::function<int(QDialog*)> fillAndExport(const QString& images, const QString& out, const QString& format,
    const QString& split, std::function<void(QDialog*)> check = {})
{
    // Copies of the arguments are captured because the callback runs later, inside the dialog's
    // exec.
    return [=](QDialog* dialog) {
        if (check)
            check(dialog);
        field<QLineEdit>(dialog, "lineEdit_ExportImages")->setText(images);
        auto* formats = field<QComboBox>(dialog, "comboBox_ExportFormat");
        // The format is looked up by the combo item's data, such as "yolo", and not by its visible
        // text.
        formats->setCurrentIndex(formats->findData(format));
        field<QLineEdit>(dialog, "lineEdit_ExportOut")->setText(out);
        field<QComboBox>(dialog, "comboBox_ExportSplit")->setEditText(split);
        field<QLineEdit>(dialog, "lineEdit_ExportMeta")->clear();
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        // Clicking the button ends the dialog, and result() gives the accepted or rejected code
        // that exec returns.
        return dialog->result();
    };
}

} // namespace

TEST_F(ExportDatasetTest, FileMenuExportsWithTheFormsOptionsAndSummarises)
{
    MainWindow window;
    QAction* action = window.findChild<QAction*>("action_ExportDataset");
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), "&Export Dataset…");
    const LumitagWidget& panel = *window.ui().lumitagWidget;

    ScriptedDialogs dialogs;
    // With split "none" both annotated images go to train, as the label and image paths checked
    // below show.
    dialogs.answerExec(fillAndExport(path("images"), path("dataset"), "yolo", "none", [&](QDialog* dialog) {
        // The form starts from the panel's folder and detector.
        EXPECT_EQ(field<QLineEdit>(dialog, "lineEdit_ExportImages")->text(), panel.workingDirectory());
        EXPECT_EQ(field<QLineEdit>(dialog, "lineEdit_ExportMeta")->text(), panel.defaultDetectorMetaPath());
        EXPECT_EQ(field<QComboBox>(dialog, "comboBox_ExportSplit")->currentText(), "80/10/10");
    }));
    // This answers the summary message that follows the form.
    dialogs.answerMessage(QMessageBox::Ok);
    action->trigger();
    EXPECT_TRUE(dialogs.allAnswersUsed());
    ASSERT_EQ(dialogs.shown().size(), 2u);
    const ScriptedDialogs::Shown& summary = dialogs.shown()[1];
    EXPECT_EQ(summary.icon, QMessageBox::Information);
    EXPECT_TRUE(summary.text.contains("Images: 2, objects: 2, left out without annotations: 1."))
        << summary.text.toStdString();
    EXPECT_TRUE(summary.text.contains("Class ids: 0 crate")) << summary.text.toStdString();
    // A string literal's sizeof counts its terminating zero, so subtracting 1 gives the 38 bytes
    // of one label line.
    EXPECT_EQ(QFile(path("dataset/labels/train/one.txt")).size(),
        qint64(sizeof "0 0.500000 0.500000 0.250000 0.250000\n" - 1));
    // The dataset image is a symbolic link to the source image, not a copy.
    EXPECT_TRUE(QFileInfo(path("dataset/images/train/two.png")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(path("dataset/data.yaml")));

    // The next export starts from these choices.
    dialogs.answerExec([&](QDialog* dialog) {
        EXPECT_EQ(field<QComboBox>(dialog, "comboBox_ExportFormat")->currentData().toString(), "yolo");
        EXPECT_EQ(field<QComboBox>(dialog, "comboBox_ExportSplit")->currentText(), "none");
        EXPECT_EQ(field<QLineEdit>(dialog, "lineEdit_ExportOut")->text(), path("dataset"));
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
        return dialog->result();
    });
    action->trigger();
    EXPECT_TRUE(dialogs.allAnswersUsed());
}

TEST_F(ExportDatasetTest, AWrongFormIsSaidAndAskedAgainAndFailuresAreListed)
{
    ScriptedDialogs dialogs;
    // A wrong split: the message, then the form again (still filled), then Cancel.
    dialogs.answerExec(fillAndExport(path("images"), path("dataset"), "coco", "50/50"));
    dialogs.answerMessage(QMessageBox::Ok);
    dialogs.answerExec([](QDialog* dialog) {
        EXPECT_EQ(field<QComboBox>(dialog, "comboBox_ExportSplit")->currentText(), "50/50");
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
        return dialog->result();
    });
    // A null parent, the images folder and no meta path open the same form directly, without the
    // main window.
    runExportDataset(nullptr, path("images"), QString());
    EXPECT_TRUE(dialogs.allAnswersUsed());
    ASSERT_EQ(dialogs.shown().size(), 3u);
    EXPECT_EQ(dialogs.shown()[1].icon, QMessageBox::Warning);
    EXPECT_TRUE(dialogs.shown()[1].text.contains("--split takes three")) << dialogs.shown()[1].text.toStdString();
    // Rejected input must leave no output folder behind.
    EXPECT_FALSE(QFileInfo::exists(path("dataset")));

    // A damaged annotation file: the export stops and names it.
    QFile damaged(path("images/two.anns.json"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // The truncated JSON makes two.anns.json unreadable.
    damaged.write("[ {");
    damaged.close();
    dialogs.answerExec(fillAndExport(path("images"), path("dataset"), "coco", "80/10/10"));
    dialogs.answerMessage(QMessageBox::Ok);
    runExportDataset(nullptr, path("images"), QString());
    EXPECT_TRUE(dialogs.allAnswersUsed());
    const ScriptedDialogs::Shown& failure = dialogs.shown().back();
    EXPECT_EQ(failure.icon, QMessageBox::Warning);
    EXPECT_TRUE(failure.text.contains("nothing was written")) << failure.text.toStdString();
    EXPECT_TRUE(failure.text.contains(path("images/two.anns.json"))) << failure.text.toStdString();
    // The whole export is dropped, not only the damaged image.
    EXPECT_FALSE(QFileInfo::exists(path("dataset")));
}

// The form's meta file may be gone (typed wrong, or the detector's meta moved
// after it was loaded): a message, and nothing written. A split that comes
// out empty is warned about in the summary.
TEST_F(ExportDatasetTest, AMissingMetaFileIsAMessageAndAnEmptySplitAWarning)
{
    ScriptedDialogs dialogs;
    // The format is left at whatever the form starts with; only paths, split and meta are set.
    auto withMeta = [&](const QString& meta) {
        return [=](QDialog* dialog) {
            field<QLineEdit>(dialog, "lineEdit_ExportImages")->setText(path("images"));
            field<QLineEdit>(dialog, "lineEdit_ExportOut")->setText(path("dataset"));
            field<QComboBox>(dialog, "comboBox_ExportSplit")->setEditText("80/10/10");
            field<QLineEdit>(dialog, "lineEdit_ExportMeta")->setText(meta);
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
            return dialog->result();
        };
    };
    dialogs.answerExec(withMeta(path("gone.meta.json")));
    dialogs.answerMessage(QMessageBox::Ok);
    runExportDataset(nullptr, path("images"), path("gone.meta.json"));
    EXPECT_TRUE(dialogs.allAnswersUsed());
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.shown()[1].icon, QMessageBox::Warning);
    EXPECT_TRUE(dialogs.shown()[1].text.contains("Cannot open the meta file " + path("gone.meta.json")))
        << dialogs.shown()[1].text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path("dataset")));

    // Two annotated images at 80/10/10 leave at least one split empty.
    QStringList empty { "train", "val", "test" };
    // splitOf gives the split each file name falls in; removing those leaves the names of splits
    // that stay empty, because two images cannot fill three splits.
    DatasetSplit split;
    for (const char* name : { "one.png", "two.png" })
        empty.removeAll(splitOf(split, name));
    dialogs.answerExec(withMeta(QString()));
    dialogs.answerMessage(QMessageBox::Ok);
    runExportDataset(nullptr, path("images"), QString());
    EXPECT_TRUE(dialogs.allAnswersUsed());
    const ScriptedDialogs::Shown& summary = dialogs.shown().back();
    EXPECT_EQ(summary.icon, QMessageBox::Warning);
    for (const QString& name : empty)
        EXPECT_TRUE(summary.text.contains(QString("Warning: the %1 split is empty").arg(name)))
            << summary.text.toStdString();
    // Despite the warning the export is written, manifest included.
    EXPECT_TRUE(QFileInfo::exists(path("dataset/dataset.manifest.json")));
}
