// Test main of the programs that show widgets or start the program: a real
// application object of the program on the offscreen platform, a fresh, empty
// settings folder for every test, and no scripted dialogs left over from the
// last test.
#include "support/TestMainSupport.h"
#include "widget_support/ScriptedDialogs.h"

#include "app/CompressorApplication.h"

int main(int argc, char** argv)
{
    prepareTestProgram(argc, argv);
    CompressorApplication app(argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshSettings([] { setModalDialogs(nullptr); }));
    return RUN_ALL_TESTS();
}
