#pragma once

#include <QString>

// The edition's display name for a stored edition code (s_data's versionno). The six rows
// are tested in order against the text, trimmed, byte for byte with letter case
// significant; each test sees what an earlier one gave. A text that matches no code comes
// back exactly as it was, blanks included.
QString withEditionName(const QString& storedCode);
