#pragma once

#include <QString>

// The two text rules of the default error box. They are also the rules the platform
// we mimic applies to every information and confirmation box, so they live apart from
// the box itself.

// The title every message box carries: the program file's name up to its first dot,
// with every letter after the first in lower case; the first keeps its case
// ("DbTool" -> "Dbtool", "dbtool" -> "dbtool"). Folders in front of the name are dropped.
QString applicationTitleFor(const QString& programFilePath);

// applicationTitleFor() applied to the running program's file.
QString applicationTitle();

// The failure's text with a full stop added when the text is not empty and its last
// character sorts after "." in byte order. Only the first byte of the last character
// counts: every non-ASCII character starts with a byte above 0x7F, so Chinese text
// gets the stop, while text ending in a blank, a control character or one of !"#$%&'()*+,-.
// does not.
QString errorBoxText(const QString& failureText);
