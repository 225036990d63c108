#pragma once

#include <QString>

// A modal box that asks for one line of text: the caption, the prompt above the edit box,
// which starts with the default and takes at most 255 characters. Returns the edited text
// when closed by OK and the default when closed in any other way.
QString inputBox(const QString& caption, const QString& prompt, const QString& defaultText);
