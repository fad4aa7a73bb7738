/*
 * Holds the coupons the list shows and serves them as a flat, one-column model. The list replaces
 * them as a whole through setCoupons(), the delegate reads full coupons through coupon(), and
 * rowOf() leads from an id back to its row.
 */
#include "XQWooCouponListModel.h"

#include "XQDeferredRefresh.h"
#include "XQSymbol.h"
#include "XQText.h"
#include "XQUICapsuleButton.h"
#include "XQUIDivider.h"
#include "XQUIFocusRing.h"
#include "XQUIPlainLabel.h"
#include "XQUISpinner.h"
#include "XQUIStyle.h"
#include "XQWooCouponDetailView.h"
#include "XQWooCouponEditorView.h"
#include "XQWooCouponStore.h"
#include "XQWooStore.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// What a row shows; rows whose texts are unchanged need no model reset.
bool sameRows(const std::vector<XQWooCoupon>& a, const std::vector<XQWooCoupon>& b) {
    if (a.size() != b.size())
        return false;
    // Order counts: ids 1, 2 against 2, 1 differ. A changed description does not.
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].id != b[i].id || a[i].code != b[i].code || a[i].amount != b[i].amount ||
            a[i].discount_type != b[i].discount_type)
            return false;
    return true;
}

} // namespace

// ---- model ------------------------------------------------------------------------------------

void XQWooCouponListModel::setCoupons(std::vector<XQWooCoupon> coupons) {
    if (sameRows(m_coupons, coupons)) {
        // Stored even so, because fields that are not compared may have changed.
        m_coupons = std::move(coupons);
        return;
    }
    beginResetModel();
    m_coupons = std::move(coupons);
    endResetModel();
}

// The pointer leads into m_coupons and is good only until the next setCoupons().
const XQWooCoupon* XQWooCouponListModel::coupon(int row) const {
    if (row < 0 || row >= int(m_coupons.size()))
        return nullptr;
    return &m_coupons[size_t(row)];
}

int XQWooCouponListModel::rowOf(int64_t id) const {
    for (size_t i = 0; i < m_coupons.size(); ++i)
        if (m_coupons[i].id == id)
            return int(i);
    return -1;
}

// The rows have no children, so a valid parent has none.
int XQWooCouponListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_coupons.size());
}

QVariant XQWooCouponListModel::data(const QModelIndex& index, int role) const {
    // An invalid index has row -1, for which coupon() gives null.
    const XQWooCoupon* c = coupon(index.row());
    if (!c)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return qs(c->code);
    case IdRole:
        // A qlonglong, which the list reads back with toLongLong().
        return QVariant::fromValue<qlonglong>(c->id);
    default:
        return {};
    }
}
