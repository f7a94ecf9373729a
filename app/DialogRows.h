#pragma once

#include "app/ModalDialogs.h"

#include <QDialog>
#include <QMessageBox>
#include <QString>

#include <optional>
#include <type_traits>
#include <utility>

class QLineEdit;
class QPushButton;
class QWidget;

// Pieces the dataset dialogs share.

// A form row of the dataset dialogs: a path field with its "Browse…" button
// beside it, the field taking the width.
[[nodiscard]] QWidget* withBrowseButton(QLineEdit* edit, QPushButton* button);

// Shows the dialog until it gives options or is cancelled: options the dialog
// refuses are said in a warning and the dialog opens again; accepted choices are
// stored for the next time. No options when the user cancels.
template <typename Dialog>
[[nodiscard]] auto askForOptions(Dialog& dialog, QWidget* parent, const QString& title)
    -> std::optional<std::decay_t<decltype(dialog.options().value())>>
{
    while (modalDialogs().exec(&dialog) == QDialog::Accepted) {
        auto options = dialog.options();
        if (options) {
            dialog.storeChoices();
            return std::move(options).value();
        }
        modalDialogs().message(parent, QMessageBox::Warning, title, options.error());
    }
    return std::nullopt;
}
