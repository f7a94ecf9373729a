/*
 * Writes named start-up moments to standard error, each at most once, and only when the
 * environment variable is set. painted writes image-painted together with any moment queued by
 * markAfterNextPaint.
 */
#include "editor/StartupTrace.h"

#include <QtGlobal>

#include <cstdio>
#include <set>
#include <string>

namespace {

bool enabled()
{
    // The variable is read once; setting it later in the run has no effect.
    static const bool on = qEnvironmentVariableIsSet("LUMITAG_TRACE_STARTUP");
    return on;
}

std::set<std::string>& written()
{
    static std::set<std::string> moments;
    return moments;
}

std::string& afterPaint()
{
    static std::string moment;
    return moment;
}

} // namespace

namespace StartupTrace {

void mark(const char* moment)
{
    // The set compares text, so a repeated moment is written only once.
    if (!enabled() || !written().insert(moment).second)
        return;
    std::fprintf(stderr, "lumitag-trace %s\n", moment);
    // Flushing makes each line visible to the outside measurement straight away.
    std::fflush(stderr);
}

void markAfterNextPaint(const char* moment)
{
    // A later call replaces a moment that is still pending.
    if (enabled())
        afterPaint() = moment;
}

void painted()
{
    if (!enabled())
        return;
    mark(ImagePainted);
    if (!afterPaint().empty()) {
        mark(afterPaint().c_str());
        // The moment is cleared so only this paint writes it.
        afterPaint().clear();
    }
}

} // namespace StartupTrace
