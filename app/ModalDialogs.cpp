/*
 * Puts every blocking dialog behind the ModalDialogs interface. RealDialogs passes each call
 * straight to the matching framework dialog. One static RealDialogs is wrapped in a Replaceable.
 * modalDialogs returns whatever that wrapper currently holds, and setModalDialogs hands it another
 * implementation.
 */
#include "app/ModalDialogs.h"
#include "annotation/Replaceable.h"

#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>

namespace {

class RealDialogs final : public ModalDialogs {
public:
    QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
        const QString& text, QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) override
    {
        QMessageBox box(icon, title, text, buttons, parent);
        // NoButton leaves the default button to the message box's own choice.
        if (defaultButton != QMessageBox::NoButton)
            box.setDefaultButton(defaultButton);
        // exec returns the pressed StandardButton's value as an int, so casting back recovers the
        // button.
        return static_cast<QMessageBox::StandardButton>(box.exec());
    }

    QString openFileName(
        QWidget* parent, const QString& caption, const QString& directory, const QString& filter) override
    {
        return QFileDialog::getOpenFileName(parent, caption, directory, filter);
    }

    QString saveFileName(
        QWidget* parent, const QString& caption, const QString& directory, const QString& filter) override
    {
        return QFileDialog::getSaveFileName(parent, caption, directory, filter);
    }

    QString existingDirectory(QWidget* parent, const QString& caption, const QString& directory) override
    {
        return QFileDialog::getExistingDirectory(
            parent, caption, directory, QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    }

    QString text(QWidget* parent, const QString& title, const QString& label, const QString& initial, bool* ok) override
    {
        return QInputDialog::getText(parent, title, label, QLineEdit::Normal, initial, ok);
    }

    int exec(QDialog* dialog) override { return dialog->exec(); }
};

// A namespace-scope object, so the reference held by installed stays valid for the whole program.
RealDialogs realDialogs;
Replaceable<ModalDialogs> installed(realDialogs);

} // namespace

ModalDialogs& modalDialogs()
{
    return installed.get();
}

void setModalDialogs(ModalDialogs* dialogs)
{
    installed.install(dialogs);
}
