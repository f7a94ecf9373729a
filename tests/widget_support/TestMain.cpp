// Test main shared by all test programs: a real QApplication on the offscreen
// platform, and a fresh, empty settings folder for every test so that no test
// sees another's settings or the developer's own.
#include "widget_support/ScriptedDialogs.h"

#include <gtest/gtest.h>

#include "app/CompressorApplication.h"

#include "annotation/SettingsStore.h"
#include <QApplication>

#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

namespace {

class FreshSettings final : public ::testing::EmptyTestEventListener {
public:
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
        setModalDialogs(nullptr);
        SettingsStore::closeAll();
        dir_.reset();
    }

private:
    std::unique_ptr<QTemporaryDir> dir_;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication::setOrganizationName("Vantor");
    QCoreApplication::setApplicationName("Lumitag");
    CompressorApplication app(argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshSettings);
    return RUN_ALL_TESTS();
}
