/*
 * Installs a one-shot SIGINT/SIGTERM handler. It records the signal in a sig_atomic_t flag that
 * stopSignalNumber polls, writes the note to standard error, and puts default handling back so
 * that a second signal ends the process.
 */
#include "batch/StopSignal.h"

#include <QtGlobal>

#include <csignal>
#include <cstring>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

volatile std::sig_atomic_t stopSignal = 0;
const char* stopNote = "";

extern "C" void requestStop(int signal)
{
    stopSignal = signal;
    std::signal(signal, SIG_DFL);
#ifdef Q_OS_UNIX
    (void)!::write(STDERR_FILENO, stopNote, std::strlen(stopNote));
#endif
}

} // namespace

void catchStopSignals(const char* note)
{
    stopNote = note;
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
}

void releaseStopSignals()
{
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

int stopSignalNumber()
{
    return static_cast<int>(stopSignal);
}

bool stderrIsTerminal()
{
#ifdef Q_OS_UNIX
    return ::isatty(STDERR_FILENO) != 0;
#else
    return false;
#endif
}
