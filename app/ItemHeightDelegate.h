#pragma once

#include <QStyledItemDelegate>

// Draws list entries at a fixed height in pixels, whatever the font and style would ask.
class ItemHeightDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    ItemHeightDelegate(int height, QObject* parent);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int height_;
};
