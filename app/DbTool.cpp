#include "ApplicationSetup.h"
#include "Data.h"
#include "ServerCallThread.h"
#include "main.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    // Layouts and fonts are in pixels of a 96-dpi screen; on a denser one Qt enlarges the
    // whole window by the screen's factor (or QT_SCALE_FACTOR), as a desktop enlarges an
    // old window of fixed layout.
    //
    // The program takes no options, Qt's own included: only the program's name is passed on.
    int applicationArgc = argc > 0 ? 1 : 0;
    QApplication application(applicationArgc, argv);
    useStyleWithColourableButtonText();
    useChineseForQtTexts();
    useSongFace(songFaceFolders());
    // Statements run on a thread of their own while the window keeps painting.
    ServerCallThread serverCalls;

    // The main window first, then the data module; the module goes first at exit, ending
    // the connection if one is open.
    TFrm_main mainWindow;
    Frm_main = &mainWindow;
    TDM dataModule;
    DM = &dataModule;

    mainWindow.show();
    return application.exec();
}
