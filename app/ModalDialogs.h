#pragma once

#include <QMessageBox>
#include <QString>

class QDialog;
class QWidget;

// Everything that blocks on the user goes through this one interface: message
// boxes, questions, file and input dialogs, and dialogs of our own. The
// program uses the real implementation; tests install one that answers.
class ModalDialogs {
public:
    virtual ~ModalDialogs() = default;

    // A message box or question; returns the button pressed.
    virtual QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
        const QString& text, QMessageBox::StandardButtons buttons = QMessageBox::Ok,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton)
        = 0;

    // The framework's open-file dialog; empty when cancelled.
    virtual QString openFileName(
        QWidget* parent, const QString& caption, const QString& directory, const QString& filter)
        = 0;

    // The framework's save-file dialog; empty when cancelled.
    virtual QString saveFileName(
        QWidget* parent, const QString& caption, const QString& directory, const QString& filter)
        = 0;

    // The framework's directory dialog (directories only, symbolic links not
    // resolved); empty when cancelled.
    virtual QString existingDirectory(QWidget* parent, const QString& caption, const QString& directory) = 0;

    // The framework's input dialog for one line of text; ok tells whether it was accepted.
    virtual QString text(QWidget* parent, const QString& title, const QString& label, const QString& initial, bool* ok)
        = 0;

    // Runs a dialog that the caller has built (help boxes, about box, quick
    // selection dialog) and returns its result code.
    virtual int exec(QDialog* dialog) = 0;
};

// The implementation in use: the real one unless a test installed another.
ModalDialogs& modalDialogs();

// Installs an implementation (not owned); nullptr brings back the real one.
void setModalDialogs(ModalDialogs* dialogs);
