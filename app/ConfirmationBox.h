#pragma once

#include <QString>

// The Yes/No confirmation before a restore or a detach: no icon, the application title as
// caption. True only when the user pressed Yes; Esc, the close box and every other way of
// closing it count as No, since what follows a Yes cannot be undone.
bool confirmYesNo(const QString& text);
