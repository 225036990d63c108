#pragma once

// Start-up settings of the application object that the windows rely on.

// Before the application object exists: the layouts are in pixels at 96 dpi and must not
// be scaled for high-resolution screens, so Qt's own scaling is switched off, and so is
// any scale factor forced from the environment.
void disableDisplayScaling();

// After the application object exists: a style that draws a push button's text in the
// ButtonText colour of its palette. Styles that draw native buttons may ignore it,
// and the busy caption depends on it.
void useStyleWithColourableButtonText();
