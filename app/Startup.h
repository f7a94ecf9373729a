#pragma once

// The program's entry: names the application, applies the theme, takes the
// single-instance lock, resolves the data root and runs the main window.
// Returns the process exit code.
int runLumitag(int argc, char** argv);
