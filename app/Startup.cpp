#include "app/Startup.h"

#include <QApplication>
#include <QMainWindow>

int runLumitag(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.show();
    return app.exec();
}
