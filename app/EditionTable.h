#pragma once

class QLineEdit;

// Replaces a stored edition code in the box by the edition's display name. The six rows
// are tested in order against the box's current text, trimmed, byte for byte with letter
// case significant; each test sees what an earlier one wrote. A text that matches no
// code stays exactly as it was, blanks included.
void applyEditionTable(QLineEdit& box);
