#include "EtchedGroupBoxStyle.h"

#include <QPainter>
#include <QStyleOptionGroupBox>

namespace {

// The caption starts this far in from the box's left edge, with this much of the frame
// line left out on either side of its text.
constexpr int captionIndent = 6;
constexpr int captionGap = 2;
// The etched line: a shadow line and a highlight line beside it.
constexpr int frameWidth = 2;

} // namespace

EtchedGroupBoxStyle::EtchedGroupBoxStyle(QStyle* base) : QProxyStyle(base) {}

QRect EtchedGroupBoxStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                          SubControl subControl, const QWidget* widget) const {
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || box == nullptr)
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    const int captionHeight = box->fontMetrics.height();
    switch (subControl) {
    case SC_GroupBoxFrame:
        return box->rect.adjusted(0, captionHeight / 2, 0, 0);
    case SC_GroupBoxLabel:
        return QRect(box->rect.left() + captionIndent, box->rect.top(),
                     box->fontMetrics.horizontalAdvance(box->text) + 2 * captionGap, captionHeight);
    case SC_GroupBoxContents:
        return box->rect.adjusted(frameWidth, captionHeight, -frameWidth, -frameWidth);
    default:
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    }
}

void EtchedGroupBoxStyle::drawComplexControl(ComplexControl control,
                                             const QStyleOptionComplex* option, QPainter* painter,
                                             const QWidget* widget) const {
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || box == nullptr) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const QRect frame = subControlRect(control, option, SC_GroupBoxFrame, widget);
    const QRect caption = subControlRect(control, option, SC_GroupBoxLabel, widget);
    painter->save();
    painter->fillRect(box->rect, box->palette.window());
    // QPainter draws a rectangle one pixel wider and higher than its size.
    const QRect line = frame.adjusted(0, 0, -frameWidth, -frameWidth);
    painter->setPen(box->palette.color(QPalette::Mid));
    painter->drawRect(line);
    painter->setPen(box->palette.color(QPalette::Light));
    painter->drawRect(line.translated(1, 1));
    painter->fillRect(caption, box->palette.window());
    proxy()->drawItemText(painter, caption.adjusted(captionGap, 0, 0, 0),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, box->palette,
                          box->state.testFlag(State_Enabled), box->text, QPalette::WindowText);
    painter->restore();
}
