#pragma once

#include "XQBinding.h"
#include "XQWooCoupon.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QListView;
class QSplitter;
class QStackedWidget;
class XQUISpinner;
class XQUICapsuleButton;
class XQWooCouponDetailView;
class XQWooCouponEditorView;
class XQWooCouponStore;
class XQWooStore;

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

// The sidebar's searchable list with the create and refresh buttons; it opens the editor for a
// new coupon.
class XQWooCouponList : public QWidget {
    Q_OBJECT
public:
    XQWooCouponList(std::shared_ptr<XQWooCouponStore> couponStore, std::shared_ptr<XQWooStore> wooStore,
                    XQBinding<std::optional<int64_t>> selectedCouponId, XQBinding<QString> searchText,
                    QWidget* parent = nullptr);

    // The coupons of the store that the search text lets through, in the store's order.
    std::vector<XQWooCoupon> filteredCoupons() const;
    void refresh();
    void createCoupon();

    QLineEdit* searchField() const { return m_search; }
    QListView* listView() const { return m_view; }
    XQWooCouponListModel* model() const { return m_model; }
    XQUICapsuleButton* createButton() const { return m_create; }
    XQUICapsuleButton* refreshButton() const { return m_refresh; }
    QWidget* loadingOverlay() const { return m_overlay; }
    QWidget* refreshSpinner() const;
    XQWooCouponEditorView* editor() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restoreSelection();
    void placeOverlay();
    void showDownloading();

    std::shared_ptr<XQWooCouponStore> m_couponStore;
    std::shared_ptr<XQWooStore> m_wooStore;
    XQBinding<std::optional<int64_t>> m_selectedCouponId;
    XQBinding<QString> m_searchText;

    QLineEdit* m_search = nullptr;
    QListView* m_view = nullptr;
    XQWooCouponListModel* m_model = nullptr;
    XQUICapsuleButton* m_create = nullptr;
    XQUICapsuleButton* m_refresh = nullptr;
    XQUISpinner* m_refreshSpinner = nullptr;
    QLabel* m_refreshIcon = nullptr;
    QWidget* m_overlay = nullptr;
    bool m_restoring = false;
    // Whether the coupons are downloading, as the store last announced it.
    bool m_downloading = false;
    QPointer<XQWooCouponEditorView> m_editor;
};

// The screen of the Coupons tab: the sidebar list and the selected coupon's detail, or a
// placeholder. Shown with an empty list it downloads the shop's coupons.
class XQWooCouponsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int sidebarMinimum = 240;
    static constexpr int sidebarIdeal = 260;
    static constexpr int sidebarMaximum = 350;

    XQWooCouponsView(std::shared_ptr<XQWooCouponStore> couponStore, std::shared_ptr<XQWooStore> wooStore,
                     QWidget* parent = nullptr);

    std::optional<int64_t> selectedCouponId() const { return m_selectedCouponId; }
    void setSelectedCouponId(std::optional<int64_t> id);
    QString searchText() const { return m_searchText; }

    void refresh();

    XQWooCouponList* list() const { return m_list; }
    XQWooCouponDetailView* detailView() const { return m_detail; }
    QWidget* placeholder() const { return m_placeholder; }
    // Whether the detail pane shows a coupon (else the placeholder).
    bool showsDetail() const;
    QWidget* sidebar() const { return m_sidebar; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::shared_ptr<XQWooCouponStore> m_couponStore;
    std::shared_ptr<XQWooStore> m_wooStore;
    QString m_searchText;
    std::optional<int64_t> m_selectedCouponId;

    QSplitter* m_splitter = nullptr;
    QWidget* m_sidebar = nullptr;
    XQWooCouponList* m_list = nullptr;
    QStackedWidget* m_pane = nullptr;
    QWidget* m_placeholder = nullptr;
    XQWooCouponDetailView* m_detail = nullptr;
};
