#pragma once

#include "batch/BatchAnnotator.h"

#include <QString>

#include <cstdio>

// The texts a batch run shows: its progress on standard error and its closing
// summary.

// "1:05" for 65 seconds, "1:01:05" from an hour on; seconds rounded.
[[nodiscard]] QString formatDuration(double seconds);

// "12/200 6% 3.4 images/s 0:56 left": the count, the share done, the rate so
// far and the time the rest would take at that rate ("--" before any rate).
[[nodiscard]] QString progressStatus(int done, int total, double seconds);

// What became of one image: "4 annotations", "skipped: annotation file
// exists", "skipped: ... conflict with ...", "FAILED: reason".
[[nodiscard]] QString imageOutcomeText(const BatchImageReport& report);

// The closing summary, one figure per line.
[[nodiscard]] QString summaryText(const BatchSummary& summary);

// Writes the progress of a run to a stream: on a terminal one line kept up to
// date in place, with failures and conflicts on lines of their own; otherwise
// a plain line per image.
class BatchProgress {
public:
    BatchProgress(std::FILE* stream, bool terminal);

    // Shows the status line before the first image, which may take a while
    // (on a terminal only; elsewhere every line is about an image).
    void start(int total);
    void imageDone(const BatchImageReport& report, const BatchSummary& summary);
    // Ends the line kept up to date on a terminal.
    void finish();

private:
    std::FILE* stream_;
    bool terminal_;
    bool lineOpen_ = false;
};
