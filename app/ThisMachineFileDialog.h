#pragma once

#include "FileDialog.h"

#include <QStringList>

class QWidget;

// The platform's standard dialog, for a server on this machine, whose paths are this
// machine's own. Opens at the last confirmed name and returns the full paths confirmed,
// or nothing when cancelled. With multiSelect several files can be picked or typed,
// and, as the platform's own dialog allows, names that do not exist (yet) as well.
QStringList pickOnThisMachine(QWidget* parent, FileDialog::Kind kind, bool multiSelect,
                              const QString& lastName);
