#include "ApplicationSetup.h"
#include "main.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    disableDisplayScaling();
    // The program takes no options, Qt's own included: only the program's name is passed on.
    int applicationArgc = argc > 0 ? 1 : 0;
    QApplication application(applicationArgc, argv);
    useStyleWithColourableButtonText();

    TFrm_main mainWindow;
    Frm_main = &mainWindow;

    mainWindow.show();
    return application.exec();
}
