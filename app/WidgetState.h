#pragma once

#include <QString>

class QDateTime;
class QWidget;

// Persistence of control values. The controls among a root widget's
// descendants (check boxes, group boxes, radio buttons, spin boxes, double
// spin boxes, sliders) are stored under root object name + "/" + control
// object name, in the user's settings file (empty file path) or in an INI file
// of the caller's own.

// Writes the value of every control whose object name matches the regular
// expression `pattern` (the empty pattern matches all).
void saveWidgetState(const QWidget& root, const QString& pattern, const QString& filePath);

// Sets every matching control from the file, with the control's signals
// blocked so that no connected operation runs. A key that the file lacks is
// written back with the control's current value. A radio button that is the
// checked one of its exclusive group stays checked when false is restored; a
// later button restored true takes the check over.
void restoreWidgetState(QWidget& root, const QString& pattern, const QString& filePath);

// Sets every matching control from a saved configuration without ever
// writing to it: a key the file lacks (or holds empty) leaves its control as
// it is. Signals are blocked as in restoreWidgetState.
void applyWidgetState(QWidget& root, const QString& pattern, const QString& filePath);

// Whether the INI file at filePath is a configuration of root's controls: it
// holds a group named after root ("[LumitagWidget]").
[[nodiscard]] bool holdsWidgetState(const QWidget& root, const QString& filePath);

// Where "Save Config" writes at `now` for the image `imagePath`: under the data
// root, "Lumitag/Configs/<date>/<time>_<base>.ini", date and time from the ISO
// form with milliseconds with every ":" and "." turned into "-", and <base> the
// image's file name up to its first dot.
[[nodiscard]] QString configurationFilePath(const QDateTime& now, const QString& imagePath);
