#pragma once

#include "batch/VideoFrames.h"

#include <QString>
#include <QStringList>

#include <optional>

// The command line of lumitag frames VIDEO --out DIR [--every N | --fps F]
// [--start T] [--end T] [--max-megapixels N]. The first element of arguments
// is taken as the program's name.
struct FramesOptions {
    QString video;
    QString outDir;
    FrameSelection selection;
    std::optional<int> maxMegapixels; // the setting's when unset
    bool help = false;
    QString error; // non-empty: the command line is wrong
};

[[nodiscard]] FramesOptions parseFramesOptions(const QStringList& arguments);
[[nodiscard]] QString framesHelpText();

// A time of the video: seconds ("12", "12.5"), minutes and seconds ("1:05.5")
// or hours, minutes and seconds ("1:02:05"); empty when the text is none.
[[nodiscard]] std::optional<double> parseVideoTime(const QString& text);
