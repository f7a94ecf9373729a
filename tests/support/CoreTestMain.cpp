// Test main of the programs that test the libraries without widgets
// (annotation, inference, batch): a QGuiApplication on the offscreen platform,
// so fonts and images work without a display, and a fresh, empty settings
// folder for every test so that no test sees another's settings or the
// developer's own.
#include "support/TestMainSupport.h"

#include <QGuiApplication>

int main(int argc, char** argv)
{
    prepareTestProgram(argc, argv);
    QGuiApplication app(argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshSettings);
    return RUN_ALL_TESTS();
}
