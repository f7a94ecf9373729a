#pragma once

#include "widget_support/XServer.h"

#include <gtest/gtest.h>

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Tests of the real program in a private X server: a home folder of its own
// and a copy of the shipped data root in a temporary folder.
class LumitagXTest : public ::testing::Test {
protected:
    // The X server's screen: width x height x depth.
    explicit LumitagXTest(const QString& screen = "1600x1000x24")
        : x(screen)
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(x.isRunning()) << x.error().toStdString();
        home = temp.path() + "/home";
        dataRoot = temp.path() + "/data";
        ASSERT_TRUE(copyTree(QString(LUMITAG_SOURCE_DIR) + "/data", dataRoot));
        env = x.environment(home);
    }

    QString settingsFile() const { return home + "/.config/Vantor/Lumitag.ini"; }

    // Runs xdotool; a failure of it fails the test.
    void xdotool(const QStringList& arguments) const
    {
        int exitCode = 0;
        x.xdotool(arguments, 10000, &exitCode);
        EXPECT_EQ(exitCode, 0) << arguments.join(' ').toStdString();
    }

    XServer x;
    QTemporaryDir temp;
    QString home;
    QString dataRoot;
    QProcessEnvironment env;
};
