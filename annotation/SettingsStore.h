#pragma once

#include <QString>
#include <QVariant>

// Every persistent value of the program goes through these three calls. Each
// call opens the INI file, does one read or write and closes it again, so the
// file on disk is always current and nobody holds a settings object.
//
// An empty file path means the user's settings file (INI format, user scope,
// organisation "Vantor", application "Lumitag"); any other path names an INI
// file of the caller's own, such as a saved configuration.
namespace SettingsStore {

// The stored value as text; when it is absent or empty, the default is
// written back under the key and returned with its own type.
QVariant value(const QString& key, const QVariant& defaultValue, const QString& filePath);

// The stored value as text (empty text when absent). Never writes.
QVariant value(const QString& key, const QString& filePath = QString());

void setValue(const QString& key, const QVariant& value, const QString& filePath = QString());

// Path of the user's settings file.
QString defaultFilePath();

} // namespace SettingsStore
