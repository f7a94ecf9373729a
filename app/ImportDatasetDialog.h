#pragma once

#include "annotation/Result.h"
#include "batch/DatasetImport.h"

#include <QDialog>
#include <QString>

#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;

// "Import Dataset…": the format, dataset, COCO image folder, overwrite choice
// and optional meta file of lumitag import, in one small form, starting from
// the choices of the last import. The import itself is lumitag import's; the
// dialog only gathers its options.
class ImportDatasetDialog : public QDialog {
    Q_OBJECT
public:
    explicit ImportDatasetDialog(QWidget* parent = nullptr);

    // The options of the form, or the message that says what is wrong.
    [[nodiscard]] Result<DatasetImportOptions> options() const;

    // Remembers the choices in the settings; the next dialog starts from them.
    void storeChoices() const;

private:
    void restoreChoices();

    QComboBox* format_ = nullptr;
    QLineEdit* source_ = nullptr;
    QLineEdit* images_ = nullptr;
    QCheckBox* overwrite_ = nullptr;
    QLineEdit* metaOut_ = nullptr;
};

// The text of the message box that ends an import: the error, or the counts
// and the first messages.
[[nodiscard]] QString importSummaryText(const DatasetImportReport& report);

// Shows the dialog, imports on a thread of its own with a progress dialog
// (which can cancel), and reports the outcome in a message box. All modal
// parts go through the modal seam.
void runImportDataset(QWidget* parent);
