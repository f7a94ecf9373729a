/*
 * The export dialog collects dataset export options. Its choices are restored from and stored to
 * settings, keyed by each control's object name. options() checks the fields and either returns
 * options or a refusal message. runExportDataset loops the dialog through askForOptions, runs the
 * export with a cancellable progress dialog and shows the summary that exportSummaryText builds.
 */
#include "app/ExportDatasetDialog.h"

#include "annotation/PrintablePath.h"
#include "annotation/SettingsKeys.h"
#include "annotation/SettingsStore.h"
#include "app/DialogRows.h"
#include "app/ModalDialogs.h"
#include "batch/DatasetOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>

ExportDatasetDialog::ExportDatasetDialog(const QString& imagesFolder, const QString& metaPath, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Export Dataset"));
    images_ = new QLineEdit(imagesFolder);
    // Object names double as settings keys through choiceKey, so renaming a control loses its
    // stored choice.
    images_->setObjectName("lineEdit_ExportImages");
    recursive_ = new QCheckBox(tr("Include sub-folders"));
    recursive_->setObjectName("checkBox_ExportRecursive");
    format_ = new QComboBox;
    format_->setObjectName("comboBox_ExportFormat");
    // The item data, not the shown text, is what is stored and parsed.
    format_->addItem("YOLO", "yolo");
    format_->addItem("COCO", "coco");
    task_ = new QComboBox;
    task_->setObjectName("comboBox_ExportTask");
    task_->addItem(tr("Detection (boxes)"), "detect");
    task_->addItem(tr("Segmentation (outlines)"), "segment");
    task_->addItem(tr("Pose (keypoints)"), "pose");
    out_ = new QLineEdit;
    out_->setObjectName("lineEdit_ExportOut");
    split_ = new QComboBox;
    split_->setObjectName("comboBox_ExportSplit");
    // Editable, so other percentages can be typed in; options() parses whatever text is there.
    split_->setEditable(true);
    split_->addItems({ "80/10/10", "70/20/10", "90/10/0", "none" });
    split_->setToolTip(tr("Percentages of train/val/test, or none. An image's split depends on its path only."));
    meta_ = new QLineEdit(metaPath);
    meta_->setObjectName("lineEdit_ExportMeta");
    meta_->setToolTip(tr("Class ids in the order of this meta file's classes; empty: class names sorted."));
    copyImages_ = new QCheckBox(tr("Copy images (otherwise symbolic links)"));
    copyImages_->setObjectName("checkBox_ExportCopyImages");
    includeEmpty_ = new QCheckBox(tr("Include images without annotations"));
    includeEmpty_->setObjectName("checkBox_ExportIncludeEmpty");

    // Runs after all controls exist. It overwrites the output folder, split, format, task and
    // check boxes, while the images folder and meta file keep the constructor's values.
    restoreChoices();

    auto* browseImages = new QPushButton(tr("Browse…"));
    connect(browseImages, &QPushButton::clicked, this, [this] { browseFolder(images_, tr("Images Folder")); });
    auto* browseOut = new QPushButton(tr("Browse…"));
    connect(browseOut, &QPushButton::clicked, this, [this] { browseFolder(out_, tr("Output Folder")); });

    auto* form = new QFormLayout;
    form->addRow(tr("Images folder"), withBrowseButton(images_, browseImages));
    form->addRow(QString(), recursive_);
    form->addRow(tr("Format"), format_);
    form->addRow(tr("Task"), task_);
    form->addRow(tr("Output folder"), withBrowseButton(out_, browseOut));
    form->addRow(tr("Split"), split_);
    form->addRow(tr("Meta file"), meta_);
    form->addRow(QString(), copyImages_);
    form->addRow(QString(), includeEmpty_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Export"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

namespace {

QString choiceKey(const QObject* control)
{
    // Example: the format combo's key is the export group prefix followed by
    // "comboBox_ExportFormat".
    return QString(SettingsKeys::ExportDatasetGroup) + control->objectName();
}

} // namespace

void ExportDatasetDialog::restoreChoices()
{
    // The images folder and meta file follow the panel; the rest is what was
    // chosen last time.
    for (QComboBox* combo : { format_, task_ }) {
        // findData gives -1 for a missing or unknown stored value, and the combo then keeps its
        // first item.
        const int index = combo->findData(SettingsStore::value(choiceKey(combo)).toString());
        if (index >= 0)
            combo->setCurrentIndex(index);
    }
    const QString split = SettingsStore::value(choiceKey(split_)).toString();
    // With nothing stored the split stays at its first item, "80/10/10".
    if (!split.isEmpty())
        split_->setEditText(split);
    out_->setText(SettingsStore::value(choiceKey(out_)).toString());
    for (QCheckBox* box : { recursive_, copyImages_, includeEmpty_ })
        box->setChecked(SettingsStore::value(choiceKey(box)).toString() == QLatin1String("true"));
}

void ExportDatasetDialog::storeChoices() const
{
    for (const QComboBox* combo : { format_, task_ })
        SettingsStore::setValue(choiceKey(combo), combo->currentData());
    // Texts are stored trimmed, the same way options() reads them.
    SettingsStore::setValue(choiceKey(split_), split_->currentText().trimmed());
    SettingsStore::setValue(choiceKey(out_), out_->text().trimmed());
    for (const QCheckBox* box : { recursive_, copyImages_, includeEmpty_ })
        SettingsStore::setValue(choiceKey(box), box->isChecked());
}

void ExportDatasetDialog::browseFolder(QLineEdit* edit, const QString& caption)
{
    const QString folder = modalDialogs().existingDirectory(this, caption, edit->text());
    // A cancelled folder dialog returns an empty string and leaves the field unchanged.
    if (!folder.isEmpty())
        edit->setText(folder);
}

Result<DatasetExportOptions> ExportDatasetDialog::options() const
{
    using Refused = Result<DatasetExportOptions>;
    DatasetExportOptions options;
    // The results are dereferenced without a check. The combos' data can only be one of the values
    // added in the constructor.
    options.format = *parseDatasetFormat(format_->currentData().toString());
    options.task = *parseDatasetTask(task_->currentData().toString());
    // The split is checked first, so a bad split is reported even when a folder is also missing.
    const Result<DatasetSplit> split = parseDatasetSplit(split_->currentText().trimmed());
    if (!split)
        return Refused::failure(split.error());
    options.split = split.value();
    if (images_->text().trimmed().isEmpty())
        return Refused::failure(tr("Choose the folder of the images to export."));
    if (out_->text().trimmed().isEmpty())
        return Refused::failure(tr("Choose the folder the dataset is written to."));
    // The dialog exports a single images folder.
    options.paths = QStringList { images_->text().trimmed() };
    options.outDir = out_->text().trimmed();
    // An empty meta path is allowed; it means class names sorted, and for pose it triggers the
    // detector candidates below.
    options.metaPath = meta_->text().trimmed();
    options.recursive = recursive_->isChecked();
    options.copyImages = copyImages_->isChecked();
    options.includeEmpty = includeEmpty_->isChecked();
    return options;
}

void runExportDataset(QWidget* parent, const QString& imagesFolder, const QString& metaPath)
{
    const QString title = QCoreApplication::translate("ExportDatasetDialog", "Export Dataset");
    ExportDatasetDialog dialog(imagesFolder, metaPath, parent);
    // Empty when the user cancels. Refused options have already been shown as warnings and the
    // dialog reopened.
    std::optional<DatasetExportOptions> options = askForOptions(dialog, parent, title);
    if (!options)
        return;

    if (options->metaPath.isEmpty() && options->task == DatasetTask::Pose)
        options->keypointMetaPaths = detectorMetaCandidates();
    // The range 0 to 1 is a placeholder until the first callback sets the real total.
    QProgressDialog progress(QCoreApplication::translate("ExportDatasetDialog", "Exporting…"),
        QCoreApplication::translate("ExportDatasetDialog", "Cancel"), 0, 1, parent);
    progress.setWindowModality(Qt::WindowModal);
    // An export that finishes within half a second never shows the progress dialog.
    progress.setMinimumDuration(500);
    // The callback updates the bar and processes events so a Cancel click is seen. It returns
    // false to ask exportDataset to stop.
    const DatasetExportReport report = exportDataset(*options, [&progress](int done, int total) {
        progress.setMaximum(total);
        progress.setValue(done);
        QCoreApplication::processEvents();
        return !progress.wasCanceled();
    });
    progress.reset();

    // A cancelled export ends silently, with no summary.
    if (report.cancelled)
        return;
    // Failure, empty splits or objects left out for lacking an outline make the summary a warning.
    // Entries left out below the minimum confidence alone keep it informational.
    const QMessageBox::Icon icon = !report.ok || !report.emptySplits.isEmpty() || report.withoutOutline > 0
        ? QMessageBox::Warning
        : QMessageBox::Information;
    modalDialogs().message(parent, icon, title, exportSummaryText(*options, report));
}

QString exportSummaryText(const DatasetExportOptions& options, const DatasetExportReport& report)
{
    // Example: 25 lines with a limit of 20 gives the first 20 and "… and 5 more.".
    const auto limited = [](const QStringList& lines, int limit) {
        QStringList shown = lines.mid(0, limit);
        if (lines.size() > limit)
            shown << QString("… and %1 more.").arg(lines.size() - limit);
        return shown;
    };
    QStringList lines;
    // On failure the summary holds the main error, up to 20 further errors and up to 10 notes, and
    // no counts.
    if (!report.ok) {
        lines << report.error;
        lines << limited(report.errors, 20);
        lines << limited(report.notes, 10);
        return lines.join("\n");
    }
    lines << QString("Dataset written to %1.").arg(printablePath(options.outDir));
    lines << QString("Images: %1, objects: %2, left out without annotations: %3.")
                 .arg(report.images)
                 .arg(report.objects)
                 .arg(report.withoutAnnotations);
    // One line per split name; a split with no recorded images shows 0.
    for (const QString& split : options.split.names())
        lines << QString("%1: %2 images").arg(split).arg(report.imagesPerSplit.value(split));
    for (const QString& split : report.emptySplits)
        lines << QString("Warning: the %1 split is empty; trainers that need it stop or skip it.").arg(split);
    if (report.belowConfidence > 0)
        lines << QString("Left out below the minimum confidence: %1 class entries; %2 images.")
                     .arg(report.belowConfidence)
                     .arg(report.imagesBelowConfidence);
    if (report.withoutOutline > 0)
        lines << QString("Left out without an outline: %1 objects; %2 images (see the notes below).")
                     .arg(report.withoutOutline)
                     .arg(report.imagesWithoutOutline);
    lines << QString("Class ids: %1").arg(report.classIds.join(", "));
    // The notes come last, up to 10, after the class ids.
    lines << limited(report.notes, 10);
    return lines.join("\n");
}
