#pragma once

// Stopping a headless run politely: the first SIGINT or SIGTERM asks the run
// to stop after the item it works on (the command says so on standard error);
// the handler then steps aside, so a second one ends the process at once.
// Every file written so far is whole: the writers replace files atomically.

// Installs the handler for SIGINT and SIGTERM. note is said on standard error
// when the first signal comes (it must outlive the run: a string literal).
void catchStopSignals(const char* note);

// Puts the default handling back.
void releaseStopSignals();

// The signal that asked the run to stop; 0 while none did.
[[nodiscard]] int stopSignalNumber();

// Whether standard error is a terminal (progress is then kept on one line).
[[nodiscard]] bool stderrIsTerminal();
