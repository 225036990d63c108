#include "ColourTextButton.h"

void ColourTextButton::setTextColour(const QColor& colour) {
    QPalette changed = palette();
    // The disabled group keeps its greyed text; these buttons are never disabled anyway.
    changed.setColor(QPalette::Active, QPalette::ButtonText, colour);
    changed.setColor(QPalette::Inactive, QPalette::ButtonText, colour);
    setPalette(changed);
}

QColor ColourTextButton::textColour() const {
    return palette().color(QPalette::Active, QPalette::ButtonText);
}
