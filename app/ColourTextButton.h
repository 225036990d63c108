#pragma once

#include <QColor>
#include <QPushButton>

// A standard push button whose text colour can be changed; the busy caption turns it red.
// The colour lives in the palette's ButtonText role, which the application style
// (see ApplicationSetup.h) uses for a button's label.
class ColourTextButton : public QPushButton {
    Q_OBJECT

public:
    using QPushButton::QPushButton;

    void setTextColour(const QColor& colour);
    QColor textColour() const;
};
