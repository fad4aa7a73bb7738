// The product editor's price against the local test shop: what each typed price sends, or why it
// is refused under the field before anything is sent; and the shop's own words when it refuses.

#include "TestShop.h"
#include "XQQueue.h"
#include "XQUICapsuleButton.h"
#include "XQUICaptionText.h"
#include "XQUINumberControl.h"
#include "XQUITextField.h"
#include "XQWooProductEditorView.h"
#include "XQWooStore.h"

#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using xq::testshop::Fault;
using xq::testshop::Json;
using xq::testshop::Route;

namespace {

constexpr int kPatience = 60000;
const QString kNotAnAmount = "Not an amount: type digits with a decimal comma, such as 7,50.";
const QString kBelowZero = "An amount cannot be below zero.";
const QString kTooManyDigits = "An amount has at most 15 digits.";

// Key by key; a character that no key of the test keyboard gives (the euro sign) comes as the
// text of a key press, as an input method sends it.
void typeText(QWidget* edit, const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(edit, char(c.unicode()));
        } else {
            QTest::sendKeyEvent(QTest::Press, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
}

class ProductPrice : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(shop.start());
        shop.setCredentials("ck_test", "cs_test");
        shop.addProduct(
            Json{{"id", 17}, {"name", "Seventeen"}, {"regular_price", "4.00"}, {"images", Json::array()}});
        store = XQWooStore::create(
            XQWoo("shop-1", "Test shop", shop.baseUrl(), "ck_test", "cs_test", std::nullopt, std::nullopt));
        ASSERT_TRUE(QTest::qWaitFor([&] { return store->status() == XQWooStore::Status::done; }, kPatience));
        shop.clearRequests();
    }
    void TearDown() override {
        xq::Queue::waitForIdle(10000);
        QCoreApplication::processEvents();
    }

    // Save; true when the sheet reported a finished save (accepted or not), false when nothing ran.
    static std::optional<bool> save(XQWooProductEditorView& editor) {
        std::optional<bool> accepted;
        auto c =
            QObject::connect(&editor, &XQWooProductEditorView::saveFinished, [&](bool ok) { accepted = ok; });
        QTest::mouseClick(editor.saveButton(), Qt::LeftButton);
        if (editor.isSaving())
            (void)QTest::qWaitFor([&] { return accepted.has_value(); }, kPatience);
        QObject::disconnect(c);
        return accepted;
    }

    std::vector<xq::testshop::RecordedRequest> writes() const {
        std::vector<xq::testshop::RecordedRequest> out;
        for (auto& r : shop.requests())
            if (r.method != "GET")
                out.push_back(r);
        return out;
    }

    xq::testshop::TestShop shop;
    std::shared_ptr<XQWooStore> store;
};

struct PriceCase {
    QString typed;
    std::optional<std::string> sent; // "regular_price"; nothing: refused, nothing sent
    QString refusal;
};

TEST_F(ProductPrice, EachTypedPriceIsSentAsTheShopWritesItOrRefusedUnderTheField) {
    const PriceCase cases[] = {
        {"7,5", "7.5", ""},
        {"7.50", "7.5", ""},
        {"1.234,56", "1234.56", ""},
        {"1,234.56", "1234.56", ""},
        {"12 \u20AC", "12", ""},
        {"0,005", "0.005", ""},
        {"0,500", "0.5", ""},
        {"1.000.000", "1000000", ""},
        {"", "", ""}, // no price: the product has none, as the shop allows
        // A lone mark before three digits could group thousands as well: refused with both readings.
        {"12.000", std::nullopt, "12.000 could be 12000 or 12: type 12000, or 12."},
        {"1,500 \u20AC", std::nullopt, "1,500 could be 1500 or 1,5: type 1500, or 1,5."},
        {"dodici", std::nullopt, kNotAnAmount},
        {"12 $", std::nullopt, kNotAnAmount},
        {"-3", std::nullopt, kBelowZero},
        {"99999999999999999999", std::nullopt, kTooManyDigits},
    };
    int n = 0;
    for (const PriceCase& c : cases) {
        SCOPED_TRACE(("price \"" + c.typed + "\"").toStdString());
        XQWooProductEditorView editor(store, std::nullopt);
        editor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
        QTest::keyClicks(editor.nameField()->lineEdit(), "Brush " + QString::number(++n));
        editor.nameField()->commit(); // Save waits for a title
        typeText(editor.priceField()->lineEdit(), c.typed);
        shop.clearRequests();
        const std::optional<bool> accepted = save(editor);
        QLabel* refusal = editor.priceRefusalLabel();
        if (!c.sent) {
            EXPECT_FALSE(accepted.has_value()); // no save ran
            EXPECT_TRUE(editor.isVisible());
            EXPECT_TRUE(refusal->isVisible());
            EXPECT_EQ(refusal->text(), c.refusal);
            EXPECT_EQ(refusal->textFormat(), Qt::PlainText);
            // Its text starts under the field's box, past the label column.
            const int boxLeft = editor.priceField()->fieldBox()->mapTo(&editor, QPoint(0, 0)).x();
            const int textLeft = refusal->mapTo(&editor, QPoint(0, 0)).x() +
                                 refusal->contentsMargins().left() + refusal->indent();
            EXPECT_NEAR(textLeft, boxLeft, 2);
            EXPECT_EQ(editor.priceField()->lineEdit()->text(), c.typed);
            EXPECT_EQ(editor.nameField()->lineEdit()->text(), "Brush " + QString::number(n));
            EXPECT_EQ(editor.focusWidget(), editor.priceField()->lineEdit());
            EXPECT_TRUE(editor.failureText().isEmpty());
            // Typing in the field takes the old reason away.
            QTest::keyClick(editor.priceField()->lineEdit(), Qt::Key_Backspace);
            EXPECT_FALSE(refusal->isVisible());
            // Corrected, the same sheet saves: once its save is answered and the pool is idle,
            // every request started so far has reached the shop, and the corrected one is the
            // first and only write it saw.
            editor.priceField()->lineEdit()->selectAll();
            typeText(editor.priceField()->lineEdit(), "7,5");
            ASSERT_EQ(save(editor), true);
            ASSERT_TRUE(xq::Queue::waitForIdle(kPatience));
            const auto log = writes();
            ASSERT_EQ(log.size(), 1u) << "the refused Save sent nothing";
            EXPECT_EQ(Json::parse(log[0].body)["name"], "Brush " + std::to_string(n));
            EXPECT_EQ(Json::parse(log[0].body)["regular_price"], "7.5");
            continue;
        }
        EXPECT_EQ(accepted, true);
        EXPECT_FALSE(refusal->isVisible());
        const auto log = writes();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(Json::parse(log[0].body)["regular_price"], *c.sent);
    }
}

// A product keeping 40 in stock: each typed quantity as the shop stores it (read back through the
// shop's product list), or refused under the row before anything is sent, the quantity kept; and
// an arrow key on the slider moves it by one.
TEST_F(ProductPrice, EachTypedQuantityIsStoredAsMeantOrRefusedUnderTheRow) {
    const QString notWhole = "Not a whole number: type digits only, such as 12.";
    const struct {
        QString typed;
        std::optional<int64_t> stored; // nothing: refused, the shop keeps what it had
        QString refusal;
    } cases[] = {
        {"12", 12, ""},
        {" 75 ", 75, ""},
        {"1.000.000", 1000000, ""},
        {"1.234,00", 1234, ""},
        {"0", 0, ""},
        {"-2", -2, ""}, // a shop's stock goes below zero with backorders
        {"", 40, ""},   // an emptied field writes nothing
        {"1.500", std::nullopt, "1.500 could be 1500 or 1,5: type 1500, without the point."},
        {"1.000", std::nullopt, "1.000 could be 1000 or 1: type 1000, or 1."},
        {"12,9", std::nullopt, "12,9 is not a whole number: type 12 or 13."},
        {"dodici", std::nullopt, notWhole},
        {"1e3", std::nullopt, notWhole},
    };
    const auto storedQuantity = [&]() -> std::optional<int64_t> {
        store->downloadProducts();
        if (!QTest::qWaitFor([&] { return store->status() == XQWooStore::Status::done; }, kPatience))
            return std::nullopt;
        return store->productList().front().stock_quantity;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(("quantity \"" + c.typed + "\"").toStdString());
        const std::optional<int64_t> before = storedQuantity();
        XQWooProduct product = store->productList().front();
        product.manage_stock = true;
        product.stock_quantity = 40;
        XQWooProductEditorView editor(store, product);
        editor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
        XQUINumberControl* quantity = editor.quantityControl();
        ASSERT_TRUE(quantity->isVisible());
        EXPECT_EQ(quantity->field()->text(), "40");
        quantity->field()->setFocus();
        quantity->field()->selectAll();
        if (c.typed.isEmpty())
            QTest::keyClick(quantity->field(), Qt::Key_Backspace);
        else
            typeText(quantity->field(), c.typed);
        shop.clearRequests();
        const std::optional<bool> accepted = save(editor);
        if (!c.stored) {
            EXPECT_FALSE(accepted.has_value()); // no save ran
            EXPECT_TRUE(editor.isVisible());
            EXPECT_TRUE(quantity->refusalMessage()->isVisible());
            EXPECT_EQ(quantity->refusalMessage()->text(), c.refusal);
            EXPECT_EQ(quantity->field()->text(), c.typed);
            EXPECT_EQ(editor.form().stockQuantity, 40);
            EXPECT_EQ(editor.focusWidget(), quantity->field());
            EXPECT_TRUE(writes().empty());
            EXPECT_EQ(storedQuantity(), before);
            // Corrected, the same sheet saves it.
            quantity->field()->selectAll();
            typeText(quantity->field(), "41");
            EXPECT_FALSE(quantity->refusalMessage()->isVisible());
            ASSERT_EQ(save(editor), true);
            EXPECT_EQ(storedQuantity(), 41);
            continue;
        }
        ASSERT_EQ(accepted, true);
        EXPECT_FALSE(quantity->refusalMessage()->isVisible());
        const auto log = writes();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(Json::parse(log[0].body)["stock_quantity"], *c.stored);
        EXPECT_EQ(storedQuantity(), c.stored);
    }

    // The slider steps by one unit.
    XQWooProduct product = store->productList().front();
    product.manage_stock = true;
    product.stock_quantity = 40;
    XQWooProductEditorView editor(store, product);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    editor.quantityControl()->slider()->setFocus();
    QTest::keyClick(editor.quantityControl()->slider(), Qt::Key_Right);
    EXPECT_EQ(editor.quantityControl()->field()->text(), "41");
    ASSERT_EQ(save(editor), true);
    EXPECT_EQ(storedQuantity(), 41);
}

// The price as the shop sent it, left as it was, is the shop's own writing: its full stop is the
// decimal point, also before three digits (a shop set to three decimals).
TEST_F(ProductPrice, AnEditedPriceAsTheShopSentItGoesBackUnchangedInValue) {
    const std::pair<std::string, std::string> cases[] = {{"4.00", "4"}, {"12.500", "12.5"}, {"1.000", "1"}};
    for (const auto& [shopPrice, sent] : cases) {
        SCOPED_TRACE(shopPrice);
        shop.clearRequests();
        XQWooProduct product = store->productList().front();
        product.regular_price = shopPrice;
        XQWooProductEditorView editor(store, product);
        editor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
        EXPECT_EQ(editor.priceField()->lineEdit()->text(), QString::fromStdString(shopPrice));
        ASSERT_EQ(save(editor), true);
        const auto log = writes();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(Json::parse(log[0].body)["regular_price"], sent);
    }
}

// A save the shop refuses shows the shop's own words, plain, and keeps the sheet with its values.
TEST_F(ProductPrice, ARefusedSaveShowsTheShopsOwnWords) {
    XQWooProductEditorView editor(store, store->productList().front());
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    editor.priceField()->lineEdit()->selectAll();
    typeText(editor.priceField()->lineEdit(), "7,5");
    shop.addFault(
        Route::prefix("PUT", "/wp-json/wc/v3/products/17"),
        Fault::error(400, "rest_invalid_param", "Invalid parameter(s): <code>regular_price</code>\n"));
    ASSERT_EQ(save(editor), false);
    EXPECT_EQ(editor.failureText(), "HTTP 400: Invalid parameter(s): regular_price");
    EXPECT_TRUE(editor.failureLabel()->isVisible());
    EXPECT_EQ(editor.failureLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(editor.isVisible());
    EXPECT_EQ(editor.priceField()->lineEdit()->text(), "7,5");
    EXPECT_FALSE(editor.priceRefusalLabel()->isVisible());
    // A new Save that the price stops: its reason under the field, the shop's old word gone.
    editor.priceField()->lineEdit()->selectAll();
    typeText(editor.priceField()->lineEdit(), "7,5x");
    EXPECT_FALSE(save(editor).has_value());
    EXPECT_TRUE(editor.priceRefusalLabel()->isVisible());
    EXPECT_FALSE(editor.failureLabel()->isVisible());
    editor.priceField()->lineEdit()->selectAll();
    typeText(editor.priceField()->lineEdit(), "7,5");
    // The same price, the shop willing: saved, as the shop writes it.
    ASSERT_EQ(save(editor), true);
    EXPECT_EQ(shop.products().at(0)["regular_price"], "7.5");
}

// A refusal whose message holds a byte that is no UTF-8 (a shop writing Latin-1) is shown with the
// replacement character in its place, not dropped.
TEST_F(ProductPrice, TheShopsWordsWithAByteThatIsNoUtf8ShowWithTheReplacementCharacter) {
    XQWooProductEditorView editor(store, store->productList().front());
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    shop.addFault(Route::prefix("PUT", "/wp-json/wc/v3/products/17"),
                  Fault::respond(400, "{\"code\":\"rest_invalid_param\",\"message\":\"Preis ung\xfc"
                                      "ltig\",\"data\":{\"status\":400}}"));
    ASSERT_EQ(save(editor), false);
    EXPECT_EQ(editor.failureText(), QString::fromUtf8("HTTP 400: Preis ung\uFFFDltig"));
    EXPECT_TRUE(editor.failureLabel()->isVisible());
    EXPECT_TRUE(editor.isVisible());
}

// The test shop itself refuses a price it cannot read, as a WooCommerce error.
TEST_F(ProductPrice, TheTestShopRefusesAPriceWithADecimalComma) {
    XQWooProductDraft draft;
    draft.name = "Comma";
    draft.price = "7,5";
    std::string reason;
    EXPECT_FALSE(store->createProduct(draft, std::nullopt, std::nullopt, &reason));
    EXPECT_EQ(reason, "HTTP 400: Invalid parameter(s): regular_price");
}

} // namespace
