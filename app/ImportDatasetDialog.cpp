/*
 * Gathers the import options in a form whose controls are saved in and restored from the settings
 * under keys built from their object names, and runs the import. runImportDataset gets the options
 * through askForOptions, then runs importDataset on a worker thread while a local event loop,
 * woken every 50 ms, copies the worker's atomic counters into a progress dialog and passes a
 * cancel request back. When the worker sets finished the loop quits, the thread is joined, and a
 * message box shows importSummaryText of the report.
 */
#include "app/ImportDatasetDialog.h"

#include "annotation/SettingsKeys.h"
#include "annotation/SettingsStore.h"
#include "app/DialogRows.h"
#include "app/ModalDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <thread>

namespace {

QString choiceKey(const QObject* control)
{
    // The key is the group plus the control's object name, so renaming a control's object name
    // loses its stored choice.
    return QString(SettingsKeys::ImportDatasetGroup) + control->objectName();
}

} // namespace

ImportDatasetDialog::ImportDatasetDialog(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Import Dataset"));
    format_ = new QComboBox;
    format_->setObjectName("comboBox_ImportFormat");
    // The item data ("yolo", "coco") is what is stored and parsed; the shown text can change
    // freely.
    format_->addItem("YOLO", "yolo");
    format_->addItem("COCO", "coco");
    source_ = new QLineEdit;
    source_->setObjectName("lineEdit_ImportSource");
    source_->setToolTip(tr("YOLO: the dataset folder (with data.yaml). COCO: the dataset folder (with annotations/)."));
    images_ = new QLineEdit;
    images_->setObjectName("lineEdit_ImportImages");
    images_->setToolTip(tr("COCO: the folder file_name is relative to; empty: images/<split> beside annotations/."));
    overwrite_ = new QCheckBox(tr("Replace existing annotation files"));
    overwrite_->setObjectName("checkBox_ImportOverwrite");
    metaOut_ = new QLineEdit;
    metaOut_->setObjectName("lineEdit_ImportMetaOut");
    metaOut_->setToolTip(tr("Also write the dataset's classes and keypoint names to this meta file; empty: none."));

    // Needs the controls created above, and runs in the constructor so each dialog starts from the
    // last stored choices.
    restoreChoices();

    auto* browseSource = new QPushButton(tr("Browse…"));
    connect(browseSource, &QPushButton::clicked, this, [this] {
        // A cancelled chooser returns an empty string, and the field keeps its text.
        const QString folder = modalDialogs().existingDirectory(this, tr("Dataset Folder"), source_->text());
        if (!folder.isEmpty())
            source_->setText(folder);
    });
    auto* browseImages = new QPushButton(tr("Browse…"));
    connect(browseImages, &QPushButton::clicked, this, [this] {
        const QString folder = modalDialogs().existingDirectory(this, tr("Images Folder"), images_->text());
        if (!folder.isEmpty())
            images_->setText(folder);
    });
    auto* browseMeta = new QPushButton(tr("Browse…"));
    connect(browseMeta, &QPushButton::clicked, this, [this] {
        const QString file
            = modalDialogs().saveFileName(this, tr("Meta File"), metaOut_->text(), tr("Meta files (*.meta.json)"));
        if (!file.isEmpty())
            metaOut_->setText(file);
    });

    auto* form = new QFormLayout;
    form->addRow(tr("Format"), format_);
    form->addRow(tr("Dataset"), withBrowseButton(source_, browseSource));
    form->addRow(tr("COCO images folder"), withBrowseButton(images_, browseImages));
    form->addRow(QString(), overwrite_);
    form->addRow(tr("Meta file to write"), withBrowseButton(metaOut_, browseMeta));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Import"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void ImportDatasetDialog::restoreChoices()
{
    // A stored format that matches no item, or none stored, gives -1 and leaves the first item,
    // YOLO, selected.
    const int index = format_->findData(SettingsStore::value(choiceKey(format_)).toString());
    if (index >= 0)
        format_->setCurrentIndex(index);
    for (QLineEdit* edit : { source_, images_, metaOut_ })
        edit->setText(SettingsStore::value(choiceKey(edit)).toString());
    // Read back as text and compared with "true"; any other stored value, or none, leaves the box
    // unchecked.
    overwrite_->setChecked(SettingsStore::value(choiceKey(overwrite_)).toString() == QLatin1String("true"));
}

void ImportDatasetDialog::storeChoices() const
{
    SettingsStore::setValue(choiceKey(format_), format_->currentData());
    for (const QLineEdit* edit : { source_, images_, metaOut_ })
        SettingsStore::setValue(choiceKey(edit), edit->text().trimmed());
    SettingsStore::setValue(choiceKey(overwrite_), overwrite_->isChecked());
}

Result<DatasetImportOptions> ImportDatasetDialog::options() const
{
    DatasetImportOptions options;
    options.format = *parseDatasetFormat(format_->currentData().toString());
    options.source = source_->text().trimmed();
    // Only the dataset is required; an empty images folder or meta file is passed on as empty.
    if (options.source.isEmpty())
        return Result<DatasetImportOptions>::failure(tr("Choose the dataset to import."));
    options.imageRoot = images_->text().trimmed();
    options.overwrite = overwrite_->isChecked();
    options.metaOut = metaOut_->text().trimmed();
    return options;
}

QString importSummaryText(const DatasetImportReport& report)
{
    QStringList lines;
    // An error takes the place of the counts line; the merged, crowd, meta and message lines still
    // follow.
    if (!report.error.isEmpty())
        lines << report.error;
    else
        lines << QString("Images: %1, objects: %2, skipped: %3, failed: %4.")
                     .arg(report.images)
                     .arg(report.objects)
                     .arg(report.skipped)
                     .arg(report.failed);
    if (report.merged > 0)
        lines << QString("Merged: %1 (same box and class as another object).").arg(report.merged);
    if (report.crowd > 0)
        lines << QString("Crowd regions: %1 (left out).").arg(report.crowd);
    if (!report.metaPath.isEmpty())
        lines << QString("Meta file: %1").arg(report.metaPath);
    // At most 20 messages are listed; with 25, the box shows 20 and then "… and 5 more."
    lines << report.messages.mid(0, 20);
    if (report.messages.size() > 20)
        lines << QString("… and %1 more.").arg(report.messages.size() - 20);
    return lines.join("\n");
}

void runImportDataset(QWidget* parent)
{
    const QString title = QCoreApplication::translate("ImportDatasetDialog", "Import Dataset");
    ImportDatasetDialog dialog(parent);
    std::optional<DatasetImportOptions> options = askForOptions(dialog, parent, title);
    // A dialog left without options ends here, with nothing imported.
    if (!options)
        return;

    QProgressDialog progress(QCoreApplication::translate("ImportDatasetDialog", "Importing…"),
        QCoreApplication::translate("ImportDatasetDialog", "Cancel"), 0, 1, parent);
    progress.setWindowModality(Qt::WindowModal);
    // The dialog appears only if the import lasts longer than 500 ms.
    progress.setMinimumDuration(500);
    // The import runs on a thread of its own so that the window keeps
    // drawing; the progress dialog follows it through these counters.
    std::atomic<int> done { 0 };
    std::atomic<int> total { 1 };
    std::atomic<bool> cancelled { false };
    std::atomic<bool> finished { false };
    // Written only by the worker and read only after join, which orders the two accesses.
    DatasetImportReport report;
    QEventLoop loop;
    QTimer poll;
    // Runs on the GUI thread, the only thread that touches the progress dialog.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        progress.setMaximum(total.load());
        progress.setValue(done.load());
        if (progress.wasCanceled())
            cancelled = true;
        if (finished.load())
            loop.quit();
    });
    std::thread worker([&] {
        // The callback returns false once cancel is set, so the import can stop at its next step;
        // at step 30 of 120 the poll shows 30 of 120.
        report = importDataset(*options, [&](int step, int steps) {
            total = steps;
            done = step;
            return !cancelled.load();
        });
        // Set only after the report is assigned, so the loop never quits on an unfinished report.
        finished = true;
    });
    poll.start(50);
    // Blocks here, still handling events, until a poll sees finished.
    loop.exec();
    // Joined before the report is read and before the locals the worker captured by reference go
    // out of scope.
    worker.join();
    poll.stop();
    // Hides the progress dialog before the message box appears.
    progress.reset();
    modalDialogs().message(parent,
        report.error.isEmpty() && report.failed == 0 ? QMessageBox::Information : QMessageBox::Warning, title,
        importSummaryText(report));
}
