#pragma once

#include <QString>
#include <QStringList>

// The command line of the interactive program:
//   lumitag [--data-root DIR] [--help] [--version]
struct StartupOptions {
    bool help = false;
    bool version = false;
    QString dataRoot; // empty: the stored data root or the dialog
    QString error; // non-empty: the command line is wrong
    QString helpText;
};

// Parses the arguments (argv[0] first) without needing an application object.
[[nodiscard]] StartupOptions parseStartupOptions(const QStringList& arguments);
