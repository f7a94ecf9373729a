#include "app/Startup.h"

#include "annotation/DataRoot.h"
#include "annotation/ImageCodecs.h"
#include "annotation/ImageStream.h"
#include "annotation/ProgramName.h"
#include "annotation/SettingsKeys.h"
#include "annotation/SettingsStore.h"
#include "app/CompressorApplication.h"
#include "app/DarkTheme.h"
#include "app/DataRootDialog.h"
#include "app/InstanceChannel.h"
#include "app/LumitagWidget.h"
#include "app/MainWindow.h"
#include "app/MainWindowUi.h"
#include "app/ModalDialogs.h"
#include "app/StartupOptions.h"
#include "batch/BatchAnnotate.h"
#include "batch/CarryCommand.h"
#include "batch/DatasetCommand.h"
#include "batch/FramesCommand.h"
#include "batch/StatusCommand.h"
#include "editor/ClassList.h"

#include <QDir>
#include <QLockFile>

#include <memory>

#include <cstdio>
#include <cstring>

namespace {

const char* const kOrganisationDomain = "https://lumitag.example.org";

QStringList argumentList(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

} // namespace

void nameApplication()
{
    QCoreApplication::setOrganizationName(organisationName);
    QCoreApplication::setOrganizationDomain(kOrganisationDomain);
    QCoreApplication::setApplicationName(programName);
    QCoreApplication::setApplicationVersion(LUMITAG_VERSION);
}

QString lockFilePath()
{
    return QDir::temp().absoluteFilePath(QCoreApplication::applicationName() + ".lock");
}

bool applyThemeFromSettings()
{
    const bool dark = SettingsStore::value(SettingsKeys::DarkTheme, true, QString()).toBool();
    setNameListDarkRows(dark);
    if (dark)
        applyDarkTheme();
    return dark;
}

int runLumitag(int argc, char** argv)
{
    nameApplication();
    // Batch pre-annotation and the dataset commands run without a display: it branches off before
    // any widget or GUI application object exists.
    if (argc > 1 && std::strcmp(argv[1], "annotate") == 0)
        return runBatchAnnotate(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "export") == 0)
        return runDatasetExport(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "import") == 0)
        return runDatasetImport(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "status") == 0)
        return runReviewStatusCommand(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "frames") == 0)
        return runFramesCommand(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "carry") == 0)
        return runCarryCommand(argc, argv);
    QCoreApplication::setAttribute(Qt::AA_DisableWindowContextHelpButton, true);
    // One natural file order for the working-directory list and PgUp/PgDown.
    Vantor::useNaturalFileOrder();

    // The command line is read before anything needs a display, so --help,
    // --version and a wrong --data-root work on a machine without one.
    const StartupOptions options = parseStartupOptions(argumentList(argc, argv));
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "lumitag: %s\n\n%s", qPrintable(options.error), qPrintable(options.helpText));
        return 2;
    }
    if (options.help) {
        std::fputs(qPrintable(options.helpText), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("Lumitag %s\n", LUMITAG_VERSION);
        return 0;
    }
    QString explicitRoot;
    if (!options.dataRoot.isEmpty()) {
        const Result<QString> checked = checkDataRootOption(options.dataRoot);
        if (!checked) {
            std::fprintf(stderr, "lumitag: %s\n", qPrintable(checked.error()));
            return 2;
        }
        explicitRoot = checked.value();
    }

    // The settings start-up reads and writes back go to the file once, when
    // the window is up, not once per key.
    auto startUp = std::make_unique<SettingsStore::WriteGroup>();
    const bool dark = applyThemeFromSettings();

    // The application object that can merge queued updates of registered
    // signals. Nothing registers one today, so every queued call is delivered
    // as usual; it stays because the view's update signal is the place a
    // burst of mouse moves would be merged, and tests pin its behaviour.
    // The window draws with the raster engine only; without this the X11
    // platform loads the OpenGL stack (a software renderer and its compiler
    // libraries) while making the first window, a fifth of a second for
    // nothing. A value the user set is kept.
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    CompressorApplication app(argc, argv);
    if (dark)
        applyDarkStyleSheet();

    // One instance at a time. A lock left by a process that died is found
    // stale by the lock-file facility and taken over.
    QLockFile lock(lockFilePath());
    if (!lock.tryLock(100)) {
        // An image to open (a desktop's "open with", a file manager) goes to
        // the window that runs; it opens it there.
        QString handOverFailure;
        if (!options.openPath.isEmpty()) {
            handOverFailure = handOverToRunningInstance(instanceChannelName(), options.openPath);
            if (handOverFailure.isEmpty())
                return 0;
        }
        QString text = QObject::tr("The application is already running.\nOnly one instance is allowed.");
        if (!handOverFailure.isEmpty())
            text += QObject::tr("\n\n%1 could not be opened in it: %2").arg(options.openPath, handOverFailure);
        modalDialogs().message(nullptr, QMessageBox::Warning, QString(), text, QMessageBox::Ok);
        return handOverFailure.isEmpty() ? 0 : 1;
    }

    if (!explicitRoot.isEmpty()) {
        setDataRoot(explicitRoot);
        SettingsStore::setValue(SettingsKeys::DataRoot, explicitRoot);
    } else if (selectDataRoot().isEmpty()) {
        return 0;
    }

    // The image codecs load on a thread of their own while the window is
    // made, so the first image finds them ready.
    Vantor::preloadImageCodecs();
    int exitCode = 0;
    {
        MainWindow window;
        if (!options.openPath.isEmpty())
            window.ui().lumitagWidget->openPath(options.openPath);
        // Later starts with an image hand it to this window.
        InstanceChannel channel([&window](const QString& path) {
            window.ui().lumitagWidget->openPath(path);
            window.raise();
            window.activateWindow();
        });
        if (!channel.listen(instanceChannelName()))
            std::fprintf(
                stderr, "lumitag: later starts cannot hand images to this window: %s\n", qPrintable(channel.error()));
        // What start-up changed is on disk before the window shows: a
        // program killed once its window is up keeps it.
        startUp.reset();
        window.showRestored();
        exitCode = app.exec();
    }
    return exitCode;
}
