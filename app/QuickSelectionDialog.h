#pragma once

#include <QDialog>
#include <QString>
#include <QVariant>

#include <vector>

class QCheckBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

namespace Vantor {

// One row of a quick selection dialog, bound to a variable of the caller.
struct SelectionEntry {
    enum Kind { OpenFile = 0, SaveFile = 1, Directory = 2, Text = 3, CheckBox = 4, Integer = 5 };

    int kind = OpenFile;
    QString name; // browse button text (file and folder rows) or label text
    QString* textValue = nullptr; // bound value of file, folder and text rows
    bool* checkValue = nullptr; // bound value of check-box rows
    int* integerValue = nullptr; // bound value of integer rows
    QLabel* label = nullptr; // column 0 of text, check-box and integer rows
    QPushButton* browseButton = nullptr; // column 0 of file and folder rows
    QLineEdit* lineEdit = nullptr; // column 1 of file, folder and text rows
    QSpinBox* spinBox = nullptr; // column 1 of integer rows
    QCheckBox* checkBox = nullptr; // column 1 of check-box rows
    QString filter; // file-name patterns separated by single blanks ("*.names *.txt")
    bool required = true; // an empty value is invalid
    bool restore = true; // the initial value comes from the settings file
    bool persist = true; // the value is written to the settings file on OK
};

// A small modal dialog that asks for a handful of values at once, mostly file
// paths. File and folder rows are checked while the user types and coloured
// green or red; OK is enabled only when every row is valid. On OK the values
// go into the caller's variables and, for persisted rows, into the settings.
class QuickSelectionDialog : public QDialog {
    Q_OBJECT

public:
    QuickSelectionDialog(const QString& title, QWidget* parent);
    ~QuickSelectionDialog() override;

    void addOpenFileEntry(const QString& name, const QString& filter, QString* value, bool required, bool persist);
    void addSaveFileEntry(const QString& name, const QString& filter, QString* value, bool required, bool persist);
    void addDirectoryEntry(const QString& name, QString* value, bool required, bool persist);
    void addTextEntry(const QString& name, QString* value, bool required, bool persist);
    void addCheckBoxEntry(const QString& name, bool* value, bool persist);
    void addIntegerEntry(const QString& name, int* value, int minimum, int maximum, bool persist);

    // Appends a row that the caller filled itself, widgets included (created
    // with this dialog as parent).
    void appendEntry(const SelectionEntry& entry);

    // Lays the rows out and runs the dialog modally (through the program's
    // modal seam); 1 after OK, 0 after Cancel, Esc or closing.
    int exec() override;

    // The settings key of a row: parent object name, "/UI_CONFIG--", the title
    // and "--" and the row name in upper case, every blank turned into "_".
    [[nodiscard]] QString settingsKey(const SelectionEntry& entry) const;

    // Validates and colours every row; true when all are valid.
    bool validateAll();

    const std::vector<SelectionEntry>& entries() const { return entries_; }
    QPushButton* okButton() const { return okButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }

private:
    void buildLayout();
    void browse(const SelectionEntry& entry);
    void cleanUpText(QLineEdit* lineEdit);
    bool validate(const SelectionEntry& entry);
    void acceptValues();
    QVariant restoredValue(const SelectionEntry& entry, const QVariant& initial) const;
    // A row of the kind with its name and persistence set; its widgets follow.
    [[nodiscard]] static SelectionEntry newEntry(SelectionEntry::Kind kind, const QString& name, bool persist);
    QLineEdit* newLineEdit(const QString& text);
    QLabel* newRowLabel(const QString& name);

    std::vector<SelectionEntry> entries_;
    QVBoxLayout* mainLayout_ = nullptr;
    QHBoxLayout* buttonLayout_ = nullptr;
    QGridLayout* gridLayout_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* okButton_ = nullptr;
    QWidget* parentWidget_ = nullptr;
    bool laidOut_ = false;
    bool running_ = false;
};

} // namespace Vantor
