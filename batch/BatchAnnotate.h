#pragma once

// lumitag annotate [options] PATH...: batch pre-annotation without a display.
// argv[1] is "annotate". Runs with a core application object only, so no
// platform plugin is loaded. Returns the process exit code: 0 when every
// image was annotated or skipped, 1 when some failed, 2 for a wrong command
// line or models that cannot load, 128 + the signal's number when SIGINT or
// SIGTERM stopped the run with images left.
int runBatchAnnotate(int argc, char** argv);
