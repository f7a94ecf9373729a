/*
 * Puts a path field and its button in one margin-less row widget, so the row lines up with the
 * form's other fields.
 */
#include "app/DialogRows.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

QWidget* withBrowseButton(QLineEdit* edit, QPushButton* button)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // Stretch 1 gives the field all spare width; the button keeps its size hint.
    layout->addWidget(edit, 1);
    layout->addWidget(button);
    return row;
}
