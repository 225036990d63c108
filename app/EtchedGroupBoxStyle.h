#pragma once

#include <QProxyStyle>

// Draws group boxes the way the layouts were drawn for: the frame is an etched line whose
// top runs through the middle of the caption, which sits on it a little in from the left,
// and the inside has the colour of the box's background (the button face). Everything
// else is drawn by the base style.
class EtchedGroupBoxStyle : public QProxyStyle {
    Q_OBJECT

public:
    explicit EtchedGroupBoxStyle(QStyle* base);

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                         SubControl subControl, const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override;
};
