#pragma once

// lumitag export [options] PATH... and lumitag import [options] SOURCE: the
// dataset commands, without a display. argv[1] is "export" or "import".
// Return the process exit code (see the commands' --help).
int runDatasetExport(int argc, char** argv);
int runDatasetImport(int argc, char** argv);
