#pragma once

// Start-up diagnostics for measuring the real program from outside (the
// start-up benchmark): with the environment variable LUMITAG_TRACE_STARTUP
// set, the moments below are written to standard error, each once, as
// "lumitag-trace <moment>", when they happen. Without it nothing is written.
namespace StartupTrace {

// The view painted an image for the first time.
inline constexpr const char* ImagePainted = "image-painted";
// The view painted the first result of auto-annotation.
inline constexpr const char* AnnotationsPainted = "annotations-painted";

// Writes the moment now (once).
void mark(const char* moment);
// Writes the moment after the view's next paint (once).
void markAfterNextPaint(const char* moment);
// Called by the view after it painted an image.
void painted();

} // namespace StartupTrace
