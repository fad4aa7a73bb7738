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
class XQUICaptionMessage;
class XQUISpinner;
class XQWooProductComplementaryDataStore;
class XQWooProductListModel;
class XQWooStore;

// The products tab: the shop's products as a searchable list on the left (with the "Loading..."
// overlay while the first download runs, the "Product" and "Emails" actions and the e-mail count)
// and the selected product's detail, or "Select a Product", on the right.
//
// A product download that failed with no products to show puts, in the loader's place, why (the
// shop's reason, as the shop's row in the sidebar gives it, wrapped whole) and a "Try Again"
// button; a new try shows the loader again, then the list. The overlays follow the store's
// announcements of the download, each as it comes.
//
// A shop without an address has nothing to list: the list's veil says so and where the address
// goes. While the e-mails are being collected, a line under the bar shows a spinner and how many
// products' orders have been read of how many, in place of the count, which shows again, as the
// result, once the collection has ended; a failed collection says why on that line, in red,
// until the next one starts.
//
// A click in the list writes the selection into the store; a change of the store's selection
// moves the list's selection without writing it back.
class XQWooProductsView : public QWidget {
    Q_OBJECT
public:
    XQWooProductsView(std::shared_ptr<XQWooStore> woo, XQWooProductComplementaryDataStore* metadataStore,
                      XQConfig* xqc = nullptr, XQWooProductDetailView::Options detailOptions = {},
                      QWidget* parent = nullptr);

    // Whether the loading overlay shows: downloading with no products yet, and no failure.
    bool isLoading() const;
    // Whether the failure overlay shows: the last product download failed, with no products.
    bool showsDownloadFailure() const;
    // Why the last product download failed, as the store announced it; nothing while one runs or
    // after one succeeded.
    const std::optional<QString>& productsFailure() const { return m_productsFailure; }
    // Whether the veil of a shop without an address shows.
    bool showsNoAddress() const;
    // The "Try Again" button's action: a new download of the products, with the loader at once.
    void tryAgain();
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
    // The failure overlay, its reason line and its button.
    QWidget* failureView() const { return m_failureView; }
    QLabel* failureReasonLabel() const { return m_failureReason; }
    XQUICapsuleButton* tryAgainButton() const { return m_tryAgainButton; }
    QWidget* placeholder() const { return m_placeholder; }
    XQWooProductDetailView* detailView() const { return m_detail; }
    QLabel* emailCount() const { return m_emailCount; }
    QWidget* noAddressView() const { return m_noAddressView; }
    // The line of the e-mail collection under the bar: the spinner and its text while one runs,
    // the failure's text after one failed.
    QWidget* emailsProgress() const { return m_emailsProgress; }
    XQUISpinner* emailsSpinner() const { return m_emailsSpinner; }
    QLabel* emailsProgressText() const { return m_emailsProgressText; }
    QLabel* emailsFailure() const;
    XQUICapsuleButton* productButton() const { return m_productButton; }
    XQUICapsuleButton* emailsButton() const { return m_emailsButton; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Shows the loader, the failure or neither over the list, as the download stands.
    void showDownloadState();
    // Shows the e-mail count, or the collection's progress or failure, as the store tells it.
    void showEmailCollection();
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
    // Why the last product download failed, as the store last announced it.
    std::optional<QString> m_productsFailure;
    bool m_syncing = false;

    QWidget* m_left = nullptr;
    QLineEdit* m_search = nullptr;
    QListView* m_list = nullptr;
    XQWooProductListModel* m_model = nullptr;
    QWidget* m_loader = nullptr;
    QWidget* m_failureView = nullptr;
    QLabel* m_failureReason = nullptr;
    XQUICapsuleButton* m_tryAgainButton = nullptr;
    QLabel* m_emailCount = nullptr;
    QWidget* m_noAddressView = nullptr;
    QWidget* m_emailsProgress = nullptr;
    XQUISpinner* m_emailsSpinner = nullptr;
    QLabel* m_emailsProgressText = nullptr;
    XQUICaptionMessage* m_emailsFailure = nullptr;
    XQUICapsuleButton* m_productButton = nullptr;
    XQUICapsuleButton* m_emailsButton = nullptr;
    QStackedWidget* m_right = nullptr;
    QWidget* m_placeholder = nullptr;
    XQWooProductDetailView* m_detail = nullptr;
};
