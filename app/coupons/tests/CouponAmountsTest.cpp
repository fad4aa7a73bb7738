// Amounts typed into the coupon editor, against the local test shop: what each typed text sends,
// or why it is refused under its field before anything is sent; and a save the shop refuses,
// whose own words the sheet and the list show.

#include "StoreTestSupport.h"
#include "TestShop.h"
#include "XQQueue.h"
#include "XQUICapsuleButton.h"
#include "XQUICaptionText.h"
#include "XQUISegmentedBar.h"
#include "XQUIStyle.h"
#include "XQUITextField.h"
#include "XQWooCouponEditorView.h"
#include "XQWooCouponList.h"
#include "XQWooCouponsView.h"
#include "XQWooStore.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>

using xq::testshop::Json;
using xq::testshop::RecordedRequest;
using xq::testshop::TestShop;

namespace {

const std::string kEndpoint = "/wp-json/wc/v3/coupons";
const QString kNotAnAmount = "Not an amount: type digits with a decimal comma, such as 7,50.";
const QString kBelowZero = "An amount cannot be below zero.";
const QString kTooManyDigits = "An amount has at most 15 digits.";

// Replaces the field's text as a user would, key by key.
void type(XQUITextField* field, const QString& text) {
    ASSERT_NE(field, nullptr);
    QLineEdit* edit = field->lineEdit();
    edit->setFocus();
    edit->selectAll();
    if (!edit->text().isEmpty())
        QTest::keyClick(edit, Qt::Key_Backspace);
    // Key by key; a character that no key of the test keyboard gives (the euro sign) comes as the
    // text of a key press, as an input method sends it.
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(edit, char(c.unicode()));
        } else {
            QTest::sendKeyEvent(QTest::Press, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
}

class CouponAmounts : public ConfigHomeFixture {
protected:
    void SetUp() override {
        ConfigHomeFixture::SetUp();
        XQUIStyle::applyDarkAppearance(*qApp);
        XQUIStyle::setAnimationsEnabled(false);
        ASSERT_TRUE(m_shop.start());
        m_shop.setCredentials("ck_amounts", "cs_amounts");
        m_woo.serverUrl = m_shop.baseUrl();
        m_coupons = std::make_shared<XQWooCouponStore>(m_woo);
        ASSERT_TRUE(settle(*m_coupons));
        XQWoo offline = m_woo;
        offline.serverUrl.clear();
        m_products = XQWooStore::create(offline);
        m_view = std::make_unique<XQWooCouponsView>(m_coupons, m_products);
        m_view->resize(1000, 700);
        m_view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
    }

    void TearDown() override {
        m_view.reset();
        m_coupons.reset();
        m_products.reset();
        XQUIStyle::setAnimationsEnabled(true);
    }

    // "+ Coupon": the sheet for a new coupon, shown.
    QPointer<XQWooCouponEditorView> openEditor() {
        m_view->list()->createButton()->click();
        QPointer<XQWooCouponEditorView> editor = m_view->list()->editor();
        EXPECT_TRUE(editor);
        if (editor) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(editor.data()));
        }
        return editor;
    }

    std::vector<RecordedRequest> posts() const {
        std::vector<RecordedRequest> result;
        for (const RecordedRequest& r : m_shop.requests())
            if (r.method == "POST" && r.target.starts_with(kEndpoint))
                result.push_back(r);
        return result;
    }

    // Waits until the sheet has closed itself and is gone, so that "+ Coupon" opens a new one.
    static bool closes(QPointer<XQWooCouponEditorView> editor) {
        return waitFor([&] { return editor.isNull(); });
    }

    TestShop m_shop;
    XQWoo m_woo{"shop-amounts", "Amounts Shop", "", "ck_amounts", "cs_amounts", std::nullopt, std::nullopt};
    std::shared_ptr<XQWooCouponStore> m_coupons;
    std::shared_ptr<XQWooStore> m_products;
    std::unique_ptr<XQWooCouponsView> m_view;
};

struct AmountCase {
    QString field; // "Amount", "Minimum Spend" or "Maximum Spend"
    QString typed;
    const char* key;                 // the member of the request body
    std::optional<std::string> sent; // nothing: the member is left out
    QString refusal;                 // empty: the save goes out
    bool percent = false;            // the Type bar on "Percent"
};

TEST_F(CouponAmounts, EachTypedAmountIsSentAsTheShopWritesItOrRefusedUnderItsField) {
    const AmountCase cases[] = {
        {"Amount", "7,5", "amount", "7.5", ""},
        {"Amount", "7.50", "amount", "7.5", ""},
        {"Amount", "1.234,56", "amount", "1234.56", ""},
        {"Amount", "1,234.56", "amount", "1234.56", ""},
        {"Amount", "12 \u20AC", "amount", "12", ""},
        {"Amount", "0,005", "amount", "0.005", ""},
        {"Amount", "", "amount", "", ""}, // the shop takes an empty amount as 0
        {"Amount", "10%", "amount", "10", "", true},
        {"Amount", "10%", "amount", std::nullopt, kNotAnAmount},
        {"Amount", "sette", "amount", std::nullopt, kNotAnAmount},
        {"Amount", "-3", "amount", std::nullopt, kBelowZero},
        {"Amount", "99999999999999999999", "amount", std::nullopt, kTooManyDigits},
        {"Minimum Spend", "20,5", "minimum_amount", "20.5", ""},
        {"Minimum Spend", "", "minimum_amount", std::nullopt, ""}, // no limit: left out
        {"Minimum Spend", "venti", "minimum_amount", std::nullopt, kNotAnAmount},
        // A lone mark before three digits could group thousands as well: refused with both readings.
        {"Amount", "12.000", "amount", std::nullopt, "12.000 could be 12000 or 12: type 12000, or 12."},
        {"Minimum Spend", "1.000", "minimum_amount", std::nullopt,
         "1.000 could be 1000 or 1: type 1000, or 1."},
        {"Maximum Spend", "1,500", "maximum_amount", std::nullopt,
         "1,500 could be 1500 or 1,5: type 1500, or 1,5."},
        {"Maximum Spend", "2.50", "maximum_amount", "2.5", ""},
        {"Maximum Spend", "0.500", "maximum_amount", "0.5", ""},
        {"Maximum Spend", "1.000.000", "maximum_amount", "1000000", ""},
        {"Maximum Spend", "1.500,00 \u20AC", "maximum_amount", "1500", ""},
        {"Maximum Spend", "-1", "maximum_amount", std::nullopt, kBelowZero},
    };
    int created = 0;
    for (const AmountCase& c : cases) {
        SCOPED_TRACE((c.field + " \"" + c.typed + "\"").toStdString());
        QPointer<XQWooCouponEditorView> editor = openEditor();
        ASSERT_TRUE(editor);
        const QString code = "code" + QString::number(++created);
        type(editor->field("Coupon Code"), code);
        type(editor->field("Description"), "kept");
        if (c.percent) {
            XQUISegmentedBar* bar = editor->typeBar();
            QTest::mouseClick(bar->segmentGroup(), Qt::LeftButton, {},
                              bar->segmentRect(1).center() - bar->segmentGroup()->pos());
            ASSERT_EQ(editor->discountType(), "percent");
        }
        type(editor->field(c.field), c.typed);
        m_shop.clearRequests();
        editor->saveButton()->click();
        QPointer<QLabel> refusal = editor->amountMessage(c.field);
        ASSERT_NE(refusal, nullptr);
        if (!c.refusal.isEmpty()) {
            // Refused before anything is sent: the reason under the field, the sheet open with
            // every value, the field ready to be corrected.
            EXPECT_FALSE(editor->isSaving());
            EXPECT_TRUE(editor->isVisible());
            EXPECT_TRUE(refusal->isVisible());
            EXPECT_EQ(refusal->text(), c.refusal);
            EXPECT_EQ(refusal->textFormat(), Qt::PlainText);
            // Its text starts under the field's box, past the label column.
            const int boxLeft = editor->field(c.field)->fieldBox()->mapTo(editor.data(), QPoint(0, 0)).x();
            const int textLeft = refusal->mapTo(editor.data(), QPoint(0, 0)).x() +
                                 refusal->contentsMargins().left() + refusal->indent();
            EXPECT_NEAR(textLeft, boxLeft, 2);
            EXPECT_EQ(editor->field(c.field)->lineEdit()->text(), c.typed);
            EXPECT_EQ(editor->field("Description")->lineEdit()->text(), "kept");
            EXPECT_EQ(editor->focusWidget(), editor->field(c.field)->lineEdit());
            EXPECT_TRUE(editor->failureLabel()->isHidden()); // no refusal of the shop's
            // Typing in the field takes the old reason away.
            QTest::keyClick(editor->field(c.field)->lineEdit(), Qt::Key_Backspace);
            EXPECT_FALSE(refusal->isVisible());
            // Corrected, the same sheet saves: once its save is answered and the pool is idle,
            // every request started so far has reached the shop, and the corrected one is the
            // first and only one it saw.
            type(editor->field(c.field), "7,5");
            editor->saveButton()->click();
            ASSERT_TRUE(closes(editor));
            ASSERT_TRUE(xq::Queue::waitForIdle(60000));
            const auto sent = posts();
            ASSERT_EQ(sent.size(), 1u) << "the refused Save sent nothing";
            const Json body = Json::parse(sent.front().body);
            EXPECT_EQ(body.value("code", Json()), code.toStdString());
            EXPECT_EQ(body.value(c.key, Json()), "7.5");
            ASSERT_TRUE(settle(*m_coupons));
            continue;
        }
        ASSERT_TRUE(closes(editor));
        EXPECT_TRUE(refusal.isNull() || refusal->isHidden());
        const auto sent = posts();
        ASSERT_EQ(sent.size(), 1u);
        const Json body = Json::parse(sent.front().body);
        if (c.sent)
            EXPECT_EQ(body.value(c.key, Json()), *c.sent);
        else
            EXPECT_FALSE(body.contains(c.key));
        ASSERT_TRUE(settle(*m_coupons));
    }
}

// A coupon limited to 100 uses, 3 a customer: each typed limit as the shop stores it (read back
// through the shop's coupon list), or refused under its field before anything is sent. An empty
// field clears the limit; blanks around a number go; a plus sign is taken; a lone mark before three
// digits could group thousands as well and is refused with both readings. A limit below zero is
// refused, as the shop would keep -3 as 3 (below); 0, which the shop keeps as no limit, is said so
// under the field as it is typed.
TEST_F(CouponAmounts, EachTypedUsageLimitIsStoredAsMeantOrRefusedUnderItsField) {
    const QString notWhole = "Not a whole number: type digits only, such as 12.";
    const struct {
        QString field; // "Per Coupon" or "Per User"
        QString typed;
        std::optional<int64_t> stored; // what the shop holds after; nothing: unlimited
        QString refusal;               // empty: the save goes out
        bool noLimitNote = false;      // "0 means no limit at the shop." under the field
    } cases[] = {
        {"Per Coupon", "+5", 5, ""},
        {"Per Coupon", "0", std::nullopt, "", true},
        {"Per User", "0", std::nullopt, "", true},
        {"Per Coupon", "50", 50, ""},
        {"Per Coupon", "50 ", 50, ""},
        {"Per Coupon", " 250", 250, ""},
        {"Per Coupon", "1.000.000", 1000000, ""},
        {"Per Coupon", "", std::nullopt, ""}, // cleared: unlimited
        {"Per Coupon", "1.000", std::nullopt, "1.000 could be 1000 or 1: type 1000, or 1."},
        {"Per Coupon", "1,5", std::nullopt, "1,5 is not a whole number: type 1 or 2."},
        {"Per Coupon", "1.500", std::nullopt, "1.500 could be 1500 or 1,5: type 1500, without the point."},
        {"Per Coupon", "-3", std::nullopt, "This number cannot be below zero."},
        {"Per Coupon", "cento", std::nullopt, notWhole},
        {"Per User", "2", 2, ""},
        {"Per User", "", std::nullopt, ""},
        {"Per User", "1,000", std::nullopt, "1,000 could be 1000 or 1: type 1000, or 1."},
        {"Per User", "2.5", std::nullopt, "2.5 is not a whole number: type 2 or 3."},
        {"Per User", "3", 3, ""}, // as the shop sent it
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE((c.field + " \"" + c.typed + "\"").toStdString());
        const int64_t id = m_shop.addCoupon(Json{{"code", "limited" + std::to_string(++n)},
                                                 {"amount", "5.00"},
                                                 {"usage_limit", 100},
                                                 {"usage_limit_per_user", 3}});
        m_coupons->download();
        ASSERT_TRUE(settle(*m_coupons));
        const auto stored = [&]() -> std::optional<XQWooCoupon> {
            m_coupons->download();
            if (!settle(*m_coupons))
                return std::nullopt;
            for (const XQWooCoupon& coupon : m_coupons->couponList())
                if (coupon.id == id)
                    return coupon;
            return std::nullopt;
        };
        const std::optional<XQWooCoupon> before = stored();
        ASSERT_TRUE(before);
        QPointer<XQWooCouponEditorView> editor = new XQWooCouponEditorView(m_coupons, m_products, *before);
        editor->setAttribute(Qt::WA_DeleteOnClose); // as the coupon's detail opens it
        editor->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.data()));
        EXPECT_EQ(editor->field("Per Coupon")->lineEdit()->text(), "100");
        EXPECT_FALSE(editor->limitNote(c.field)->isVisible());
        type(editor->field(c.field), c.typed);
        EXPECT_EQ(editor->limitNote(c.field)->isVisible(), c.noLimitNote);
        if (c.noLimitNote) {
            EXPECT_EQ(editor->limitNote(c.field)->text(), "0 means no limit at the shop.");
        }
        m_shop.clearRequests();
        editor->saveButton()->click();
        const bool perCoupon = c.field == "Per Coupon";
        if (!c.refusal.isEmpty()) {
            QLabel* refusal = editor->limitMessage(c.field);
            ASSERT_NE(refusal, nullptr);
            EXPECT_FALSE(editor->isSaving());
            EXPECT_TRUE(editor->isVisible());
            EXPECT_TRUE(refusal->isVisible());
            EXPECT_EQ(refusal->text(), c.refusal);
            EXPECT_EQ(refusal->textFormat(), Qt::PlainText);
            const int boxLeft = editor->field(c.field)->fieldBox()->mapTo(editor.data(), QPoint(0, 0)).x();
            const int textLeft = refusal->mapTo(editor.data(), QPoint(0, 0)).x() +
                                 refusal->contentsMargins().left() + refusal->indent();
            EXPECT_NEAR(textLeft, boxLeft, 2);
            EXPECT_EQ(editor->field(c.field)->lineEdit()->text(), c.typed);
            EXPECT_EQ(editor->focusWidget(), editor->field(c.field)->lineEdit());
            QTest::keyClick(editor->field(c.field)->lineEdit(), Qt::Key_Backspace);
            EXPECT_FALSE(refusal->isVisible());
            editor->cancelButton()->click();
            ASSERT_TRUE(closes(editor));
            ASSERT_TRUE(xq::Queue::waitForIdle(60000));
            for (const RecordedRequest& r : m_shop.requests())
                EXPECT_EQ(r.method, "GET") << "the refused Save sent nothing";
            const std::optional<XQWooCoupon> after = stored();
            ASSERT_TRUE(after);
            EXPECT_EQ(after->usage_limit, 100);
            EXPECT_EQ(after->usage_limit_per_user, 3);
            continue;
        }
        ASSERT_TRUE(closes(editor));
        const std::optional<XQWooCoupon> after = stored();
        ASSERT_TRUE(after);
        EXPECT_EQ(after->usage_limit, perCoupon ? c.stored : std::optional<int64_t>(100));
        EXPECT_EQ(after->usage_limit_per_user, perCoupon ? std::optional<int64_t>(3) : c.stored);
    }

    // Why -3 is refused: the shop keeps a limit as its absolute value, so a -3 sent is 3 stored.
    XQWooCoupon negative;
    negative.code = "negative";
    negative.amount = "5";
    negative.usage_limit = -3;
    std::optional<bool> created;
    m_coupons->createCoupon(negative, [&](bool ok) { created = ok; });
    ASSERT_TRUE(waitFor([&] { return created.has_value(); }));
    ASSERT_TRUE(*created);
    bool found = false;
    for (const Json& coupon : m_shop.coupons())
        if (coupon.value("code", std::string()) == "negative") {
            found = true;
            EXPECT_EQ(coupon.value("usage_limit", Json()), 3);
        }
    EXPECT_TRUE(found);
}

// An edited coupon's amounts as the shop sent them, left as they were, are the shop's own writing:
// a full stop before three digits (a shop set to three decimals) is its decimal point; and a limit
// left as the shop sent it goes back as it was, whatever its size.
TEST_F(CouponAmounts, AnEditedCouponsAmountsAsTheShopSentThemGoBackUnchangedInValue) {
    m_shop.addCoupon(Json{{"id", 12},
                          {"code", "kilo"},
                          {"amount", "12.500"},
                          {"minimum_amount", "1.000"},
                          {"usage_limit", int64_t(1234567890123456789)}}); // past what a person may type
    m_coupons->download();
    ASSERT_TRUE(settle(*m_coupons));
    ASSERT_EQ(m_coupons->couponList().size(), 1u);
    QPointer<XQWooCouponEditorView> editor =
        new XQWooCouponEditorView(m_coupons, m_products, m_coupons->couponList().front());
    editor->setAttribute(Qt::WA_DeleteOnClose); // as the coupon's detail opens it
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.data()));
    EXPECT_EQ(editor->field("Amount")->lineEdit()->text(), "12.500");
    m_shop.clearRequests();
    editor->saveButton()->click();
    ASSERT_TRUE(closes(editor));
    ASSERT_TRUE(xq::Queue::waitForIdle(60000));
    std::vector<RecordedRequest> puts;
    for (const RecordedRequest& r : m_shop.requests())
        if (r.method == "PUT" && r.target.starts_with(kEndpoint))
            puts.push_back(r);
    ASSERT_EQ(puts.size(), 1u);
    const Json body = Json::parse(puts.front().body);
    EXPECT_EQ(body.value("amount", Json()), "12.5");
    EXPECT_EQ(body.value("minimum_amount", Json()), "1");
    EXPECT_EQ(body.value("usage_limit", Json()), int64_t(1234567890123456789));
    ASSERT_TRUE(settle(*m_coupons));
}

// Coupons → + Coupon, code natale25, an amount, Save, against a shop that refuses the save with a
// WooCommerce error: the sheet and the list say what the shop said, and the sheet keeps its values.
TEST_F(CouponAmounts, ARefusedSaveShowsTheShopsOwnWordsInTheSheetAndTheList) {
    m_shop.addCoupon(Json{{"id", 12}, {"code", "natale25"}, {"amount", "5.00"}});
    m_coupons->download();
    ASSERT_TRUE(settle(*m_coupons));
    QPointer<XQWooCouponEditorView> editor = openEditor();
    ASSERT_TRUE(editor);
    type(editor->field("Coupon Code"), "natale25");
    type(editor->field("Amount"), "7,5");
    m_shop.clearRequests();
    editor->saveButton()->click();
    ASSERT_TRUE(waitFor([&] { return !editor || !editor->isSaving(); }));
    ASSERT_TRUE(editor);
    // The amount went out as the shop writes it; the shop refused the code it already has.
    const auto sent = posts();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Json::parse(sent.front().body)["amount"], "7.5");
    const QString told = "Create Coupon: Server error 400: The coupon code already exists";
    EXPECT_EQ(QString::fromStdString(m_coupons->lastError().value_or("")), told);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_TRUE(editor->failureLabel()->isVisible());
    EXPECT_EQ(editor->failureLabel()->text(), told);
    EXPECT_EQ(editor->failureLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(editor->field("Amount")->lineEdit()->text(), "7,5");
    EXPECT_EQ(editor->field("Coupon Code")->lineEdit()->text(), "natale25");
    EXPECT_FALSE(editor->amountMessage("Amount")->isVisible());
    QLabel* listError = m_view->list()->errorLabel();
    EXPECT_TRUE(listError->isVisible());
    EXPECT_EQ(listError->text(), told);

    // A new Save that an amount stops: its reason under the field, the shop's old word gone from
    // the sheet (the list keeps it until an operation goes through).
    type(editor->field("Amount"), "7,5x");
    editor->saveButton()->click();
    EXPECT_FALSE(editor->isSaving());
    EXPECT_TRUE(editor->amountMessage("Amount")->isVisible());
    EXPECT_FALSE(editor->failureLabel()->isVisible());
    EXPECT_EQ(listError->text(), told);
    type(editor->field("Amount"), "7,5");

    // The store's own words for a refused amount: one the shop cannot read.
    XQWooCoupon comma;
    comma.code = "natale26";
    comma.amount = "7,5";
    bool finished = false;
    m_coupons->createCoupon(comma, [&](bool) { finished = true; });
    ASSERT_TRUE(waitFor([&] { return finished; }));
    const QString amountRefused = "Create Coupon: Server error 400: Invalid parameter(s): amount";
    EXPECT_EQ(QString::fromStdString(m_coupons->lastError().value_or("")), amountRefused);
    EXPECT_EQ(listError->text(), amountRefused);

    // Corrected, the same sheet saves and closes; the list's line goes once the list is fresh.
    type(editor->field("Coupon Code"), "natale27");
    editor->saveButton()->click();
    ASSERT_TRUE(closes(editor));
    ASSERT_TRUE(settle(*m_coupons));
    EXPECT_FALSE(m_coupons->lastError());
    EXPECT_FALSE(listError->isVisible());
}

} // namespace

// Texts copied from elsewhere (a spreadsheet's cell, a list of codes, a document) pasted or dropped
// into the coupon sheet's one-line fields: each field shows one line, and the shop stores what it
// showed. A code, an amount and a spend limit go without the blanks at their ends; the description,
// a person's words, keeps its blanks, inner ones included.
TEST_F(CouponAmounts, APastedOrDroppedTextIsStoredAsTheFieldShowsIt) {
    enum class Way { paste, drop };
    struct PasteCase {
        const char* name;
        QString field;
        Way way;
        QString text;
        QString shown;      // in the field once the edit ends
        const char* key;    // the member of the stored coupon
        std::string stored; // what the shop stored (codes in small letters, amounts with cents)
    };
    const PasteCase cases[] = {
        {"two lines of codes", "Coupon Code", Way::paste, "MULTI1\nMULTI2\n", "MULTI1 MULTI2", "code",
         "multi1 multi2"},
        {"a tab between two words", "Coupon Code", Way::paste, "TAB1\tTAB2", "TAB1 TAB2", "code",
         "tab1 tab2"},
        {"Windows line ends and blanks around", "Coupon Code", Way::drop, "  CRLF1\r\nCRLF2\r\n",
         "CRLF1 CRLF2", "code", "crlf1 crlf2"},
        {"a spreadsheet's cell", "Amount", Way::paste, "7,5\n", "7,5", "amount", "7.50"},
        {"a cell with a blank before", "Minimum Spend", Way::drop, " 20,5\r\n", "20,5", "minimum_amount",
         "20.50"},
        {"paragraphs of words", "Description", Way::paste, "First  line\n\nsecond\tline",
         "First  line second line", "description", "First  line second line"},
    };
    int round = 0;
    for (const PasteCase& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<XQWooCouponEditorView> editor = openEditor();
        ASSERT_TRUE(editor);
        const QString code = QStringLiteral("paste%1").arg(++round);
        if (c.field != "Coupon Code")
            type(editor->field("Coupon Code"), code);
        XQUITextField* field = editor->field(c.field);
        ASSERT_NE(field, nullptr);
        QLineEdit* edit = field->lineEdit();
        if (c.way == Way::paste) {
            QGuiApplication::clipboard()->setText(c.text);
            edit->setFocus();
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        } else {
            QMimeData data;
            data.setText(c.text);
            const QPoint at = edit->rect().center();
            QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(edit, &enter);
            QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(edit, &move);
            QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(edit, &drop);
            ASSERT_TRUE(drop.isAccepted());
        }
        // One line from the moment it arrives: no line break or tab is kept out of sight.
        EXPECT_FALSE(edit->text().contains(QRegularExpression("[\\r\\n\\t]"))) << edit->text().toStdString();
        // The edit ends (Tab to the next field): the field shows what it stores.
        field->commit();
        EXPECT_EQ(edit->text(), c.shown);
        m_shop.clearRequests();
        editor->saveButton()->click();
        ASSERT_TRUE(closes(editor));
        ASSERT_TRUE(xq::Queue::waitForIdle(60000));
        ASSERT_EQ(posts().size(), 1u);
        const std::string storedCode = c.field == "Coupon Code" ? c.stored : code.toStdString();
        bool found = false;
        for (const Json& coupon : m_shop.coupons())
            if (coupon.value("code", std::string()) == storedCode) {
                found = true;
                EXPECT_EQ(coupon.value(c.key, Json()), c.stored);
            }
        EXPECT_TRUE(found) << "no coupon " << storedCode << " in the shop";
        ASSERT_TRUE(settle(*m_coupons));
    }
}
