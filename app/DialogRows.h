#pragma once

class QLineEdit;
class QPushButton;
class QWidget;

// A form row of the dataset dialogs: a path field with its "Browse…" button
// beside it, the field taking the width.
[[nodiscard]] QWidget* withBrowseButton(QLineEdit* edit, QPushButton* button);
