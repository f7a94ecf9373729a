#pragma once

#include "annotation/Result.h"
#include "batch/DatasetExport.h"

#include <QDialog>
#include <QString>

#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;

// "Export Dataset…": the images folder, format, task, output folder, split,
// meta file and image copies of lumitag export, in one small form, starting
// from the choices of the last export. The
// export itself is lumitag export's; the dialog only gathers its options.
class ExportDatasetDialog : public QDialog {
    Q_OBJECT
public:
    ExportDatasetDialog(const QString& imagesFolder, const QString& metaPath, QWidget* parent = nullptr);

    // The options of the form, or the message that says what is wrong.
    [[nodiscard]] Result<DatasetExportOptions> options() const;

    // Remembers format, task, output folder, split and the check boxes in the
    // settings; the next dialog starts from them.
    void storeChoices() const;

private:
    void restoreChoices();

    void browseFolder(QLineEdit* edit, const QString& caption);

    QLineEdit* images_ = nullptr;
    QCheckBox* recursive_ = nullptr;
    QComboBox* format_ = nullptr;
    QComboBox* task_ = nullptr;
    QLineEdit* out_ = nullptr;
    QComboBox* split_ = nullptr;
    QLineEdit* meta_ = nullptr;
    QCheckBox* copyImages_ = nullptr;
    QCheckBox* includeEmpty_ = nullptr;
};

// Shows the dialog, exports with a progress dialog (which can cancel), and
// reports the outcome in a message box: the summary, or every file that could
// not be used. All modal parts go through the modal seam. A failure of any
// kind (a meta file that cannot be read, an output folder that may not be
// replaced) is a message, never an end of the program.
void runExportDataset(QWidget* parent, const QString& imagesFolder, const QString& metaPath);

// The message the dialog shows after an export: what was written, what was
// left out and why, empty splits; or why nothing was written.
[[nodiscard]] QString exportSummaryText(const DatasetExportOptions& options, const DatasetExportReport& report);
