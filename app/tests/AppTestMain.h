#pragma once

#include "ApplicationSetup.h"
#include "ServerCallThread.h"

#include <QApplication>
#include <QTest>

// A Qt Test main() that prepares the application object exactly as the program entry does.
#define APP_TEST_MAIN(TestObject)                                                                  \
    int main(int argc, char* argv[]) {                                                             \
        QApplication application(argc, argv);                                                      \
        useStyleWithColourableButtonText();                                                        \
        useChineseForQtTexts();                                                                    \
        useSongFace({QStringLiteral(SONG_FACE_DIR)});                                              \
        ServerCallThread serverCalls;                                                              \
        TestObject test;                                                                           \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
