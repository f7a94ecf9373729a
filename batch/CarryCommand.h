#pragma once

#include "batch/FolderCarry.h"

#include <QString>
#include <QStringList>

// `lumitag carry [--to N | --until-lost] [--backward] FRAMES_FOLDER`: the
// annotations of every key frame of a folder of video frames carried through
// the frames after it (see FolderCarry), without a window.

struct CarryCommandLine {
    QString folder;
    FolderCarrySettings settings;
    QString encoderPath; // both given: outlines are made again on every frame carried to
    QString decoderPath;
    bool help = false;
    QString error; // wrong arguments
};

// Parses the arguments after "carry" (the first element is taken as the program's name, like argv[0]).
[[nodiscard]] CarryCommandLine parseCarryCommandLine(const QStringList& arguments);
[[nodiscard]] QString carryHelpText();

// Runs the command. Exit code: 0 every frame carried (objects lost on the way
// are reported, not failures), 1 some frame could not be read or written, 2
// wrong arguments, a folder that does not exist or models that cannot load,
// 128 + the signal's number when SIGINT or SIGTERM stopped the run.
int runCarryCommand(int argc, char** argv);
