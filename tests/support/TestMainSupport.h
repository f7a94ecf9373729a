// What the test mains share: a fresh, empty settings folder for every test,
// so that no test sees another's settings or the developer's own, and the
// application's names and offscreen platform set before the application
// object exists.
#pragma once

#include "annotation/SettingsStore.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <utility>

class FreshSettings final : public ::testing::EmptyTestEventListener {
public:
    // afterEach runs when a test ends, before its settings folder goes.
    explicit FreshSettings(std::function<void()> afterEach = {})
        : afterEach_(std::move(afterEach))
    {
    }

    void OnTestStart(const ::testing::TestInfo&) override
    {
        // The store keeps files open: let it forget the last test's files.
        SettingsStore::closeAll();
        dir_ = std::make_unique<QTemporaryDir>();
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_->path());
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, dir_->path() + "/system");
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        if (afterEach_)
            afterEach_();
        SettingsStore::closeAll();
        dir_.reset();
    }

private:
    std::function<void()> afterEach_;
    std::unique_ptr<QTemporaryDir> dir_;
};

// Before the application object: the offscreen platform unless one is
// chosen, Google Test's own options, and the names the settings files use.
inline void prepareTestProgram(int& argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication::setOrganizationName("Vantor");
    QCoreApplication::setApplicationName("Lumitag");
}
