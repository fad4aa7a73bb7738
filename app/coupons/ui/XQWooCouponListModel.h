#pragma once

#include "XQWooCoupon.h"

#include <QAbstractListModel>
#include <cstdint>
#include <vector>

// The coupons the list shows, one row each.
class XQWooCouponListModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int IdRole = Qt::UserRole + 1;

    using QAbstractListModel::QAbstractListModel;
    // Resets the model only when the rows' contents change.
    void setCoupons(std::vector<XQWooCoupon> coupons);
    const std::vector<XQWooCoupon>& coupons() const { return m_coupons; }
    const XQWooCoupon* coupon(int row) const;
    int rowOf(int64_t id) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<XQWooCoupon> m_coupons;
};
