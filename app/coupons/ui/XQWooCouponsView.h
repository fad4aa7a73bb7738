#pragma once

#include "XQWooCouponList.h"

#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>

class QSplitter;
class QStackedWidget;
class XQWooCouponDetailView;
class XQWooCouponStore;
class XQWooStore;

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
