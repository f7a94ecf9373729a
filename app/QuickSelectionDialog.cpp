/*
 * Builds a modal form whose rows are bound to the caller's variables: each add call restores a
 * row's value from the settings, writes it back into the caller's variable at once and creates the
 * row's widgets, and `appendEntry` takes a row built elsewhere. Rows appended by either route are
 * placed in the grid by `buildLayout`, which `exec` runs once, before the first showing. File,
 * folder and text rows are checked on every edit through `validateAll`, which colours each line
 * edit and switches OK on or off. OK then copies every widget's value into the bound variables and
 * stores the persisted ones under `settingsKey`.
 */
#include "app/QuickSelectionDialog.h"

#include "annotation/SettingsStore.h"
#include "app/ModalDialogs.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace Vantor {

namespace {

// Green line edit for a valid row, red for an invalid one (set in `validate`).
const char* const kValidStyle
    = "QLineEdit { background: rgb(200, 255, 200); selection-background-color: rgb(0, 150, 0); "
      "color: black; selection-color: white}";
const char* const kInvalidStyle = "QLineEdit { background: rgb(255, 200, 200); selection-background-color: rgb(220, "
                                  "0, 0); color: black; selection-color: white}";

// Wide enough that long paths stay readable without scrolling.
constexpr int kLineEditMinimumWidth = 600;

// The kinds whose value lives in a `QLineEdit`; only these are validated, and check boxes and spin
// boxes always count as valid.
bool hasText(int kind)
{
    return kind == SelectionEntry::OpenFile || kind == SelectionEntry::SaveFile || kind == SelectionEntry::Directory
        || kind == SelectionEntry::Text;
}

// A file matches when its path ends, case-sensitively, with one of the
// patterns with every "*" removed ("*encoder*.onnx" asks for "encoder.onnx").
// An empty filter accepts every file.
bool matchesFilter(const QString& path, const QString& filter)
{
    const QStringList patterns = filter.split(' ', Qt::SkipEmptyParts);
    if (patterns.isEmpty())
        return true;
    for (QString pattern : patterns) {
        if (path.endsWith(pattern.remove('*'), Qt::CaseSensitive))
            return true;
    }
    return false;
}

} // namespace

// Only creates the layouts and the two buttons; rows are added afterwards and placed by
// `buildLayout`. The parent is kept because its object name starts every settings key.
QuickSelectionDialog::QuickSelectionDialog(const QString& title, QWidget* parent)
    : QDialog(parent)
    , parentWidget_(parent)
{
    setWindowTitle(title);
    setObjectName("MultiFileDirSelectionWidget");
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    mainLayout_ = new QVBoxLayout(this);
    buttonLayout_ = new QHBoxLayout();
    gridLayout_ = new QGridLayout();
    cancelButton_ = new QPushButton(tr("Cancel"), this);
    okButton_ = new QPushButton(tr("OK"), this);
    // Only OK answers Enter, also after a browse button was clicked.
    cancelButton_->setAutoDefault(false);
    okButton_->setDefault(true);
}

QuickSelectionDialog::~QuickSelectionDialog() = default;

// Example: parent object name "MainWindow", title "Load model", row "Model file" give
// "MainWindow/UI_CONFIG--LOAD_MODEL--MODEL_FILE"; the blanks are replaced after upper-casing.
QString QuickSelectionDialog::settingsKey(const SelectionEntry& entry) const
{
    const QString owner = parentWidget_ ? parentWidget_->objectName() : QString();
    QString key = owner + "/" + "UI_CONFIG--" + windowTitle().toUpper() + "--" + entry.name.toUpper();
    return key.replace(' ', '_');
}

// With `restore` off the caller's value is returned unchanged; otherwise the settings are read
// under the row's key, with the caller's value passed along as the default.
QVariant QuickSelectionDialog::restoredValue(const SelectionEntry& entry, const QVariant& initial) const
{
    if (!entry.restore)
        return initial;
    return SettingsStore::value(settingsKey(entry), initial, QString());
}

// `restore` and `persist` both follow the one flag, so a persisted row is also restored on the
// next run.
SelectionEntry QuickSelectionDialog::newEntry(SelectionEntry::Kind kind, const QString& name, bool persist)
{
    SelectionEntry entry;
    entry.kind = kind;
    entry.name = name;
    entry.restore = persist;
    entry.persist = persist;
    return entry;
}

QLineEdit* QuickSelectionDialog::newLineEdit(const QString& text)
{
    auto* lineEdit = new QLineEdit(text, this);
    lineEdit->setMinimumWidth(kLineEditMinimumWidth);
    return lineEdit;
}

QLabel* QuickSelectionDialog::newRowLabel(const QString& name)
{
    auto* label = new QLabel(name, this);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

void QuickSelectionDialog::addOpenFileEntry(
    const QString& name, const QString& filter, QString* value, bool required, bool persist)
{
    // The restored value overwrites the caller's variable before the line edit is filled, so both
    // show the same text.
    SelectionEntry entry = newEntry(SelectionEntry::OpenFile, name, persist);
    entry.filter = filter;
    entry.textValue = value;
    entry.required = required;
    *value = restoredValue(entry, *value).toString();
    entry.lineEdit = newLineEdit(*value);
    entry.browseButton = new QPushButton(name, this);
    entries_.push_back(entry);
}

void QuickSelectionDialog::addSaveFileEntry(
    const QString& name, const QString& filter, QString* value, bool required, bool persist)
{
    // `entries_.back()` is the row just pushed by `addOpenFileEntry`; only the kind changes, which
    // selects the save dialog in `browse` and the save rules in `validate`.
    addOpenFileEntry(name, filter, value, required, persist);
    entries_.back().kind = SelectionEntry::SaveFile;
}

void QuickSelectionDialog::addDirectoryEntry(const QString& name, QString* value, bool required, bool persist)
{
    // An empty filter, so the directory row takes no file-name patterns.
    addOpenFileEntry(name, QString(), value, required, persist);
    entries_.back().kind = SelectionEntry::Directory;
}

void QuickSelectionDialog::addTextEntry(const QString& name, QString* value, bool required, bool persist)
{
    SelectionEntry entry = newEntry(SelectionEntry::Text, name, persist);
    entry.textValue = value;
    entry.required = required;
    *value = restoredValue(entry, *value).toString();
    entry.lineEdit = newLineEdit(*value);
    entry.label = newRowLabel(name);
    entries_.push_back(entry);
}

void QuickSelectionDialog::addCheckBoxEntry(const QString& name, bool* value, bool persist)
{
    SelectionEntry entry = newEntry(SelectionEntry::CheckBox, name, persist);
    entry.checkValue = value;
    *value = restoredValue(entry, *value).toBool();
    entry.checkBox = new QCheckBox(this);
    entry.checkBox->setChecked(*value);
    entry.label = newRowLabel(name);
    entries_.push_back(entry);
}

void QuickSelectionDialog::addIntegerEntry(const QString& name, int* value, int minimum, int maximum, bool persist)
{
    SelectionEntry entry = newEntry(SelectionEntry::Integer, name, persist);
    entry.integerValue = value;
    *value = restoredValue(entry, *value).toInt();
    entry.spinBox = new QSpinBox(this);
    entry.spinBox->setRange(minimum, maximum);
    entry.spinBox->setValue(*value);
    entry.label = newRowLabel(name);
    entries_.push_back(entry);
}

void QuickSelectionDialog::appendEntry(const SelectionEntry& entry)
{
    entries_.push_back(entry);
}

void QuickSelectionDialog::buildLayout()
{
    // The row index doubles as the grid row, so rows appear in the order they were added.
    for (int row = 0; row < static_cast<int>(entries_.size()); ++row) {
        const SelectionEntry& entry = entries_[row];
        switch (entry.kind) {
        case SelectionEntry::OpenFile:
        case SelectionEntry::SaveFile:
        case SelectionEntry::Directory: {
            gridLayout_->addWidget(entry.browseButton, row, 0);
            gridLayout_->addWidget(entry.lineEdit, row, 1);
            entry.browseButton->setAutoDefault(false);
            // The lambda captures the index, not a reference, because later `push_back` calls can
            // move the vector's elements.
            connect(entry.browseButton, &QPushButton::clicked, this, [this, row] { browse(entries_[row]); });
            QLineEdit* lineEdit = entry.lineEdit;
            // The line edit pointer stays valid as long as the dialog, which owns the widget.
            connect(lineEdit, &QLineEdit::textChanged, this, [this, lineEdit] { cleanUpText(lineEdit); });
            break;
        }
        case SelectionEntry::Text:
            gridLayout_->addWidget(entry.label, row, 0);
            gridLayout_->addWidget(entry.lineEdit, row, 1);
            // Free text is taken as typed (no path clean-up), but OK has to
            // follow it, or a required empty row could never be filled in.
            connect(entry.lineEdit, &QLineEdit::textChanged, this, [this] { okButton_->setEnabled(validateAll()); });
            break;
        case SelectionEntry::CheckBox:
            gridLayout_->addWidget(entry.label, row, 0);
            gridLayout_->addWidget(entry.checkBox, row, 1);
            break;
        case SelectionEntry::Integer:
            gridLayout_->addWidget(entry.label, row, 0);
            gridLayout_->addWidget(entry.spinBox, row, 1);
            break;
        default:
            break;
        }
    }
    // The dialog takes the size of its contents and cannot be resized.
    mainLayout_->setSizeConstraint(QLayout::SetFixedSize);
    mainLayout_->addLayout(gridLayout_);
    mainLayout_->addStretch();
    buttonLayout_->addWidget(cancelButton_);
    buttonLayout_->addWidget(okButton_);
    mainLayout_->addLayout(buttonLayout_);
    connect(okButton_, &QPushButton::clicked, this, &QuickSelectionDialog::acceptValues);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    // Marks the layout as built, so a second `exec` reuses the widgets and connections instead of
    // adding them twice.
    laidOut_ = true;
}

int QuickSelectionDialog::exec()
{
    // The real modal seam runs QDialog::exec on the dialog it is given, which
    // comes back here: run the framework's loop then.
    if (running_)
        return QDialog::exec();
    if (!laidOut_)
        buildLayout();
    setWindowModality(Qt::ApplicationModal);
    // Colours every row and sets OK before the dialog shows, so restored or preset values are
    // judged at once.
    okButton_->setEnabled(validateAll());
    running_ = true;
    const int result = modalDialogs().exec(this);
    // Cleared again so that a later `exec` goes through the modal seam once more.
    running_ = false;
    return result;
}

void QuickSelectionDialog::browse(const SelectionEntry& entry)
{
    const QString start = entry.lineEdit->text();
    QString answer;
    switch (entry.kind) {
    case SelectionEntry::OpenFile:
        answer = modalDialogs().openFileName(nullptr, entry.name, start, entry.filter);
        break;
    case SelectionEntry::SaveFile:
        answer = modalDialogs().saveFileName(nullptr, entry.name, start, entry.filter);
        break;
    case SelectionEntry::Directory:
        answer = modalDialogs().existingDirectory(nullptr, entry.name, start);
        break;
    default:
        return;
    }
    // An empty answer means the file dialog was cancelled; the typed text stays.
    if (!answer.isEmpty())
        entry.lineEdit->setText(answer);
    // Needed even when `setText` ran: an unchanged text emits no `textChanged`, and a cancelled
    // browse changes nothing.
    okButton_->setEnabled(validateAll());
}

void QuickSelectionDialog::cleanUpText(QLineEdit* lineEdit)
{
    // Paths pasted from a Windows shell come with backslashes and quotes.
    QString text = lineEdit->text();
    // Example: `"C:\data\a.png"` becomes `C:/data/a.png`. The `setText` below fires `textChanged`
    // again, but the second pass finds nothing to replace and stops.
    if (text.contains('\\') || text.contains('"')) {
        const int cursor = lineEdit->cursorPosition();
        text.replace('\\', '/').remove('"');
        lineEdit->setText(text);
        lineEdit->setCursorPosition(cursor);
    }
    okButton_->setEnabled(validateAll());
}

bool QuickSelectionDialog::validateAll()
{
    bool all = true;
    // `validate` comes first so it runs for every row; `all && validate(entry)` would skip the
    // rows after the first invalid one.
    for (const SelectionEntry& entry : entries_)
        all = validate(entry) && all; // every row, so that every line edit is coloured
    return all;
}

bool QuickSelectionDialog::validate(const SelectionEntry& entry)
{
    if (!hasText(entry.kind))
        return true;
    const QString text = entry.lineEdit->text();
    // The bound variable follows the line edit on every check, not only on OK.
    if (entry.textValue)
        *entry.textValue = text;
    const QFileInfo info(text);
    bool valid = false;
    switch (entry.kind) {
    case SelectionEntry::OpenFile:
        // An existing file must end with one of the filter patterns; a path that is not a file
        // passes only when the row is optional and empty. Example with filter "*.onnx": an
        // existing "/m/a.onnx" is valid, an existing "/m/a.txt" is not.
        valid = info.isFile() ? matchesFilter(text, entry.filter) : (!entry.required && text.isEmpty());
        break;
    case SelectionEntry::SaveFile:
        // The file need not exist, but it needs a suffix, a matching ending, a base name and an
        // existing folder. Example: "out/result.json" with filter "*.json" has suffix "json" and
        // base name "result", and is valid when "out" exists; ".json" has no base name and fails.
        valid = (!entry.required || !text.isEmpty()) && !info.suffix().isEmpty() && matchesFilter(text, entry.filter)
            && !info.baseName().isEmpty() && QDir(info.absolutePath()).exists();
        break;
    case SelectionEntry::Directory:
        // An existing folder, or an empty optional row.
        valid = info.isDir() || (!entry.required && text.isEmpty());
        break;
    case SelectionEntry::Text:
        valid = !entry.required || !text.isEmpty();
        break;
    }
    entry.lineEdit->setStyleSheet(valid ? kValidStyle : kInvalidStyle);
    return valid;
}

void QuickSelectionDialog::acceptValues()
{
    for (const SelectionEntry& entry : entries_) {
        // Stays invalid for a kind none of the branches handles, so such a row is never stored.
        QVariant value;
        if (hasText(entry.kind)) {
            if (entry.textValue)
                *entry.textValue = entry.lineEdit->text();
            value = entry.lineEdit->text();
        } else if (entry.kind == SelectionEntry::CheckBox) {
            if (entry.checkValue)
                *entry.checkValue = entry.checkBox->isChecked();
            value = entry.checkBox->isChecked();
        } else if (entry.kind == SelectionEntry::Integer) {
            if (entry.integerValue)
                *entry.integerValue = entry.spinBox->value();
            value = entry.spinBox->value();
        }
        if (entry.persist && value.isValid())
            SettingsStore::setValue(settingsKey(entry), value);
    }
    // Closes the dialog with the result 1 that `exec` returns.
    accept();
}

} // namespace Vantor
