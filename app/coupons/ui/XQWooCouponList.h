#pragma once

#include "XQBinding.h"
#include "XQWooCoupon.h"

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QListView;
class XQUIRefreshLabel;
class XQUICapsuleButton;
class XQWooCouponEditorView;
class XQWooCouponListModel;
class XQWooCouponStore;
class XQWooStore;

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
    // The store's last failure (a download, a save or a delete), shown until the next one ends well.
    QLabel* errorLabel() const { return m_error; }
    XQWooCouponEditorView* editor() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restoreSelection();
    void placeOverlay();
    void showError();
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
    XQUIRefreshLabel* m_refreshLabel = nullptr;
    QWidget* m_overlay = nullptr;
    QLabel* m_error = nullptr;
    bool m_restoring = false;
    // Whether the coupons are downloading, as the store last announced it.
    bool m_downloading = false;
    QPointer<XQWooCouponEditorView> m_editor;
};
