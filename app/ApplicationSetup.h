#pragma once

// Start-up settings of the application object that the windows rely on.

// After the application object exists: a style that draws a push button's text in the
// ButtonText colour of its palette. Styles that draw native buttons may ignore it,
// and the busy caption depends on it.
void useStyleWithColourableButtonText();
