/*
 * Registers the gallery's order lookup pages, which run the real search view on canned answers
 * instead of a server. For each page, screen() builds the view over a transport from answering();
 * where a page needs a result, a second function passes the view to search(), which types an
 * e-mail, searches and waits for the end.
 */
#include "OrderLookupGalleryPages.h"

#include "XQGallery.h"
#include "XQUITextField.h"
#include "XQWOrderSearchManager.h"
#include "XQWOrderSearchView.h"
#include "XQWooStore.h"

#include <QLineEdit>
#include <QListWidget>
#include <QTest>

namespace {

// The three orders differ in what they carry: the first has metadata and a serial number tied to
// its item by product id 12, the second has a payment title but no transaction, and the last is
// refunded, with no payment and no items.
const char* const kOrders = R"([
 {"id": 1042, "date_created": "2026-11-28T09:12:00", "total": "59.80", "status": "completed",
  "payment_method_title": "PayPal", "transaction_id": "8KX12345", "date_paid": "2026-11-28T09:13:10",
  "customer_ip_address": "93.44.10.2", "billing": {"first_name": "Giulia", "last_name": "Rossi",
  "email": "giulia.rossi@example.com"},
  "meta_data": [{"key": "Gift wrap", "value": "yes"}],
  "line_items": [{"id": 1, "name": "Watercolour Brushes Pro", "product_id": 12, "quantity": 2, "total": "59.80",
                  "meta_data": [{"key": "Edition", "value": "2026"}]}],
  "xq_serial_numbers": [{"id": 1, "product_id": 12, "serial_key": "WCB-7H2Q-91XZ", "expire_date": "2027-11-28",
                         "activation_limit": "3", "status": "active"}]},
 {"id": 987, "date_created": "2026-06-02T17:40:00", "total": "29.90", "status": "completed",
  "payment_method_title": "Carta di credito", "billing": {"first_name": "Giulia", "last_name": "Rossi",
  "email": "giulia.rossi@example.com"},
  "line_items": [{"id": 2, "name": "Ink Pack", "product_id": 14, "quantity": 1, "total": "29.90"}]},
 {"id": 860, "date_created": "2026-02-14T11:05:00", "total": "0.00", "status": "refunded",
  "billing": {"first_name": "Giulia", "last_name": "Rossi", "email": "giulia.rossi@example.com"},
  "line_items": []}
])";

XQWooTransport answering(int status, std::string body) {
    // Status and body are captured by value, as the transport is used long after this call
    // returns. Whatever the request, the answer is the same.
    return xqWooAnsweringTransport([status, body](const xq::XQNet::Request&) {
        return std::optional<xq::XQNet::Response>(xq::XQNet::Response{status, body, {}});
    });
}

// At a window's size: 1000 × 640 unless given.
QWidget* screen(XQWooTransport transport, QSize size = QSize(1000, 640)) {
    XQWoo offline("gallery", "Atelier Rossi", "", "ck_gallery", "cs_gallery", std::nullopt, std::nullopt);
    auto store = XQWooStore::create(offline);
    XQWoo woo = offline;
    woo.serverUrl = "https://atelier.example";
    store->setWoo(woo);
    // Made without a parent because the view needs it in its constructor; setParent() then ties
    // its life to the view's.
    auto* manager = new XQWOrderSearchManager(std::move(transport));
    auto* view = new XQWOrderSearchView(store, manager);
    manager->setParent(view);
    // Equal minimum and maximum sizes fix the view at the given size.
    view->setMinimumSize(size);
    view->setMaximumSize(size);
    return view;
}

QWidget* search(QWidget* page, const char* email, bool selectFirst) {
    // The cast is unchecked, so the page must be one that screen() made.
    auto* view = static_cast<XQWOrderSearchView*>(page);
    QTest::keyClicks(view->emailField()->lineEdit(), QString::fromUtf8(email));
    view->emailField()->commit();
    view->performSearch();
    (void)QTest::qWaitFor([&] { return !view->searchManager()->isSearching(); }, 5000);
    // The wait above gives up after 5 seconds without reporting it, so the list may be empty here;
    // then nothing is selected.
    if (selectFirst && view->resultList()->count() > 0)
        view->resultList()->setCurrentRow(0);
    // The order's detail asks the panes for its room on the next turns of the loop.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    return page;
}

} // namespace

void registerOrderLookupPages(XQGallery& gallery) {
    gallery.add(QStringLiteral("order-lookup-empty"), [] { return screen(answering(200, "[]")); });
    gallery.add(
        QStringLiteral("order-lookup-results"), [] { return screen(answering(200, kOrders)); },
        [](QWidget* page) { return search(page, "giulia.rossi@example.com", true); });
    // An 800 × 600 screen: the window fitted to 786 × 565 leaves the tab about 505 × 515 beside the
    // shop list. The title over the order's HTML stays whole.
    gallery.add(
        QStringLiteral("order-lookup-results-800x600"),
        [] { return screen(answering(200, kOrders), QSize(786 - 280 - 1, 565 - 50)); },
        [](QWidget* page) {
            QWidget* shot = search(page, "giulia.rossi@example.com", true);
            // Comes after the search, so the least size is taken with the orders and the selected
            // detail already in place.
            XQGallery::takeLeastSize(page);
            return shot;
        });
    // A 401 with an empty body makes the search fail, so there is no row to select.
    gallery.add(
        QStringLiteral("order-lookup-error"), [] { return screen(answering(401, "")); },
        [](QWidget* page) { return search(page, "giulia.rossi@example.com", false); });
}
