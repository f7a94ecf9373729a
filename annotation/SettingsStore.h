#pragma once

#include <QString>
#include <QVariant>

// Every persistent value of the program goes through these calls.
//
// Each settings file is opened once and stays open. A read first checks (one
// stat, no parse) whether the file changed on disk since it was last read or
// written, and reloads it if so, so edits made outside the program (File >
// Open Settings) are seen the next time a value is read. A write goes to the
// file at once, unless a WriteGroup is open: then the writes of the group go
// to the file together, once, when the outermost group ends. A user action
// or a start-up step opens one group, so the file on disk is never older than
// the last completed action and is rewritten once per action, not per key.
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

// Collects the writes made while it lives (and while any group opened inside
// it lives) and writes each changed file once when the outermost group ends.
class WriteGroup {
public:
    WriteGroup();
    ~WriteGroup();
    WriteGroup(const WriteGroup&) = delete;
    WriteGroup& operator=(const WriteGroup&) = delete;
};

// How often files were read from disk (opened or reloaded) and rewritten,
// since the program started; for measurements and tests.
struct FileOperations {
    int reads = 0;
    int rewrites = 0;
};
[[nodiscard]] FileOperations fileOperations();

// Closes every open file without writing (pending writes are written first).
// Needed when the location of the user's settings file changes, as it does
// between tests.
void closeAll();

} // namespace SettingsStore
