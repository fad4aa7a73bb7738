// Both date fields of the application, the launch date and the coupon's expiry, in four locales:
// each text typed as a person types it (ISO, the locale's short and long forms, a two-digit year,
// over a selection, into the year, over the open calendar, no date, a day the month has not), with
// what is stored and, for the expiry, what the local test shop receives in date_expires.
#include "BQProductMetadataView.h"
#include "StoreTestSupport.h"
#include "TestShop.h"
#include "XQDateField.h"
#include "XQProductsSamples.h"
#include "XQUICapsuleButton.h"
#include "XQUICaptionText.h"
#include "XQUIStyle.h"
#include "XQWooCouponEditorView.h"
#include "XQWooCouponStore.h"
#include "XQWooProductComplementaryDataStore.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDateTime>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <memory>

using xq::testshop::Json;
using xq::testshop::RecordedRequest;
using xq::testshop::TestShop;

namespace {

const std::string kEndpoint = "/wp-json/wc/v3/coupons";
// The date each field holds before a case.
const QDate kBefore(2026, 12, 16);

// A field of the application as its screen holds it: what it stores, and the line under it.
class DateHost {
public:
    virtual ~DateHost() = default;
    virtual XQDateField* field() const = 0;
    virtual QLabel* refusalLine() const = 0;
    // The date the screen holds now.
    virtual QDate stored() const = 0;
    // Saves where the screen sends its date: the text the shop received, or nothing where the
    // screen sends none.
    virtual std::optional<std::string> save() { return std::nullopt; }
};

// The launch date's row, bound to a product's record of the extra data store.
class LaunchDateHost final : public DateHost {
public:
    explicit LaunchDateHost(const QLocale& locale) {
        XQWooProductComplementaryDataStore::Options options;
        options.ledra = std::make_shared<xq::products::samples::NullLedra>();
        options.downloadAtStart = false;
        m_store = std::make_unique<XQWooProductComplementaryDataStore>(options);
        m_store->setEventDate(xq::Date::fromUnix(QDateTime(kBefore, QTime(9, 30)).toSecsSinceEpoch()), 41);
        m_window = std::make_unique<QWidget>();
        m_window->setLocale(locale);
        auto* column = new QVBoxLayout(m_window.get());
        m_view = new BQProductMetadataView(m_store.get(), m_store->recordIndex(41), m_window.get());
        column->addWidget(m_view);
        m_line = m_view->picker()->makeRefusalLine(m_window.get());
        column->addWidget(m_line);
        column->addWidget(new QLineEdit(m_window.get()));
    }
    ~LaunchDateHost() override {
        m_window.reset();
        m_store.reset();
    }
    QWidget* window() const { return m_window.get(); }
    XQDateField* field() const override { return m_view->picker(); }
    QLabel* refusalLine() const override { return m_line; }
    QDate stored() const override {
        const auto& date = m_store->dataList()[m_view->recordIndex()].metadata.eventDate;
        return QDateTime::fromMSecsSinceEpoch(qint64(date->secondsSince1970 * 1000.0)).date();
    }

private:
    std::unique_ptr<XQWooProductComplementaryDataStore> m_store;
    std::unique_ptr<QWidget> m_window;
    BQProductMetadataView* m_view = nullptr;
    XQUICaptionMessage* m_line = nullptr;
};

// The coupon editor over a coupon of the test shop that expires on kBefore.
class ExpiryHost final : public DateHost {
public:
    ExpiryHost(TestShop& shop, std::shared_ptr<XQWooCouponStore> coupons, int64_t id, const QLocale& locale)
        : m_shop(shop), m_coupons(std::move(coupons)), m_id(id) {
        for (const XQWooCoupon& c : m_coupons->couponList())
            if (c.id == id)
                m_editor = new XQWooCouponEditorView(m_coupons, nullptr, c);
        if (!m_editor)
            return;
        m_editor->setAttribute(Qt::WA_DeleteOnClose);
        m_editor->setLocale(locale);
    }
    ~ExpiryHost() override { delete m_editor.data(); }
    QWidget* window() const { return m_editor; }
    XQDateField* field() const override { return m_editor->datePicker(); }
    QLabel* refusalLine() const override { return m_editor->dateRefusal(); }
    QDate stored() const override { return m_editor->dateExpires(); }
    std::optional<std::string> save() override {
        m_shop.clearRequests();
        m_editor->saveButton()->click();
        // A Save that goes through ends with the sheet closed; one that stops leaves it open and
        // idle at once.
        (void)QTest::qWaitFor([&] { return m_editor.isNull() || !m_editor->isVisible(); },
                              m_editor->isSaving() ? 30000 : 0);
        std::vector<RecordedRequest> puts;
        for (const RecordedRequest& r : m_shop.requests())
            if (r.method == "PUT" && r.target == kEndpoint + "/" + std::to_string(m_id))
                puts.push_back(r);
        if (puts.empty())
            return std::nullopt;
        const Json body = Json::parse(puts.front().body);
        return body.contains("date_expires") && body["date_expires"].is_string()
                   ? body["date_expires"].get<std::string>()
                   : std::string("(none)");
    }

private:
    TestShop& m_shop;
    std::shared_ptr<XQWooCouponStore> m_coupons;
    int64_t m_id;
    QPointer<XQWooCouponEditorView> m_editor;
};

// What the locale's person types, as each locale writes 31 January 2027.
struct LocaleTexts {
    const char* name;
    QLocale locale;
    const char* shown;     // kBefore as the field shows it
    const char* shortForm; // 31 January 2027, the locale's short form
    const char* longForm;  // the same day in words
    const char* twoDigits; // the same day with a two-digit year
    const char* noSuchDay; // 31 February 2027 in the locale's order
};

const LocaleTexts locales[] = {
    {"en_US", QLocale(QLocale::English, QLocale::UnitedStates), "12/16/2026", "1/31/2027", "January 31, 2027",
     "1/31/27", "2/31/2027"},
    {"de_DE", QLocale(QLocale::German, QLocale::Germany), "16.12.2026", "31.1.2027", "31. Januar 2027",
     "31.01.27", "31.02.2027"},
    {"it_IT", QLocale(QLocale::Italian, QLocale::Italy), "16/12/2026", "31/1/2027", "31 gennaio 2027",
     "31/01/27", "31/02/2027"},
    {"fr_FR", QLocale(QLocale::French, QLocale::France), "16/12/2026", "31/1/2027", "31 janvier 2027",
     "31/01/27", "31/02/2027"},
};

// Types `text` where the keyboard is, a key at a time: ASCII as the keyboard's keys, anything else
// as the text an input method hands over.
void typeText(const QString& text) {
    for (const QChar c : text) {
        QWidget* keys = QApplication::focusWidget();
        ASSERT_NE(keys, nullptr);
        if (c.unicode() < 0x80) {
            QTest::keyClick(keys, char(c.unicode()));
        } else {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(keys, &press);
            QCoreApplication::sendEvent(keys, &release);
        }
    }
}

// A click on the field's arrow, which opens its calendar.
void openCalendar(XQDateField* field) {
    const QRect arrow = field->arrowRect();
    QTest::mouseClick(field, Qt::LeftButton, {}, arrow.center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->calendarWidget()->isVisible(); }));
}

struct Typing {
    const char* name;
    // The person's keys, the field focused by a click on its text; the case ends with Return.
    std::function<void(XQDateField*, const LocaleTexts&)> keys;
    std::optional<QDate> stored; // nothing: refused, the date before stays
};

const QDate kTyped(2027, 1, 31);

const Typing typings[] = {
    {"ISO", [](XQDateField*, const LocaleTexts&) { typeText(QStringLiteral("2027-01-31")); }, kTyped},
    {"short form", [](XQDateField*, const LocaleTexts& l) { typeText(QString::fromUtf8(l.shortForm)); },
     kTyped},
    {"long form", [](XQDateField*, const LocaleTexts& l) { typeText(QString::fromUtf8(l.longForm)); },
     kTyped},
    {"two-digit year", [](XQDateField*, const LocaleTexts& l) { typeText(QString::fromUtf8(l.twoDigits)); },
     kTyped},
    {"Ctrl+A, then the date as shown",
     [](XQDateField* field, const LocaleTexts& l) {
         QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
         EXPECT_EQ(field->lineEdit()->selectedText(), QString::fromUtf8(l.shown));
         typeText(XQDateField::format(kTyped, l.locale));
     },
     kTyped},
    {"Ctrl+A, then ISO",
     [](XQDateField* field, const LocaleTexts&) {
         QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
         typeText(QStringLiteral("2027-01-31"));
     },
     kTyped},
    {"clicked into the year, then ISO",
     [](XQDateField* field, const LocaleTexts&) {
         QLineEdit* text = field->lineEdit();
         // The year is the text's last part in these four locales: a click on its third digit.
         const int y = text->height() / 2;
         int x = 0;
         while (x < text->width() && text->cursorPositionAt(QPoint(x, y)) < text->text().size() - 1)
             ++x;
         QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(x, y));
         EXPECT_EQ(text->cursorPosition(), text->text().size() - 1);
         typeText(QStringLiteral("2027-03-15"));
     },
     QDate(2027, 3, 15)},
    {"Arabic-Indic digits",
     [](XQDateField*, const LocaleTexts& l) {
         QString text = XQDateField::format(kTyped, l.locale);
         for (QChar& c : text)
             if (c.isDigit())
                 c = QChar(0x0660 + c.digitValue());
         typeText(text);
     },
     kTyped},
    {"Arabic-Indic digits, ISO",
     [](XQDateField*, const LocaleTexts&) {
         typeText(QStringLiteral("\u0662\u0660\u0662\u0667-\u0660\u0661-\u0663\u0661"));
     },
     kTyped},
    {"the calendar open, then a year and Return",
     [](XQDateField* field, const LocaleTexts&) {
         openCalendar(field);
         typeText(QStringLiteral("2027"));
         EXPECT_FALSE(field->calendarWidget()->isVisible());
     },
     std::nullopt},
    {"the calendar open, then the date as shown and Return",
     [](XQDateField* field, const LocaleTexts& l) {
         openCalendar(field);
         typeText(XQDateField::format(kTyped, l.locale));
     },
     kTyped},
    {"no date", [](XQDateField*, const LocaleTexts&) { typeText(QStringLiteral("next week")); },
     std::nullopt},
    {"a day the month has not",
     [](XQDateField*, const LocaleTexts& l) { typeText(QString::fromUtf8(l.noSuchDay)); }, std::nullopt},
};

class DateFields : public ConfigHomeFixture {
protected:
    void SetUp() override {
        ConfigHomeFixture::SetUp();
        XQUIStyle::setAnimationsEnabled(false);
        ASSERT_TRUE(m_shop.start());
        m_shop.setCredentials("ck_dates", "cs_dates");
        m_woo.serverUrl = m_shop.baseUrl();
    }
    void TearDown() override {
        m_coupons.reset();
        XQUIStyle::setAnimationsEnabled(true);
    }

    // A coupon of the shop that expires on kBefore, downloaded into the coupon store.
    int64_t addExpiringCoupon() {
        const int64_t id = ++m_lastId;
        m_shop.addCoupon(Json{{"id", id},
                              {"code", "dated" + std::to_string(id)},
                              {"date_expires", kBefore.toString(Qt::ISODate).toStdString() + "T00:00:00"}});
        if (!m_coupons)
            m_coupons = std::make_shared<XQWooCouponStore>(m_woo);
        else
            m_coupons->download();
        EXPECT_TRUE(settle(*m_coupons));
        return id;
    }

    TestShop m_shop;
    XQWoo m_woo{"shop-dates", "Dates Shop", "", "ck_dates", "cs_dates", std::nullopt, std::nullopt};
    std::shared_ptr<XQWooCouponStore> m_coupons;
    int64_t m_lastId = 500;
};

// Shows the host's window, active, and puts the keyboard in the field with a click on its text.
void showAndClick(QWidget* window, XQDateField* field) {
    window->show();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->isVisible(); }));
    QLineEdit* text = field->lineEdit();
    QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(text->width() - 2, text->height() / 2));
    ASSERT_EQ(QApplication::focusWidget(), field);
}

} // namespace

TEST_F(DateFields, EveryTypedDateIsStoredAsReadOrRefusedWithItsReason) {
    for (const LocaleTexts& l : locales) {
        for (const Typing& typing : typings) {
            for (const bool expiry : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << (expiry ? "expiry" : "launch date") << ", " << l.name << ", " << typing.name);
                std::unique_ptr<DateHost> host;
                QWidget* window = nullptr;
                if (expiry) {
                    auto coupon =
                        std::make_unique<ExpiryHost>(m_shop, m_coupons, addExpiringCoupon(), l.locale);
                    window = coupon->window();
                    host = std::move(coupon);
                } else {
                    auto launch = std::make_unique<LaunchDateHost>(l.locale);
                    window = launch->window();
                    host = std::move(launch);
                }
                ASSERT_NE(window, nullptr);
                XQDateField* field = host->field();
                showAndClick(window, field);
                // The date in the person's own form, and showing it wrote nothing.
                EXPECT_EQ(field->lineEdit()->text(), QString::fromUtf8(l.shown));
                EXPECT_EQ(host->stored(), kBefore);

                typing.keys(field, l);
                // The keyboard is in the field, in the active window.
                EXPECT_EQ(QApplication::focusWidget(), field);
                EXPECT_EQ(QApplication::activeWindow(), window);
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                QCoreApplication::processEvents();

                const QDate expected = typing.stored.value_or(kBefore);
                EXPECT_EQ(host->stored(), expected);
                EXPECT_EQ(field->date(), expected);
                EXPECT_EQ(field->lineEdit()->text(), XQDateField::format(expected, l.locale));
                EXPECT_EQ(host->refusalLine()->isVisibleTo(window), !typing.stored)
                    << host->refusalLine()->text().toStdString();
                if (!typing.stored) {
                    EXPECT_FALSE(host->refusalLine()->text().isEmpty());
                }
                if (!expiry)
                    continue;
                // The expiry the shop receives: a refused text stops the first Save, with its reason
                // showing; the next Save sends the expiry that stayed.
                std::optional<std::string> sent = host->save();
                if (!typing.stored) {
                    EXPECT_EQ(sent, std::nullopt);
                    EXPECT_TRUE(host->refusalLine()->isVisibleTo(window));
                    EXPECT_EQ(QApplication::focusWidget(), field);
                    sent = host->save();
                }
                EXPECT_EQ(sent, expected.toString(Qt::ISODate).toStdString());
            }
        }
    }
}

// Up and Down step the part under the cursor in the locale's own order, and the step is stored,
// like typing, when the edit ends.
TEST(DateFieldKeys, UpAndDownStepThePartUnderTheCursorInTheLocalesOrder) {
    const struct {
        QLocale locale;
        int cursor;
        const char* stepped;
        QDate date;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), 1, "1/16/2027", QDate(2027, 1, 16)},
        {QLocale(QLocale::English, QLocale::UnitedStates), 4, "12/17/2026", QDate(2026, 12, 17)},
        {QLocale(QLocale::English, QLocale::UnitedStates), 10, "12/16/2027", QDate(2027, 12, 16)},
        {QLocale(QLocale::German, QLocale::Germany), 1, "17.12.2026", QDate(2026, 12, 17)},
        {QLocale(QLocale::German, QLocale::Germany), 4, "16.01.2027", QDate(2027, 1, 16)},
        {QLocale(QLocale::French, QLocale::France), 10, "16/12/2027", QDate(2027, 12, 16)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.locale.name().toStdString() << ", cursor " << c.cursor);
        QWidget window;
        window.setLocale(c.locale);
        auto* column = new QVBoxLayout(&window);
        auto* field = new XQDateField(&window);
        column->addWidget(field);
        field->setDate(kBefore);
        QSignalSpy entered(field, &XQDateField::entered);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        field->setFocus(Qt::OtherFocusReason);
        field->lineEdit()->setCursorPosition(c.cursor);
        QTest::keyClick(field, Qt::Key_Up);
        EXPECT_EQ(field->lineEdit()->text(), QString::fromUtf8(c.stepped));
        EXPECT_EQ(entered.count(), 0);
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_EQ(entered.count(), 1);
        EXPECT_EQ(entered.front().front().toDate(), c.date);
    }
}
