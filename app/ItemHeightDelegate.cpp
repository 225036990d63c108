/*
 * Keeps the base delegate's width for each entry but replaces its height with the fixed one given.
 */
#include "ItemHeightDelegate.h"

ItemHeightDelegate::ItemHeightDelegate(int height, QObject* parent)
    : QStyledItemDelegate(parent), height_(height) {}

QSize ItemHeightDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    return {QStyledItemDelegate::sizeHint(option, index).width(), height_};
}
