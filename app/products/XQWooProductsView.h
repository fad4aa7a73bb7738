#pragma once

// moc's own preprocessor cannot read <compare>, which the dates bring in.
#ifndef Q_MOC_RUN
#include "XQWooProductDetailView.h"
#endif

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;
class XQConfig;
class XQUICapsuleButton;
class XQWooProductComplementaryDataStore;
class XQWooProductListModel;
class XQWooStore;

// The products tab: the shop's products as a searchable list on the left (with the "Loading..."
// overlay while the first download runs, the "Product" and "Emails" actions and the e-mail count)
// and the selected product's detail, or "Select a Product", on the right.
//
// A click in the list writes the selection into the store; a change of the store's selection
// moves the list's selection without writing it back.
class XQWooProductsView : public QWidget {
    Q_OBJECT
public:
    XQWooProductsView(std::shared_ptr<XQWooStore> woo, XQWooProductComplementaryDataStore* metadataStore,
                      XQConfig* xqc = nullptr, XQWooProductDetailView::Options detailOptions = {},
                      QWidget* parent = nullptr);

    // Whether the loading overlay shows: downloading with no products yet.
    bool isLoading() const;
    // When the screen comes on screen: the selected product's orders, if none are cached at all.
    void downloadOrdersOnAppear();
    // When the store's selection changed to `productId`.
    void selectionChanged(std::optional<int64_t> productId);
    // Re-reads the store.
    void refresh();

    QLineEdit* searchField() const { return m_search; }
    QListView* listView() const { return m_list; }
    XQWooProductListModel* model() const { return m_model; }
    QWidget* loaderView() const { return m_loader; }
    QWidget* placeholder() const { return m_placeholder; }
    XQWooProductDetailView* detailView() const { return m_detail; }
    QLabel* emailCount() const { return m_emailCount; }
    XQUICapsuleButton* productButton() const { return m_productButton; }
    XQUICapsuleButton* emailsButton() const { return m_emailsButton; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showLoader();
    void userSelected();
    void syncListSelection();
    void showProductEditor();

    std::shared_ptr<XQWooStore> m_woo;
    XQWooProductComplementaryDataStore* m_metadataStore;
    XQConfig* m_xqc;
    XQWooProductDetailView::Options m_detailOptions;
    std::optional<int64_t> m_lastSelection;
    // Whether the products are downloading, as the store last announced it.
    bool m_productsDownloading = false;
    bool m_syncing = false;

    QWidget* m_left = nullptr;
    QLineEdit* m_search = nullptr;
    QListView* m_list = nullptr;
    XQWooProductListModel* m_model = nullptr;
    QWidget* m_loader = nullptr;
    QLabel* m_emailCount = nullptr;
    XQUICapsuleButton* m_productButton = nullptr;
    XQUICapsuleButton* m_emailsButton = nullptr;
    QStackedWidget* m_right = nullptr;
    QWidget* m_placeholder = nullptr;
    XQWooProductDetailView* m_detail = nullptr;
};
