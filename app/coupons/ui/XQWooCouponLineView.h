#pragma once

#include "XQWooCoupon.h"

#include <QStyledItemDelegate>

// One row of the list: the code, the amount in an accent capsule, the discount type below.
class XQWooCouponLineView : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static QString amountText(const XQWooCoupon& coupon);
    static QString discountTypeText(const XQWooCoupon& coupon);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
