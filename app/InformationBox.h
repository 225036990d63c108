#pragma once

#include <QString>

// The main window's information box: the text, the information icon, one OK button and
// the application title as caption. Returns when the user has closed it.
void showInformationBox(const QString& text);
