#pragma once

#include "batch/ReviewStatus.h"

#include <QString>
#include <QStringList>

// `lumitag status [--recursive] [--json] [--doubtful N] PATH...`: how far the
// review of a labelling job is, without a window.

struct StatusCommandLine {
    ReviewStatusOptions options;
    bool json = false;
    int doubtful = 0; // how many of the most doubtful images to list
    bool help = false;
    QString error; // wrong arguments
};

[[nodiscard]] StatusCommandLine parseStatusCommandLine(const QStringList& arguments);
[[nodiscard]] QString statusHelpText();

// The counts of a report, as `lumitag status` prints them (text or JSON).
[[nodiscard]] QString statusText(const ReviewStatusReport& report, int doubtful);
[[nodiscard]] QByteArray statusJson(const ReviewStatusReport& report, int doubtful);

// The images of the report ordered doubtful first: the lowest model confidence
// first, images without model entries left out; at most count of them.
[[nodiscard]] QList<ImageReviewRow> mostDoubtful(const ReviewStatusReport& report, int count);

// Runs the command; the exit code: 0 every file read, 1 some annotation file or
// review record could not be read, 2 wrong arguments or a path that does not exist.
int runReviewStatusCommand(int argc, char** argv);
