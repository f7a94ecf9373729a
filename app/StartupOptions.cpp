#include "app/StartupOptions.h"

#include "annotation/DataRoot.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

StartupOptions parseStartupOptions(const QStringList& arguments)
{
    // QCommandLineParser's own help text needs the application object, which
    // does not exist yet; the text is ours.
    QCommandLineParser parser;
    const QCommandLineOption helpOption({ "h", "help" }, "Show this help and exit.");
    const QCommandLineOption versionOption({ "v", "version" }, "Show the version and exit.");
    const QCommandLineOption dataRootOption(
        "data-root", "Use DIR (a folder holding Lumitag.data) as the data root and remember it.", "DIR");
    parser.addOption(helpOption);
    parser.addOption(versionOption);
    parser.addOption(dataRootOption);

    StartupOptions options;
    options.helpText = QStringLiteral(
        "Usage: lumitag [options]\n"
        "       lumitag annotate [options] PATH...   (batch pre-annotation, see lumitag annotate --help)\n"
        "       lumitag export [options] PATH...     (training dataset, see lumitag export --help)\n"
        "       lumitag import [options] SOURCE      (annotations from a dataset, see lumitag import --help)\n"
        "\n"
        "Annotation of images for object-detection, keypoint and instance-segmentation training data.\n"
        "\n"
        "Options:\n"
        "  --data-root DIR  Use DIR (a folder holding Lumitag.data) as the data root and remember it.\n"
        "  -h, --help       Show this help and exit.\n"
        "  -v, --version    Show the version and exit.\n");
    if (!parser.parse(arguments)) {
        options.error = parser.errorText();
        return options;
    }
    if (!parser.positionalArguments().isEmpty()) {
        options.error = QString("Unexpected argument: %1").arg(parser.positionalArguments().first());
        return options;
    }
    options.help = parser.isSet(helpOption);
    options.version = parser.isSet(versionOption);
    options.dataRoot = parser.value(dataRootOption);
    if (parser.isSet(dataRootOption) && options.dataRoot.isEmpty())
        options.error = "--data-root needs a folder";
    return options;
}
