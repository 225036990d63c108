#pragma once

#include <QString>

// Every value read from a control is trimmed this way before use: leading and trailing
// blanks and control characters (every character up to U+0020) go, line breaks included.
// Unlike QString::trimmed() it keeps other spaces such as the ideographic space U+3000,
// which can be part of a name.
QString trimBlanksAndControls(const QString& text);
