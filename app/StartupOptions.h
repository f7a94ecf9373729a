#pragma once

#include <QString>
#include <QStringList>

// The command line of the interactive program:
//   lumitag [--data-root DIR] [--help] [--version] [Qt options] [PATH]
// PATH is an image to open (a folder: its first image), as a desktop launcher
// passes it for "open with". The options of Qt itself (-style, -platform,
// -reverse, -geometry, -session ID ...) are left for the application object.
struct StartupOptions {
    bool help = false;
    bool version = false;
    QString dataRoot; // empty: the stored data root or the dialog
    QString openPath; // empty: the image of the last run
    QStringList qtOptions; // what was left to Qt, in order
    QString error; // non-empty: the command line is wrong
    QString helpText;
};

// Parses the arguments (argv[0] first) without needing an application object.
[[nodiscard]] StartupOptions parseStartupOptions(const QStringList& arguments);

// The arguments split into the options of Qt's application object (with
// their values) and the rest, argv[0] staying first in the rest. Qt takes
// each of its options with one or two leading dashes, and "-name=value"
// forms; "--" ends the options.
struct SplitArguments {
    QStringList own;
    QStringList qt;
};
[[nodiscard]] SplitArguments splitQtOptions(const QStringList& arguments);

// The image to open for PATH: the file itself, or the first image of a
// folder in the folder list's order (empty when it holds none).
[[nodiscard]] QString imageToOpen(const QString& path);
