// The interactive program's command line: Qt's own options pass through to
// the application object, one PATH is opened, --data-root, --help and
// --version, and wrong command lines said in whole words.
#include "app/StartupOptions.h"

#include "support/QtPrinters.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

void touch(const QString& path)
{
    // The parent folder is created first, because callers touch files inside subfolders such as
    // shots or set.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

} // namespace

TEST(StartupOptions, CommandLineTable)
{
    QTemporaryDir temp(scratchFolderTemplate());
    ASSERT_TRUE(temp.isValid());
    const QString image = temp.path() + "/shots/a.png";
    touch(image);
    const QString folder = temp.path() + "/shots";

    // error holds only a fragment, which is matched with contains. Qt options must come through
    // verbatim and in order, in both the spaced and the equals form.
    struct Case {
        QStringList arguments; // after argv[0]
        QString error; // a part of the error; empty: none
        QString openPath;
        QString dataRoot;
        QStringList qt;
        bool help = false;
        bool version = false;
    };
    // The table fixes these rules. After --, every argument is taken as a path, so -reverse fails
    // the existence check. A single dash takes the whole word as one option name. A second path is
    // rejected.
    const Case cases[] = {
        { {}, "", "", "", {} },
        { { "-style", "fusion" }, "", "", "", { "-style", "fusion" } },
        { { "-style=fusion", "-reverse" }, "", "", "", { "-style=fusion", "-reverse" } },
        { { "-platform", "xcb", "--data-root", "/r" }, "", "", "/r", { "-platform", "xcb" } },
        { { "-geometry", "800x600+0+0", "-qwindowtitle", "x y" }, "", "", "",
            { "-geometry", "800x600+0+0", "-qwindowtitle", "x y" } },
        // What an X11 desktop passes to restore a program after a log-in.
        { { "-session", "10d1a2b3c4000163", image }, "", image, "", { "-session", "10d1a2b3c4000163" } },
        { { "--session", "abc" }, "", "", "", { "--session", "abc" } },
        { { image }, "", image, "", {} },
        { { folder, "--data-root", "/r" }, "", folder, "/r", {} },
        { { "--", "-reverse" }, "No such image or folder: -reverse", "", "", {} },
        { { "--help" }, "", "", "", {}, true },
        { { "-h" }, "", "", "", {}, true },
        { { "--version" }, "", "", "", {}, false, true },
        { { "-v" }, "", "", "", {}, false, true },
        { { "--data-root" }, "Missing value after '--data-root'", "", "", {} },
        { { "--data-root=" }, "--data-root needs a folder", "", "", {} },
        { { "--data-rot", "/r" }, "Unknown option 'data-rot'", "", "", {} },
        // One word, not the letters d, a, t, a ...
        { { "-data-rot" }, "Unknown option 'data-rot'", "", "", {} },
        { { image, image }, "Unexpected argument: " + image, "", "", {} },
        { { temp.path() + "/missing.png" }, "No such image or folder: " + temp.path() + "/missing.png", "", "", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        // The program name is prepended as argv[0], which the parser skips.
        const StartupOptions options = parseStartupOptions(QStringList { "lumitag" } + c.arguments);
        if (c.error.isEmpty())
            EXPECT_EQ(options.error, "");
        else
            EXPECT_TRUE(options.error.contains(c.error)) << options.error.toStdString();
        // When an error is expected, the other fields are left unchecked.
        if (!c.error.isEmpty())
            continue;
        EXPECT_EQ(options.openPath, c.openPath);
        EXPECT_EQ(options.dataRoot, c.dataRoot);
        EXPECT_EQ(options.qtOptions, c.qt);
        EXPECT_EQ(options.help, c.help);
        EXPECT_EQ(options.version, c.version);
    }
}

TEST(StartupOptions, RelativePathIsMadeAbsoluteAndAFolderOpensItsFirstImage)
{
    QTemporaryDir temp(scratchFolderTemplate());
    ASSERT_TRUE(temp.isValid());
    for (const char* name : { "shot10.png", "shot2.jpg", "notes.txt" })
        touch(temp.path() + "/set/" + name);
    QDir().mkpath(temp.path() + "/empty");
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(temp.path()));
    // The relative path is resolved against the current folder, and its ./ part is removed.
    const StartupOptions options = parseStartupOptions({ "lumitag", "set/./shot10.png" });
    // The current folder is restored before any expectation runs, so a failure below cannot leave
    // later tests in the temporary folder.
    QDir::setCurrent(before);
    EXPECT_EQ(options.openPath, QDir(temp.path()).absoluteFilePath("set/shot10.png"));

    // Natural order: shot2 before shot10.
    EXPECT_EQ(imageToOpen(temp.path() + "/set"), temp.path() + "/set/shot2.jpg");
    // A folder holding no images gives an empty path. In the other folder, notes.txt is never
    // chosen.
    EXPECT_EQ(imageToOpen(temp.path() + "/empty"), "");
    EXPECT_EQ(imageToOpen(temp.path() + "/set/shot10.png"), temp.path() + "/set/shot10.png");
}
