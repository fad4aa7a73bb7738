#include "DrawnColours.h"
#include "TestShop.h"
#include "TestTimeZone.h"
#include "XQUICapsuleButton.h"
#include "XQUIContentUnavailable.h"
#include "XQUICopiedBadge.h"
#include "XQUIStyle.h"
#include "XQUITextField.h"
#include "XQUIWholeTextCheck.h"
#include "XQWOrderHTML.h"
#include "XQWOrderHTMLDetailView.h"
#include "XQWOrderSearchManager.h"
#include "XQWOrderSearchView.h"
#include "XQWooStore.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>

using xq::testshop::Fault;
using xq::testshop::Route;
using xq::testshop::TestShop;

namespace {

class OrderSearchScreen : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(shop.start());
        shop.setCredentials("ck_key", "cs_secret");
        for (int64_t id : {30, 10, 20})
            shop.addOrder({{"id", id},
                           {"status", "completed"},
                           {"total", "12.50"},
                           {"date_created", "2026-01-0" + std::to_string(id / 10) + "T10:00:00"},
                           {"billing", {{"email", "anna@example.com"}}},
                           {"line_items", {{{"id", id}, {"name", "Brush & <Ink>"}, {"quantity", 1}}}}});
        // The application's own look: the selected row's fill is its accent.
        XQUIStyle::applyDarkAppearance(*qApp);
        XQWoo offline("shop", "Shop", "", "ck_key", "cs_secret", std::nullopt, std::nullopt);
        store = XQWooStore::create(offline);
        XQWoo woo = offline;
        woo.serverUrl = shop.baseUrl();
        store->setWoo(woo);
        view = std::make_unique<XQWOrderSearchView>(store);
        view->resize(900, 600);
        view->show();
    }

    void type(const QString& text) {
        view->emailField()->lineEdit()->setFocus();
        QTest::keyClicks(view->emailField()->lineEdit(), text);
    }

    bool settle() {
        return QTest::qWaitFor([&] { return !view->searchManager()->isSearching(); }, 20000);
    }

    std::vector<std::string> orderRequests() const {
        std::vector<std::string> targets;
        for (const auto& r : shop.requests())
            if (r.target.rfind("/wp-json/wc/v3/orders", 0) == 0)
                targets.push_back(r.target);
        return targets;
    }

    TestShop shop;
    std::shared_ptr<XQWooStore> store;
    std::unique_ptr<XQWOrderSearchView> view;
};

TEST_F(OrderSearchScreen, FromTypingToBothCopies) {
    EXPECT_FALSE(view->searchButton()->isEnabled());
    EXPECT_TRUE(view->noResults()->isVisible());
    EXPECT_TRUE(view->errorLabel()->isHidden());
    EXPECT_EQ(static_cast<XQUIContentUnavailable*>(view->detail())->title(), "Select an Order");

    // The click comes right after the last keystroke, before the field's own pause has passed.
    type("anna@example.com");
    QTest::mouseClick(view->searchButton(), Qt::LeftButton);
    ASSERT_TRUE(settle());
    EXPECT_EQ(orderRequests(),
              std::vector<std::string>{"/wp-json/wc/v3/orders?per_page=100&search=anna%40example.com"});
    ASSERT_EQ(view->resultList()->count(), 3);
    EXPECT_FALSE(view->noResults()->isVisible());
    // The list keeps the shop's order (newest first); the copies go by id.
    EXPECT_EQ(view->resultList()->item(0)->data(Qt::UserRole).toLongLong(), 30);

    view->resultList()->setCurrentRow(1);
    auto* detail = qobject_cast<XQWOrderHTMLDetailView*>(view->detail());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->order().id, 20);
    EXPECT_EQ(detail->snippetView()->toPlainText().toStdString(), detail->generateHTML());
    EXPECT_NE(detail->generateHTML().find("Brush &amp; &lt;Ink&gt;"), std::string::npos);

    QTest::mouseClick(view->copyHTMLButton(), Qt::LeftButton);
    const std::string combined = xq::orderhtml::combinedHTML(view->searchManager()->searchResults());
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), combined);
    EXPECT_LT(combined.find("Order #10"), combined.find("Order #20"));
    EXPECT_LT(combined.find("Order #20"), combined.find("Order #30"));
    EXPECT_TRUE(view->badge()->isVisible());

    QTest::mouseClick(view->copyRichTextButton(), Qt::LeftButton);
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    EXPECT_TRUE(mime->hasHtml());
    EXPECT_TRUE(mime->hasText());
    EXPECT_TRUE(mime->text().contains("Order #10"));
    EXPECT_TRUE(mime->text().contains("Brush & <Ink>"));
    EXPECT_FALSE(mime->text().contains("&lt;"));

    // The single-order copy of the detail: exactly the text it shows.
    QTest::mouseClick(detail->copyButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), detail->snippetView()->toPlainText());
}

TEST_F(OrderSearchScreen, ReturnSearchesAndTheSelectionOutlivesANewSearch) {
    type("anna@example.com");
    QTest::keyClick(view->emailField()->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(settle());
    ASSERT_EQ(view->resultList()->count(), 3);
    view->resultList()->setCurrentRow(0);
    EXPECT_EQ(view->selectedOrderId(), 30);

    // Another address: no results, the placeholder; then the first again: the order is back.
    view->emailField()->lineEdit()->clear();
    type("nobody@example.com");
    QTest::keyClick(view->emailField()->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(settle());
    EXPECT_EQ(view->resultList()->count(), 0);
    EXPECT_TRUE(view->noResults()->isVisible());
    EXPECT_NE(qobject_cast<XQUIContentUnavailable*>(view->detail()), nullptr);
    EXPECT_FALSE(view->copyHTMLButton()->isEnabled());

    view->emailField()->lineEdit()->clear();
    type("anna@example.com");
    QTest::keyClick(view->emailField()->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(settle());
    auto* detail = qobject_cast<XQWOrderHTMLDetailView*>(view->detail());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->order().id, 30);
}

TEST_F(OrderSearchScreen, AFailureShowsTheErrorInRed) {
    shop.addFault(Route::prefix("GET", "/wp-json/wc/v3/orders"), Fault::respond(401));
    type("anna@example.com");
    QTest::keyClick(view->emailField()->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(view->errorLabel()->isVisible());
    EXPECT_EQ(view->errorLabel()->text(), "Server error 401.");
    EXPECT_TRUE(view->noResults()->isVisible());
    QCoreApplication::processEvents();
    const QColor shown = drawn::labelInk(view->errorLabel());
    const QColor red =
        drawn::labelExpected(view->errorLabel(), XQUIStyle::color(XQUIColor::destructive, view.get()));
    EXPECT_TRUE(drawn::near(shown, red, 40))
        << shown.name().toStdString() << " instead of " << red.name().toStdString();
}

// The error text shows whole, and the bar keeps every control whole, none over another, from the
// narrowest pane the window leaves the screen (its least width less the widest sidebar) up, also
// while "Copied All!" shows, at the desktop's text and at 1.5 times it; every wrapped text of the
// screen (the error, the placeholders' words) shows all its lines.
TEST_F(OrderSearchScreen, TheErrorTextAndTheBarShowWholeAtEveryWidthOfTheWindow) {
    const QString address = QStringLiteral("giovanna.bianchi-rossi@negozio-esempio.it");
    const QString reason = QStringLiteral("Server error 401.");
    shop.addFault(Route::prefix("GET", "/wp-json/wc/v3/orders"), Fault::respond(401), true);
    // The desktop's text comes back however the test ends.
    const struct DesktopFont {
        QFont font = QApplication::font();
        ~DesktopFont() { QApplication::setFont(font); }
    } desktop;
    double builtAt = 0;
    for (const auto& [width, scale] : std::vector<std::pair<int, double>>{
             {640, 1.0}, {760, 1.0}, {900, 1.0}, {1400, 1.0}, {640, 1.5}, {1400, 1.5}}) {
        SCOPED_TRACE(std::to_string(width) + " at text x" + std::to_string(scale));
        if (scale != builtAt) {
            builtAt = scale;
            // The screen as the program builds it at that text.
            QFont font = desktop.font;
            font.setPointSizeF(desktop.font.pointSizeF() * scale);
            QApplication::setFont(font);
            view = std::make_unique<XQWOrderSearchView>(store);
            view->show();
            // The badge stays until the test has measured it.
            view->badge()->setDuration(std::chrono::hours(1));
            type(address);
        }
        // Where the screen needs more room than the window leaves, the window scrolls as a whole.
        view->resize(QSize(width, 600).expandedTo(view->minimumSizeHint()));
        QTest::keyClick(view->emailField()->lineEdit(), Qt::Key_Return);
        ASSERT_TRUE(settle());
        view->badge()->flash();
        QCoreApplication::processEvents();
        QLabel* error = view->errorLabel();
        ASSERT_TRUE(error->isVisible());
        ASSERT_EQ(error->text(), reason);
        EXPECT_GE(error->width(), error->fontMetrics().horizontalAdvance(reason));
        const QStringList cut = XQUIWholeText::wrappedFaults(view.get());
        EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
        const int barRight = error->parentWidget()->width();
        std::vector<QRect> row;
        for (QWidget* w : std::vector<QWidget*>{view->emailField(), view->searchButton(), view->badge()}) {
            ASSERT_TRUE(w->isVisible());
            row.push_back(w->geometry());
        }
        for (size_t i = 0; i + 1 < row.size(); ++i)
            EXPECT_LT(row[i].right(), row[i + 1].left());
        EXPECT_LE(row.back().right(), barRight);
        EXPECT_GE(view->searchButton()->width(), view->searchButton()->minimumSizeHint().width());
        EXPECT_GE(view->emailField()->lineEdit()->width(), XQWOrderSearchView::emailMinimumWidth);
        for (const QRect& r : row)
            EXPECT_FALSE(error->geometry().intersects(r));
        EXPECT_LE(error->geometry().right(), barRight);
    }
}

} // namespace

namespace {

// The e-mail field shows a long address whole and keeps its width when the error line appears.
TEST_F(OrderSearchScreen, TheFieldKeepsItsWidthWhenTheErrorShows) {
    const QString address = QStringLiteral("giovanna.bianchi-rossi@negozio-esempio.it");
    QLineEdit* edit = view->emailField()->lineEdit();
    const int before = view->emailField()->width();
    EXPECT_GE(edit->width(), edit->fontMetrics().horizontalAdvance(address) + 8);

    type(QStringLiteral("anna@example.com"));
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(settle());
    ASSERT_EQ(view->resultList()->count(), 3);

    shop.addFault(Route::prefix("GET", "/wp-json/wc/v3/orders"), Fault::respond(401));
    edit->clear();
    type(address);
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(settle());
    ASSERT_TRUE(view->errorLabel()->isVisible());
    QCoreApplication::processEvents();
    EXPECT_EQ(view->emailField()->width(), before);
}

using drawn::ink;
using drawn::near;
using drawn::over;

// As the list draws them: the order, its day and its total in the primary, secondary and accent
// colours; on the selected row, filled with the accent, all three stay readable on the fill.
TEST_F(OrderSearchScreen, ResultRowsDrawTheirTextsInTheirColoursSelectedOrNot) {
    type(QStringLiteral("anna@example.com"));
    QTest::keyClick(view->emailField()->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(settle());
    QListWidget* list = view->resultList();
    ASSERT_EQ(list->count(), 3);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    ASSERT_EQ(view->selectedOrderId(), list->item(1)->data(Qt::UserRole).toLongLong());
    QCoreApplication::processEvents();

    const QImage image = list->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    const QColor accent = XQUIStyle::color(XQUIColor::accent, list);
    const QColor onAccent = XQUIStyle::color(XQUIColor::onAccent, list);
    struct Case {
        int row;
        QLabel* (XQWOrderSearchResultRow::*label)() const;
        QColor color;
    };
    const Case cases[] = {
        {0, &XQWOrderSearchResultRow::titleLabel, XQUIStyle::color(XQUIColor::primary, list)},
        {0, &XQWOrderSearchResultRow::dayLabel, XQUIStyle::color(XQUIColor::secondary, list)},
        {0, &XQWOrderSearchResultRow::totalLabel, accent},
        {1, &XQWOrderSearchResultRow::titleLabel, onAccent},
        {1, &XQWOrderSearchResultRow::dayLabel, XQUIStyle::withOpacity(onAccent, 0.7)},
        {1, &XQWOrderSearchResultRow::totalLabel, onAccent},
    };
    for (const Case& c : cases) {
        auto* row = qobject_cast<XQWOrderSearchResultRow*>(list->itemWidget(list->item(c.row)));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->isSelected(), c.row == 1);
        QLabel* label = (row->*c.label)();
        SCOPED_TRACE(label->text().toStdString());
        const auto toImage = [&](const QRect& r) {
            return QRect((QPointF(r.topLeft()) * ratio).toPoint(), (QSizeF(r.size()) * ratio).toSize());
        };
        const QRect rowRect(row->mapTo(list, QPoint(0, 0)), row->size());
        // Beside the texts, inside the row's margin: the list's own fill.
        const QColor background =
            image.pixelColor(toImage(QRect(rowRect.left() + 2, rowRect.center().y(), 1, 1)).topLeft());
        if (c.row == 1) {
            EXPECT_TRUE(near(background, accent, 24)) << background.name().toStdString();
        }
        const QColor drawn =
            ink(image, toImage(QRect(label->mapTo(list, QPoint(0, 0)), label->size())), background);
        const QColor expected = over(c.color, background);
        EXPECT_TRUE(near(drawn, expected, 40))
            << drawn.name().toStdString() << " instead of " << expected.name().toStdString();
    }
}

} // namespace

// A result row shows the day the shop wrote, whatever the machine's zone: an order of 23:50 or
// 00:10 stays on its own day.
TEST(OrderSearchResultRow, ShowsTheShopsDayInEveryZone) {
    struct Case {
        const char* created;
        const char* day;
    };
    const Case cases[] = {
        {"2026-03-05T14:07:00", "05 Mar 2026"},
        {"2026-03-05T23:50:00", "05 Mar 2026"},
        {"2026-08-01T00:10:00", "01 Aug 2026"},
    };
    for (const char* zone : xq::test::kOtherTimeZones) {
        xq::test::ScopedTimeZone inZone(zone);
        ASSERT_TRUE(inZone.isReal()) << zone << " is not known here";
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(zone) + " " + c.created);
            XQWooOrder order;
            order.id = 1;
            order.date_created = c.created;
            XQWOrderSearchResultRow row(order);
            EXPECT_EQ(row.dayLabel()->text().toStdString(), c.day);
        }
    }
}
