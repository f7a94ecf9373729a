/*
 * Reads the interactive program's command line before any application object exists.
 * `splitQtOptions` first takes out Qt's own options so that `QCommandLineParser` does not reject
 * them as unknown; the rest is parsed, and the one optional path must exist. `imageToOpen` later
 * turns such a path into the image to show.
 */
#include "app/StartupOptions.h"

#include "annotation/DataRoot.h"
#include "annotation/ImageStream.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

namespace {

// Options of QGuiApplication, QApplication and the X11 platform plugin that
// take a value as the next argument.
const QStringList kQtOptionsWithValue = { "platform", "platformpluginpath", "platformtheme", "plugin",
    "qwindowgeometry", "qwindowicon", "qwindowtitle", "session", "display", "geometry", "style", "stylesheet", "name" };
// Options without a value (the "=value" forms included).
const QStringList kQtFlags = { "reverse", "widgetcount", "nograb", "dograb", "testability", "qmljsdebugger", "dialogs",
    "fontengine", "darkmode" };

} // namespace

// Example: ["lumitag", "-style", "fusion", "--data-root", "/d", "a.png"] gives qt ["-style",
// "fusion"] and own ["lumitag", "--data-root", "/d", "a.png"].
SplitArguments splitQtOptions(const QStringList& arguments)
{
    SplitArguments split;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // `argv[0]` stays first in `own` because `QCommandLineParser::parse` takes the first
        // element as the program name.
        if (i == 0 || argument == "--") {
            // Everything after "--" is ours, and a path.
            split.own << (i == 0 ? arguments.mid(0, 1) : arguments.mid(i));
            if (i != 0)
                break;
            continue;
        }
        QString name = argument;
        if (name.startsWith("--"))
            name.remove(0, 2);
        else if (name.startsWith('-'))
            name.remove(0, 1);
        else {
            split.own << argument;
            continue;
        }
        const int equals = name.indexOf('=');
        const QString bare = equals >= 0 ? name.left(equals) : name;
        // Only the part before "=" is looked up, so "-style=fusion" matches "style" and takes no
        // next argument.
        if (kQtOptionsWithValue.contains(bare)) {
            split.qt << argument;
            // A value option given last with no value goes to Qt alone.
            if (equals < 0 && i + 1 < arguments.size())
                split.qt << arguments[++i];
        } else if (kQtFlags.contains(bare)) {
            split.qt << argument;
        } else {
            split.own << argument;
        }
    }
    return split;
}

StartupOptions parseStartupOptions(const QStringList& arguments)
{
    // QCommandLineParser's own help text needs the application object, which
    // does not exist yet; the text is ours.
    QCommandLineParser parser;
    // "-data-root" is one unknown word, not the letters d, a, t, a ...
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption helpOption({ "h", "help" }, "Show this help and exit.");
    const QCommandLineOption versionOption({ "v", "version" }, "Show the version and exit.");
    const QCommandLineOption dataRootOption(
        "data-root", "Use DIR (a folder holding Lumitag.data) as the data root and remember it.", "DIR");
    parser.addOption(helpOption);
    parser.addOption(versionOption);
    parser.addOption(dataRootOption);

    StartupOptions options;
    options.helpText = QStringLiteral(
        "Usage: lumitag [options] [PATH]\n"
        "       lumitag annotate [options] PATH...   (batch pre-annotation, see lumitag annotate --help)\n"
        "       lumitag export [options] PATH...     (training dataset, see lumitag export --help)\n"
        "       lumitag import [options] SOURCE      (annotations from a dataset, see lumitag import --help)\n"
        "       lumitag frames [options] VIDEO       (the frames of a video as images, see lumitag frames --help)\n"
        "\n"
        "Annotation of images for object-detection, keypoint and instance-segmentation training data.\n"
        "PATH is an image to open, or a folder whose first image is opened; its folder becomes the\n"
        "working directory. A video file is offered for extraction into a folder of frames beside it.\n"
        "\n"
        "Options:\n"
        "  --data-root DIR  Use DIR (a folder holding Lumitag.data) as the data root and remember it.\n"
        "  -h, --help       Show this help and exit.\n"
        "  -v, --version    Show the version and exit.\n"
        "  The options of Qt (-style, -platform, -reverse, -geometry, -session ...) are passed to Qt.\n");
    // Qt's options are taken out before parsing, so e.g. "-platform offscreen" is neither an
    // unknown option nor a positional path.
    const SplitArguments split = splitQtOptions(arguments);
    options.qtOptions = split.qt;
    // Fails on an unknown option or a missing value, e.g. "--data-root" given last.
    if (!parser.parse(split.own)) {
        options.error = parser.errorText();
        return options;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1) {
        options.error = QString("Unexpected argument: %1 (one image or folder can be opened)").arg(positional[1]);
        return options;
    }
    options.help = parser.isSet(helpOption);
    options.version = parser.isSet(versionOption);
    options.dataRoot = parser.value(dataRootOption);
    // Catches "--data-root=", which parses but leaves the value empty.
    if (parser.isSet(dataRootOption) && options.dataRoot.isEmpty()) {
        options.error = "--data-root needs a folder";
        return options;
    }
    if (!positional.isEmpty()) {
        const QFileInfo path(positional.first());
        if (!path.exists()) {
            options.error = QString("No such image or folder: %1").arg(positional.first());
            return options;
        }
        // Example: "./b/../a.png" from "/home/u" becomes "/home/u/a.png", so the path stays valid
        // after the working directory changes.
        options.openPath = QDir::cleanPath(path.absoluteFilePath());
    }
    return options;
}

QString imageToOpen(const QString& path)
{
    const QFileInfo info(path);
    // A non-folder is returned as given, without checking that it exists or is an image.
    if (!info.isDir())
        return path;
    const QStringList images = Vantor::listImageFiles(path);
    // The first name of `listImageFiles` is joined onto the folder; a folder without images gives
    // an empty string.
    return images.isEmpty() ? QString() : QDir(path).filePath(images.first());
}
