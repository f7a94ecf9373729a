#pragma once

#include "annotation/DataRoot.h"
#include "app/LumitagWidget.h"
#include "support/QtPrinters.h"
#include "support/ScratchFolder.h"
#include "widget_support/XServer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A temporary data root and a panel built on it. Every panel test starts from
// the fresh settings folder of the test main.
class PanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(settings_.isValid());
        ASSERT_TRUE(root_.isValid());
        // Every settings call flushes the file to disk, and the panel makes a
        // hundred of them; a memory file system keeps the tests quick.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_.path());
        setDataRoot(root_.path());
        // The panel loads the default models while it is built and asks for
        // them when they are missing; with the shipped demo models in place
        // it loads them without a dialog, as on a first start.
        installDemoModels();
    }

    // Copies the shipped demo models into the data root.
    void installDemoModels();

    // Builds the panel the way the main window does (it is the tab's page
    // there), and lets the model loads and the start-up's auto-annotation,
    // which run in the background, come to their end.
    std::unique_ptr<LumitagWidget> makePanel()
    {
        auto panel = std::make_unique<LumitagWidget>(nullptr);
        EXPECT_TRUE(panel->waitForModels(60000));
        return panel;
    }

    // A path under the data root.
    QString rootPath(const QString& relative) const { return root_.path() + "/" + relative; }

    // Creates the folder of path, then writes a small real image there, in the
    // format its suffix names (any case).
    static void writeImage(const QString& path);
    // Writes an INI file with the given text.
    static void writeText(const QString& path, const QByteArray& text);

    template <typename T> static T* child(const LumitagWidget& panel, const char* name)
    {
        T* found = panel.findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    QTemporaryDir settings_ { scratchFolderTemplate() };
    QTemporaryDir root_ { scratchFolderTemplate() };
};
