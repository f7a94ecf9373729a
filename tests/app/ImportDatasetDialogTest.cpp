/*
 * Drives the dataset import dialog through the File menu action. The fixture builds a one-image
 * YOLO dataset whose two identical label rows become one object. Each answerExec callback picks
 * the format by item data, sets the source and meta output paths, and clicks Import. The tests
 * read the summary from ScriptedDialogs and check the annotation file written beside the image and
 * the meta file at the chosen path. A second import from a missing folder must give a warning with
 * the reason, and the form must show the last source again.
 */
#include "app/ImportDatasetDialog.h"
#include "annotation/AnnotationFile.h"
#include "annotation/DataRoot.h"
#include "annotation/ImageFiles.h"
#include "app/MainWindow.h"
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

// The main window on the shipped data root, and a YOLO dataset of one image
// with two rows of one box and class (merged into one object).
class ImportDatasetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setDataRoot(QString(LUMITAG_SOURCE_DIR) + "/data");
        QDir().mkpath(path("yolo/images/train"));
        QDir().mkpath(path("yolo/labels/train"));
        ASSERT_TRUE(cv::imwrite(
            path("yolo/images/train/a.png").toStdString(), cv::Mat(48, 64, CV_8UC3, cv::Scalar(10, 20, 30))));
        // Class 0 gets the name crate, and images/train is read as the training folder.
        write(path("yolo/data.yaml"), "train: images/train\nnames: [crate]\n");
        // The two rows have the same class and the same box, so the summary counts one object and
        // one merge.
        write(path("yolo/labels/train/a.txt"), "0 0.5 0.5 0.25 0.25\n0 0.5 0.5 0.25 0.25\n");
    }
    void TearDown() override { setDataRoot(QString()); }

    // An ASSERT failure here leaves only this helper, and the test carries on.
    static void write(const QString& file, const QByteArray& bytes)
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }

    QString path(const QString& relative) const { return folder_.path() + "/" + relative; }

    QTemporaryDir folder_;
};

template <typename T> T* field(QDialog* dialog, const char* name)
{
    T* found = dialog->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Fills the form and presses Import.
std::function<int(QDialog*)> fillAndImport(const QString& source, const QString& format, const QString& metaOut)
{
    return [=](QDialog* dialog) {
        auto* formats = field<QComboBox>(dialog, "comboBox_ImportFormat");
        formats->setCurrentIndex(formats->findData(format));
        field<QLineEdit>(dialog, "lineEdit_ImportSource")->setText(source);
        field<QLineEdit>(dialog, "lineEdit_ImportMetaOut")->setText(metaOut);
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        return dialog->result();
    };
}

} // namespace

TEST_F(ImportDatasetTest, FileMenuImportsBesideExportAndSummarises)
{
    MainWindow window;
    QAction* action = window.findChild<QAction*>("action_ImportDataset");
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), "&Import Dataset…");
    // Beside "Export Dataset…" in the File menu.
    const QList<QAction*> siblings = action->associatedWidgets().value(0)->actions();
    const int at = siblings.indexOf(action);
    ASSERT_GT(at, 0);
    EXPECT_EQ(siblings[at - 1]->objectName(), "action_ExportDataset");

    ScriptedDialogs dialogs;
    dialogs.answerExec(fillAndImport(path("yolo"), "yolo", path("crate.meta.json")));
    dialogs.answerMessage(QMessageBox::Ok);
    action->trigger();
    EXPECT_TRUE(dialogs.allAnswersUsed());
    ASSERT_EQ(dialogs.shown().size(), 2u);
    const ScriptedDialogs::Shown& summary = dialogs.shown()[1];
    EXPECT_EQ(summary.icon, QMessageBox::Information);
    EXPECT_TRUE(summary.text.contains("Images: 1, objects: 1, skipped: 0, failed: 0.")) << summary.text.toStdString();
    EXPECT_TRUE(summary.text.contains("Merged: 1")) << summary.text.toStdString();
    // The imported annotations sit in the annotation file beside the source image.
    const AnnotationFileRead read = readAnnotationFile(annotationFilePath(path("yolo/images/train/a.png")));
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.annotations.size(), 1u);
    EXPECT_TRUE(QFileInfo::exists(path("crate.meta.json")));
    // The meta file goes to the path named in the form, not to a default file inside the dataset
    // folder.
    EXPECT_FALSE(QFileInfo::exists(path("yolo/dataset.meta.json")));

    // A dataset that cannot be read is a warning with the reason; the next
    // dialog starts from the last choices.
    dialogs.answerExec([&](QDialog* dialog) {
        EXPECT_EQ(field<QLineEdit>(dialog, "lineEdit_ImportSource")->text(), path("yolo"));
        return fillAndImport(path("missing"), "coco", QString())(dialog);
    });
    dialogs.answerMessage(QMessageBox::Ok);
    action->trigger();
    EXPECT_TRUE(dialogs.allAnswersUsed());
    // The count covers both runs: a form and a message for each.
    ASSERT_EQ(dialogs.shown().size(), 4u);
    EXPECT_EQ(dialogs.shown()[3].icon, QMessageBox::Warning);
    EXPECT_TRUE(dialogs.shown()[3].text.contains("missing: no such file or folder."))
        << dialogs.shown()[3].text.toStdString();
}
