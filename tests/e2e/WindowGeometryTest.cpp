// The main window on small and large screens, in a private X server: it never
// opens larger than the screen's available area, and nothing in the left
// column is clipped (every widget lies inside the column and is at least as
// wide as its text or its arrows need), at 96 dpi and at a larger scale.
#include "widget_support/LumitagXTest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRect>

namespace {

QRect rectOf(const QJsonValue& value)
{
    const QJsonArray a = value.toArray();
    return { a.at(0).toInt(), a.at(1).toInt(), a.at(2).toInt(), a.at(3).toInt() };
}

std::string describe(const QRect& r)
{
    return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

struct Screen {
    const char* size; // Xvfb screen
    int dpi; // forced logical density (QT_FONT_DPI)
    const char* theme;
};

class WindowGeometry : public ::testing::TestWithParam<Screen> { };

} // namespace

TEST_P(WindowGeometry, WindowFitsAndTheLeftColumnClipsNothing)
{
    const Screen screen = GetParam();
    XServer x(screen.size);
    ASSERT_TRUE(x.isRunning()) << x.error().toStdString();
    QTemporaryDir temp;
    const QString dataRoot = temp.path() + "/data";
    ASSERT_TRUE(copyTree(QString(LUMITAG_SOURCE_DIR) + "/data", dataRoot));
    QProcessEnvironment env = x.environment(temp.path() + "/home");
    env.insert("QT_FONT_DPI", QString::number(screen.dpi));

    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.start(LUMITAG_GEOMETRY_PROBE, { dataRoot, screen.theme });
    ASSERT_TRUE(probe.waitForFinished(120000));
    ASSERT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    const QJsonObject report = QJsonDocument::fromJson(probe.readAllStandardOutput()).object();
    ASSERT_FALSE(report.isEmpty());
    EXPECT_NEAR(report["scale"].toDouble(), screen.dpi / 96.0, 1e-6);

    const QRect available = rectOf(report["available"]);
    const QRect frame = rectOf(report["frame"]);
    EXPECT_TRUE(available.contains(frame)) << "frame " << describe(frame) << " on " << describe(available);

    EXPECT_FALSE(report["horizontalScrollBarVisible"].toBool());
    const QRect column = rectOf(report["column"]);
    const QRect viewport = rectOf(report["viewport"]);
    const QJsonArray widgets = report["widgets"].toArray();
    EXPECT_GT(widgets.size(), 20);
    bool sawButtons = false;
    for (const QJsonValue& value : widgets) {
        const QJsonObject widget = value.toObject();
        const QString name = widget["name"].toString();
        SCOPED_TRACE(name.toStdString());
        const QRect r = rectOf(widget["rect"]);
        // Horizontally inside: the column scrolls only vertically.
        const QRect within = widget["scrolls"].toBool() ? viewport : column;
        EXPECT_GE(r.left(), within.left()) << describe(r) << " in " << describe(within);
        EXPECT_LE(r.right(), within.right()) << describe(r) << " in " << describe(within);
        EXPECT_GE(r.width(), widget["needs"].toInt());
        sawButtons |= name == "pushButton_LoadDetectionModel";
    }
    EXPECT_TRUE(sawButtons);
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowGeometry,
    ::testing::Values(Screen { "1366x768x24", 96, "dark" }, Screen { "1920x1080x24", 96, "dark" },
        Screen { "1366x768x24", 96, "light" }, Screen { "1920x1080x24", 144, "dark" }),
    [](const ::testing::TestParamInfo<Screen>& info) {
        return QString("%1_%2dpi_%3")
            .arg(QString(info.param.size).section('x', 0, 1).replace('x', '_'))
            .arg(info.param.dpi)
            .arg(info.param.theme)
            .toStdString();
    });

// The real program on a small screen: its window fits, where it used to open
// at 1667 x 834.
TEST(ProgramWindow, FitsASmallScreen)
{
    XServer x("1366x768x24");
    ASSERT_TRUE(x.isRunning()) << x.error().toStdString();
    QTemporaryDir temp;
    const QString dataRoot = temp.path() + "/data";
    ASSERT_TRUE(copyTree(QString(LUMITAG_SOURCE_DIR) + "/data", dataRoot));
    auto program = startLumitag(x.environment(temp.path() + "/home"), { "--data-root", dataRoot });
    const QString window = x.waitForWindow("^Vantor Lumitag$");
    ASSERT_FALSE(window.isEmpty()) << program->readAllStandardError().toStdString();
    // xdotool's shell form: WINDOW=, X=, Y=, WIDTH=, HEIGHT=, SCREEN= lines.
    QMap<QString, int> geometry;
    for (const QString& line : x.xdotool({ "getwindowgeometry", "--shell", window }).split('\n'))
        geometry[line.section('=', 0, 0)] = line.section('=', 1).toInt();
    ASSERT_TRUE(geometry.contains("WIDTH"));
    EXPECT_GE(geometry["X"], 0);
    EXPECT_GE(geometry["Y"], 0);
    EXPECT_LE(geometry["X"] + geometry["WIDTH"], 1366);
    EXPECT_LE(geometry["Y"] + geometry["HEIGHT"], 768);
    EXPECT_GT(geometry["WIDTH"], 800); // it still uses the room it has
    program->terminate();
    program->waitForFinished(15000);
}
