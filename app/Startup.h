#pragma once

#include <QString>

// The program's entry: names the application, applies the theme, takes the
// single-instance lock, resolves the data root and runs the main window.
// Returns the process exit code.
int runLumitag(int argc, char** argv);

// Organisation "Vantor", its web address, application "Lumitag", version.
void nameApplication();

// The single-instance lock file: Lumitag.lock in the temporary folder.
QString lockFilePath();

// Reads "DarkTheme" (default true, written back when absent) and applies the
// dark style and palette when it is true. Returns the setting. The style
// sheet follows once the application object exists.
bool applyThemeFromSettings();
