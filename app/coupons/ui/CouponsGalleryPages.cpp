#include "CouponsGalleryPages.h"

#include "XQDateField.h"
#include "XQGallerySheets.h"
#include "XQUICapsuleButton.h"
#include "XQUICaptionText.h"
#include "XQUITextField.h"
#include "XQWooCouponDetailView.h"
#include "XQWooCouponEditorView.h"
#include "XQWooCouponStore.h"
#include "XQWooCouponsView.h"
#include "XQWooStore.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

namespace {

const char* kCoupons = R"([
 {"id": 41, "code": "summer25", "amount": "25.00", "discount_type": "percent",
  "description": "Summer sale on the whole shop", "date_expires": "2026-08-31T00:00:00",
  "usage_limit": 500, "usage_limit_per_user": 1, "usage_count": 118, "individual_use": true,
  "free_shipping": false, "exclude_sale_items": true, "minimum_amount": "50.00", "maximum_amount": "0.00",
  "product_ids": [101, 102, 999], "email_restrictions": ["anna@example.com", "luca@example.org"]},
 {"id": 40, "code": "welcome10", "amount": "10.00", "discount_type": "fixed_cart",
  "description": "New customers", "usage_count": 12},
 {"id": 39, "code": "<b>not bold</b>", "amount": "12.5", "discount_type": "percent"},
 {"id": 38, "code": "freeship", "amount": "0.00", "discount_type": "fixed_cart", "free_shipping": true},
 {"id": 37, "code": "chair-5", "amount": "5.00", "discount_type": "fixed_product", "product_ids": [102]},
 {"id": 36, "code": "a-very-long-coupon-code-that-does-not-fit-the-row", "amount": "1234.5"},
 {"id": 34, "code": "SPRINGCLEARANCE2027EXTRALONGCOUPONCODE40", "amount": "7.50",
  "discount_type": "percent", "product_ids": [105],
  "email_restrictions": ["carla.bianchi@shop-customers.example.net", "anna@example.com"]},
 {"id": 35, "code": "totes", "amount": "15.00", "discount_type": "percent", "product_ids": [103, 104],
  "email_restrictions": ["giulia.rossi@example.com", "marco.bianchi@example.org", "anna@example.com"]}
])";

// One coupon with a code of 120 characters and no blank.
const char* kLongCode = R"([
 {"id": 50, "code": "BLACKFRIDAYCYBERMONDAYEXTRAORDINARILYLONGPROMOTIONALCOUPONCODEFORTHEWHOLEHOLIDAYSEASONWITHNOBLANKSATALLINTHEMIDDLE123456",
  "amount": "5.50", "discount_type": "percent"}
])";

// Stores that ask no shop: the coupons come from the list above, the products are set.
struct PageState : QObject {
    QTemporaryDir configHome;
    std::shared_ptr<XQWooCouponStore> coupons;
    std::shared_ptr<XQWooStore> shop;
};

PageState* makeState(const char* couponsJson) {
    auto* state = new PageState;
    qputenv("XDG_CONFIG_HOME", state->configHome.path().toUtf8());
    const XQWoo woo("gallery-shop", "Bottega Verde", "https://bottega.example.com", "ck_1", "cs_1",
                    std::nullopt, std::nullopt);
    const std::string body = couponsJson;
    state->coupons = std::make_shared<XQWooCouponStore>(
        woo, xqWooAnsweringTransport([body](const xq::XQNet::Request&) {
            return std::optional<xq::XQNet::Response>(xq::XQNet::Response{200, body, {}});
        }));
    QDeadlineTimer deadline(5000);
    while (state->coupons->isDownloading() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    XQWoo offline = woo;
    offline.serverUrl.clear();
    state->shop = XQWooStore::create(offline);
    std::vector<XQWooProduct> products(5);
    products[0].id = 101;
    products[0].name = "Linen Shirt";
    products[1].id = 102;
    products[1].name = "Oak Chair";
    products[2].id = 103;
    products[2].name = "Golden Tote Bag with an Extraordinarily Long Product Name Made For Wrapping Tests In "
                       "The Coupon Detail";
    products[3].id = 104;
    products[3].name = "Classic Tote Bag 39";
    products[4].id = 105;
    products[4].name =
        "HandcraftedStonewareDinnerPlateSetWithReinforcedDoubleGlazedRimsForRestaurantsAndCatering"
        "Kitchens";
    state->shop->setProductList(products);
    state->shop->setStatus(XQWooStoreStatus::done);
    return state;
}

// At a window's size: 1000 × 640 unless given.
XQWooCouponsView* screen(std::optional<int64_t> selected, QSize size = QSize(1000, 640),
                         const char* coupons = kCoupons) {
    PageState* state = makeState(coupons);
    auto* view = new XQWooCouponsView(state->coupons, state->shop);
    state->setParent(view);
    // The gallery sizes a page to its size hint; the screen is shown at a window's size.
    view->setMinimumSize(size);
    view->setMaximumSize(size);
    if (selected)
        view->setSelectedCouponId(selected);
    QCoreApplication::processEvents();
    return view;
}

// The sheet of a new coupon, of the first coupon, or of the coupon `id`.
XQWooCouponEditorView* editor(bool existing, std::optional<int64_t> id = std::nullopt) {
    PageState* state = makeState(kCoupons);
    std::optional<XQWooCoupon> coupon;
    if (existing)
        coupon = state->coupons->couponList().front();
    for (const XQWooCoupon& c : state->coupons->couponList())
        if (id && c.id == *id)
            coupon = c;
    auto* sheet = new XQWooCouponEditorView(state->coupons, state->shop, coupon);
    state->setParent(sheet);
    return sheet;
}

// The sheet of a shop that has no address yet, after Save: it says where the address goes.
XQWooCouponEditorView* editorWithoutAddress() {
    auto* state = new PageState;
    qputenv("XDG_CONFIG_HOME", state->configHome.path().toUtf8());
    const XQWoo woo("gallery-new", "New Store 3", "", "", "", std::nullopt, std::nullopt);
    state->coupons = std::make_shared<XQWooCouponStore>(woo);
    state->shop = XQWooStore::create(woo);
    auto* sheet = new XQWooCouponEditorView(state->coupons, state->shop, std::nullopt);
    state->setParent(sheet);
    return sheet;
}

QWidget* settle(QWidget* page) {
    QCoreApplication::processEvents();
    return page;
}

} // namespace

void registerCouponsPages(XQGallery& gallery) {
    gallery.add(
        QStringLiteral("coupons-list-selected"), [] { return static_cast<QWidget*>(screen(41)); }, settle);
    // An 800 × 600 screen: the window fitted to 786 × 565 leaves the tab about 505 × 515 beside the
    // shop list. The code and the amount stay whole: the detail, like the list, keeps the width its
    // contents need and never scrolls sideways (the window scrolls to show the rest).
    const QSize small800(786 - 280 - 1, 565 - 50);
    const auto settleAtLeastSize = [](QWidget* page) {
        QWidget* shot = settle(page);
        XQGallery::takeLeastSize(page);
        return shot;
    };
    gallery.add(
        QStringLiteral("coupons-window-800x600"),
        [small800] { return static_cast<QWidget*>(screen(41, small800)); }, settleAtLeastSize);
    gallery.add(
        QStringLiteral("coupons-window-800x600-long-code"),
        [small800] { return static_cast<QWidget*>(screen(36, small800)); }, settleAtLeastSize);
    // A coupon for two products, the first with a long name, and for three e-mail addresses: every
    // name and address whole, on as many lines as the pane's width takes, the pane scrolled to its
    // end. On an 800 × 600 screen and on a 1366 × 768 one (the window fitted to it, 1200 × 707).
    const auto settleAtTheEnd = [settleAtLeastSize](QWidget* page) {
        QWidget* shot = settleAtLeastSize(page);
        auto* view = static_cast<XQWooCouponsView*>(page);
        if (auto* scroll = view->detailView()->findChild<QScrollArea*>())
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        return settle(shot);
    };
    // A code of 40 characters without a blank, a product's name of 97 and an address with a hyphen:
    // the code and the name wrap anywhere, the address after its "@", and the pane keeps the width of
    // a short code, the amount and the buttons in view.
    gallery.add(
        QStringLiteral("coupons-window-800x600-code-without-blanks"),
        [small800] { return static_cast<QWidget*>(screen(34, small800)); }, settleAtLeastSize);
    gallery.add(
        QStringLiteral("coupons-window-800x600-long-names"),
        [small800] { return static_cast<QWidget*>(screen(35, small800)); }, settleAtTheEnd);
    gallery.add(
        QStringLiteral("coupons-window-1366x768-long-names"),
        [] { return static_cast<QWidget*>(screen(35, QSize(1200 - 280 - 1, 707 - 50))); }, settleAtTheEnd);
    gallery.add(
        QStringLiteral("coupons-list-nothing-selected"),
        [] { return static_cast<QWidget*>(screen(std::nullopt)); }, settle);
    gallery.add(
        QStringLiteral("coupons-list-filtered"), [] { return static_cast<QWidget*>(screen(40)); },
        [](QWidget* page) {
            // The selected coupon stays in the detail pane while the search hides it.
            auto* view = static_cast<XQWooCouponsView*>(page);
            view->list()->searchField()->setText(QStringLiteral("SHIP"));
            return settle(page);
        });
    gallery.add(
        QStringLiteral("coupons-detail-copied"), [] { return static_cast<QWidget*>(screen(39)); },
        [](QWidget* page) {
            auto* view = static_cast<XQWooCouponsView*>(page);
            view->detailView()->copyCode();
            settle(page);
            return static_cast<QWidget*>(view->detailView());
        });
    // The badge on an 800 × 600 screen, beside a short code and over the end of a long code's line:
    // the pane as it is without it.
    const auto copied = [settleAtLeastSize](QWidget* page) {
        settleAtLeastSize(page);
        auto* view = static_cast<XQWooCouponsView*>(page);
        view->detailView()->setCopiedFeedbackDuration(std::chrono::hours(1));
        view->detailView()->copyCode();
        return settle(page);
    };
    gallery.add(
        QStringLiteral("coupons-window-800x600-copied"),
        [small800] { return static_cast<QWidget*>(screen(41, small800)); }, copied);
    gallery.add(
        QStringLiteral("coupons-window-800x600-copied-long-code"),
        [small800] { return static_cast<QWidget*>(screen(34, small800)); }, copied);
    // The delete question over the coupon shown, the page itself when none opened.
    const auto deleteQuestion = [](QWidget* page) {
        auto* view = static_cast<XQWooCouponsView*>(page);
        view->detailView()->askToDelete();
        settle(page);
        QMessageBox* box = view->detailView()->deleteConfirmation();
        return box ? static_cast<QWidget*>(box) : page;
    };
    gallery.add(
        QStringLiteral("coupons-delete-confirmation"), [] { return static_cast<QWidget*>(screen(41)); },
        deleteQuestion);
    // The question for the coupon with a code of 40 characters.
    gallery.add(
        QStringLiteral("coupons-delete-confirmation-long-code"),
        [] { return static_cast<QWidget*>(screen(34)); }, deleteQuestion);
    // The question for a coupon with a code of 120 characters: the code whole on lines of its own.
    gallery.add(
        QStringLiteral("coupons-delete-confirmation-120-characters"),
        [] { return static_cast<QWidget*>(screen(50, QSize(1000, 640), kLongCode)); }, deleteQuestion);
    gallery.add(
        QStringLiteral("coupons-editor-new"), [] { return static_cast<QWidget*>(editor(false)); }, settle);
    gallery.add(
        QStringLiteral("coupons-editor-edit"), [] { return static_cast<QWidget*>(editor(true)); }, settle);
    // A coupon limited to a product whose name is longer than the picker: cut with "…" in the field.
    gallery.add(
        QStringLiteral("coupons-editor-long-product-name"),
        [] { return static_cast<QWidget*>(editor(true, 34)); },
        [](QWidget* page) {
            auto* sheet = static_cast<XQWooCouponEditorView*>(page);
            settle(page);
            sheet->scrollArea()->ensureWidgetVisible(sheet->productPicker());
            return settle(page);
        });
    gallery.add(
        QStringLiteral("coupons-editor-small-screen"), [] { return static_cast<QWidget*>(editor(true)); },
        XQGallerySheets::withinSmallScreen);
    // The expiry typed as a day February has not, in a US English sheet: the field shows the
    // expiry that stays, and says why under it.
    gallery.add(
        QStringLiteral("coupons-editor-expiry-refused"),
        [] {
            XQWooCouponEditorView* sheet = editor(true);
            sheet->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
            return static_cast<QWidget*>(sheet);
        },
        [](QWidget* page) {
            auto* sheet = static_cast<XQWooCouponEditorView*>(page);
            XQDateField* date = sheet->datePicker();
            date->setFocus(Qt::OtherFocusReason);
            const auto key = [date](int code, const QString& text) {
                QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
                QCoreApplication::sendEvent(date, &press);
            };
            for (const QChar c : QStringLiteral("2/31/2027"))
                key(c.isDigit() ? Qt::Key_0 + c.digitValue() : Qt::Key_Slash, QString(c));
            key(Qt::Key_Return, QStringLiteral("\r"));
            sheet->scrollArea()->ensureWidgetVisible(sheet->dateRefusal());
            return settle(page);
        });
    gallery.add(
        QStringLiteral("coupons-editor-no-address"),
        [] { return static_cast<QWidget*>(editorWithoutAddress()); },
        [](QWidget* page) {
            auto* sheet = static_cast<XQWooCouponEditorView*>(page);
            sheet->field(QStringLiteral("Coupon Code"))->lineEdit()->insert(QStringLiteral("AUTUMN15"));
            sheet->saveButton()->click();
            QDeadlineTimer deadline(5000);
            while (!sheet->failureLabel()->isVisibleTo(sheet) && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            return settle(page);
        });
}
