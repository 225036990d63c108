#pragma once

#include <QStringList>

// Start-up settings of the application object that the windows rely on.

// After the application object exists: a style that draws a push button's text in the
// ButtonText colour of its palette. Styles that draw native buttons may ignore it,
// and the busy caption depends on it.
void useStyleWithColourableButtonText();

// After the application object exists: Qt's own texts (the buttons of message boxes, file
// dialogs and the input box) in simplified Chinese like the rest of the program, whatever
// the machine's locale.
void useChineseForQtTexts();

// After the application object exists: the windows' Song face (dbtool-song.ttf, built from
// AR PL SungtiL GB with plain Latin letters) stands in for "宋体", from the first of the
// folders that holds it. Without it "宋体" is the fontconfig alias of the plain face.
void useSongFace(const QStringList& folders);

// Where the program's Song face lies: fonts/ beside the program (a build tree), or the
// installed share folder.
QStringList songFaceFolders();
