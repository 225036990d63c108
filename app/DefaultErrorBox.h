#pragma once

#include <QString>

// Shows a failure that no handler guarded: a modal box with the error icon, one OK
// button, the failure's text by errorBoxText() and the application title as caption.
// Returns when the user has closed it.
void showDefaultErrorBox(const QString& failureText);
