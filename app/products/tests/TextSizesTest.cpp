#include "BQProductMetadataView.h"
#include "ChartsPanelSlot.h"
#include "ProductAnalyticsPanel.h"
#include "XQDateField.h"
#include "XQProductsSamples.h"
#include "XQQueue.h"
#include "XQUICaptionText.h"
#include "XQUIElidedLabel.h"
#include "XQUIStyle.h"
#include "XQUIWholeTextCheck.h"
#include "XQWooAnalyticsCards.h"
#include "XQWooProductComplementaryDataStore.h"
#include "XQWooProductOrdersView.h"
#include "XQWooProductsView.h"
#include "XQWooPurchaseView.h"

#include <QApplication>
#include <QChartView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

// Larger desktop text never cuts a figure, an amount or a date of the products screen: at the
// application font times 1, 1.25 and 1.5, in the room the default window (1200 × 760), the
// smallest (1000 × 600) and the windows fitted to 1280 × 720 and 800 × 600 screens leave the screen
// beside the shop list, every date, total and net of the order cards, every figure of the
// analytics cards, the launch date and every label of the three charts fits the rectangle it is
// drawn in, and nothing the screen names whole is cut (where the screen needs more room than the
// window leaves, the window scrolls as a whole and the screen gets its least size);
// only the customer's name and the payment method are cut, with "…", never below their first
// words ("Massimiliano…", "Credit…"). The windows fitted to 1366 × 768 and 1024 × 768 screens too.

using namespace xq::products;

// Readable failures.
void PrintTo(const QStringList& list, std::ostream* os) {
    *os << "\n  " << list.join(QStringLiteral("\n  ")).toStdString();
}

namespace {

struct Window {
    const char* name;
    QSize screen; // the window less the shop list (280) with its splitter's handle, and the tab bar
};
// 1366 × 768, 1280 × 720, 1024 × 768 and 800 × 600 are screens: the window fitted to them with a
// 32-pixel panel and its frame (1200 × 707 on the first, 1022 × 707 on the third, 786 × 565 on the
// smallest).
const Window windows[] = {
    {"1200x760", QSize(1200 - 280 - 1, 760 - 50)}, {"1000x600", QSize(1000 - 280 - 1, 600 - 50)},
    {"1366x768", QSize(1200 - 280 - 1, 707 - 50)}, {"1280x720", QSize(1280 - 280 - 1, 720 - 50)},
    {"1024x768", QSize(1022 - 280 - 1, 707 - 50)}, {"800x600", QSize(786 - 280 - 1, 565 - 50)}};
const double scales[] = {1.0, 1.25, 1.5};

std::vector<XQWooOrder> sampleOrders() {
    using samples::order;
    return {
        order(1, 41, "33.89", "completed", "giulia", "rossi", 1, "2026-06-09T08:41:00", "PayPal"),
        order(2, 41, "49.85", "processing", "marco", "bianchi", 2, "2026-05-23T23:59:00", "Bank Transfer"),
        order(3, 41, "150.00", "completed", "anna maria", "de' medici di toscana", 3, "2026-09-30T18:02:00",
              "Credit Card (Stripe, 3-D Secure)"),
        order(4, 41, "1234.50", "completed", "luca", "neri", 7, "2025-12-28T15:12:00", "Cash on Delivery"),
        order(5, 41, "64.35", "refunded", "sara", "gallo", 1, "2026-02-01T08:00:00", "PayPal"),
        order(6, 41, "0.30", "completed", "paolo", "conti", 1, "2026-03-18T20:45:00", "PayPal"),
        order(7, 41, "12.00", "completed", "Massimiliano", "Björnsson-Wolff", 1, "2026-04-02T10:00:00",
              "Credit Card (Stripe)"),
    };
}

// What the text needs against the box it is drawn in, for a readable failure.
std::string needs(const QString& text, const QFont& font, const QRect& box) {
    return "\"" + text.toStdString() + "\" needs " +
           std::to_string(QFontMetrics(font).horizontalAdvance(text)) + " px, its box is " +
           std::to_string(box.width()) + " px";
}

class TextSizesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        XQUIStyle::applyDarkAppearance(*qApp);
        XQUIStyle::setAnimationsEnabled(false);
    }
    void SetUp() override {
        ASSERT_TRUE(configHome.isValid());
        qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
        XQWooProductComplementaryDataStore::Options options;
        options.ledra = std::make_shared<samples::NullLedra>();
        options.downloadAtStart = false;
        metadata = std::make_unique<XQWooProductComplementaryDataStore>(options);
        metadata->setSalesTarget(1500, 41);
        metadata->setEventDate(xq::Date::now().addingTimeInterval(-400.0 * 86400), 41);
        base = QApplication::font();
    }
    void TearDown() override {
        view.reset();
        QApplication::setFont(base);
        xq::Queue::waitForIdle(30000);
        QCoreApplication::processEvents();
    }

    // The products screen as showDetail(size) shows it, with the desktop's font `scale` times its size.
    XQWooProductDetailView* showDetail(QSize size, double scale) {
        QFont font = base;
        font.setPointSizeF(base.pointSizeF() * scale);
        QApplication::setFont(font);
        return showDetail(size);
    }

    // The products screen at the given size with the product's orders shown and its charts open.
    XQWooProductDetailView* showDetail(QSize size) {
        auto store = samples::offlineStore({samples::product(41, "Espresso Beans 1kg", 12345)});
        store->setSelectedProductId(41);
        store->setOrderList({{41, XQWooStoreStatus::done, sampleOrders()}});
        view = std::make_unique<XQWooProductsView>(store, metadata.get());
        view->resize(size);
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get()))
            return nullptr;
        XQWooProductDetailView* detail = view->detailView();
        if (!detail || !QTest::qWaitFor([&] { return detail->orderModel()->rowCount() == 7; }))
            return nullptr;
        detail->chartsToggle()->click();
        if (!QTest::qWaitFor([&] { return panel(detail) != nullptr && panel(detail)->isVisible(); }))
            return nullptr;
        takeLeastSize();
        return detail;
    }
    // The room the window gives the screen: where the screen needs more than the window's room
    // (a small screen with a larger text) the window scrolls as a whole, and the screen gets its
    // least size once its contents' needs (the charts, the cards) have reached it, one level of
    // widgets at a time.
    void takeLeastSize() {
        const auto settle = [] {
            for (int level = 0; level < 8; ++level)
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        };
        settle();
        view->resize(view->size().expandedTo(view->minimumSizeHint()));
        settle();
        QCoreApplication::processEvents();
    }
    static ProductAnalyticsPanel* panel(XQWooProductDetailView* detail) {
        // The panel has no meta-object of its own: found by its C++ type.
        for (QWidget* widget : detail->chartsSlot()->findChildren<QWidget*>())
            if (auto* panel = dynamic_cast<ProductAnalyticsPanel*>(widget))
                return panel;
        return nullptr;
    }

    QTemporaryDir configHome;
    std::unique_ptr<XQWooProductComplementaryDataStore> metadata;
    std::unique_ptr<XQWooProductsView> view;
    QFont base;
};

} // namespace

TEST_F(TextSizesTest, FiguresAmountsAndDatesFitTheirBoxesAtLargerDesktopText) {
    for (const Window& window : windows) {
        for (const double scale : scales) {
            SCOPED_TRACE(std::string(window.name) + " at " + std::to_string(scale) + " x the desktop font");
            XQWooProductDetailView* detail = showDetail(window.screen, scale);
            ASSERT_NE(detail, nullptr) << "the product's detail did not come";

            // The order cards: the date, the total, the net and its share whole, side by side.
            QListView* list = detail->orderListView();
            const auto* cards = qobject_cast<const XQWooPurchaseView*>(list->itemDelegate());
            ASSERT_NE(cards, nullptr);
            ASSERT_GT(list->model()->rowCount(), 0);
            for (int row = 0; row < list->model()->rowCount(); ++row) {
                const QModelIndex index = list->model()->index(row, 0);
                QStyleOptionViewItem option;
                option.initFrom(list);
                option.widget = list;
                option.rect = QRect(0, 0, list->viewport()->width(), cards->sizeHint(option, index).height());
                const auto cells = cards->cellTexts(option, index);
                // The customer, the date, the total, the net, the share and the method.
                ASSERT_GE(cells.size(), 4u);
                EXPECT_EQ(cells.back().column, XQWooPurchaseView::method) << "the method's tag gave way";
                for (const auto& cell : cells) {
                    EXPECT_FALSE(cell.shown.isEmpty()) << cell.text.toStdString() << " vanished";
                    EXPECT_TRUE(option.rect.contains(cell.box) || cell.box.width() == 0)
                        << cell.text.toStdString() << " lies outside its card";
                    if (!cell.whole) {
                        EXPECT_LE(QFontMetrics(cell.font).horizontalAdvance(cell.shown), cell.box.width())
                            << needs(cell.shown, cell.font, cell.box);
                        // A name and a method keep their first words.
                        const QString least = XQUIElidedLabel::leastText(cell.text);
                        EXPECT_TRUE(cell.shown.startsWith(least.endsWith(u'…') ? least.chopped(1) : least))
                            << "\"" << cell.shown.toStdString() << "\" lost \"" << least.toStdString()
                            << "\"";
                        continue;
                    }
                    EXPECT_EQ(cell.shown, cell.text);
                    EXPECT_LE(QFontMetrics(cell.font).horizontalAdvance(cell.text), cell.box.width())
                        << needs(cell.text, cell.font, cell.box);
                    for (const auto& other : cells) {
                        if (&other != &cell && other.box.width() > 0) {
                            EXPECT_FALSE(cell.box.intersects(other.box))
                                << cell.text.toStdString() << " overlaps " << other.text.toStdString();
                        }
                    }
                }
            }
            // Nothing the screen names whole is cut, the header's captions and figures among them.
            const QStringList faults = XQUIWholeText::faults(view.get());
            EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();

            // The customer's name gives way, whole in the tooltip.
            const QModelIndex longName = list->model()->index(2, 0);
            EXPECT_TRUE(list->model()
                            ->data(longName, Qt::ToolTipRole)
                            .toString()
                            .contains("medici di toscana", Qt::CaseInsensitive));

            // The column titles: whole, each over its column, none over another.
            std::vector<QLabel*> titles;
            for (int c = XQWooPurchaseView::date; c < XQWooPurchaseView::columnCount; ++c)
                for (QLabel* label : detail->findChildren<QLabel*>())
                    if (label->text() == XQWooPurchaseView::columnTitle(XQWooPurchaseView::Column(c)))
                        titles.push_back(label);
            ASSERT_EQ(titles.size(), 4u);
            for (QLabel* title : titles) {
                if (!title->isVisible())
                    continue; // the method's column gave way wholly
                EXPECT_LE(QFontMetrics(title->font()).horizontalAdvance(title->text()), title->width())
                    << needs(title->text(), title->font(), title->geometry());
                for (QLabel* other : titles) {
                    if (other != title && other->isVisible()) {
                        EXPECT_FALSE(title->geometry().intersects(other->geometry()))
                            << title->text().toStdString() << " overlaps " << other->text().toStdString();
                    }
                }
            }

            // The analytics cards' titles and figures.
            auto* analytics = dynamic_cast<XQWooAnalyticsCards*>(detail->analyticsCards());
            ASSERT_NE(analytics, nullptr);
            for (int i = 0; i < int(analytics->cards().size()); ++i) {
                for (QLabel* label : analytics->cardWidget(i)->findChildren<QLabel*>()) {
                    if (label->text().isEmpty())
                        continue;
                    EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()),
                              label->contentsRect().width())
                        << needs(label->text(), label->font(), label->contentsRect());
                }
            }

            // The launch date.
            XQDateField* date = detail->launchDateView()->picker();
            EXPECT_LE(QFontMetrics(date->lineEdit()->font()).horizontalAdvance(date->lineEdit()->text()),
                      date->textRect().width())
                << needs(date->lineEdit()->text(), date->lineEdit()->font(), date->textRect());
            EXPECT_LE(date->textWidthNeeded(), date->textRect().width());

            // Every chart's labels: drawn whole (never "…"), inside the chart.
            ProductAnalyticsPanel* charts = panel(detail);
            for (const QString& tab : ProductAnalyticsPanel::tabs()) {
                SCOPED_TRACE(tab.toStdString());
                charts->setSelectedTab(tab);
                QCoreApplication::processEvents();
                AnalyticsChartView* chart = charts->chartView();
                ASSERT_NE(chart, nullptr);
                const QStringList expected = chart->amountAxisLabels() + chart->dateAxisLabels();
                const auto drawn = chart->wholeTexts();
                int amounts = 0;
                for (const XQUIDrawnText& text : drawn) {
                    EXPECT_LE(QFontMetrics(text.font).horizontalAdvance(text.text), text.box.width())
                        << needs(text.text, text.font, text.box);
                    EXPECT_TRUE(chart->rect().contains(text.box))
                        << text.text.toStdString() << " is cut by the chart";
                    amounts += chart->amountAxisLabels().contains(text.text);
                }
                EXPECT_EQ(amounts, chart->amountAxisLabels().size());
            }

            // And nothing that must be whole is cut or drawn over another anywhere on the detail.
            EXPECT_EQ(XQUIWholeText::faults(detail), QStringList());
            view.reset();
        }
    }
}

// Among many orders the columns measure only the names with the longest first words by
// characters, so a list of thousands shows without measuring every name. Such a name sets the
// customer's least at once; a shorter first word that is drawn wider ("Wmwmwmwm" among
// "Illillillill…") widens the column when its row is drawn, and the least width of the list, the
// titles and the row follow: at the list's least width every row in view keeps its first word.
TEST_F(TextSizesTest, AFirstWordWiderThanTheLongestOnesWidensItsColumnWhenItsRowIsDrawn) {
    using samples::order;
    std::vector<XQWooOrder> orders{
        order(1, 41, "10.00", "completed", "lillillillillilli", "smith", 1, "2026-06-09T08:41:00", "PayPal")};
    for (int i = 0; i < 40; ++i)
        orders.push_back(order(i + 2, 41, "10.00", "completed", "illillilli" + std::to_string(10 + i),
                               "rossi", 1, "2026-06-09T08:41:00", "PayPal"));
    orders.push_back(
        order(99, 41, "10.00", "completed", "wmwmwmwm", "wolff", 1, "2026-06-09T08:41:00", "PayPal"));

    XQWooProductOrdersView ordersView;
    ordersView.setOrders(orders);
    ordersView.resize(200, 260);
    ordersView.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ordersView));
    QListView* list = ordersView.orderListView();
    auto* cards = qobject_cast<XQWooPurchaseView*>(list->itemDelegate());
    ASSERT_NE(cards, nullptr);
    const XQWooOrderListModel& model = *ordersView.orderModel();
    const QFont name = XQUIStyle::font(XQUITextStyle::body, QFont::Bold, list);
    const auto leastOf = [&](int row) {
        return XQUIElidedLabel::leastTextWidth(model.cellTexts(row).customer, name);
    };
    const int last = model.rowCount() - 1;

    // The longest first word is measured without its row being drawn; the wide one is not.
    const XQWooPurchaseView::Columns measured = XQWooPurchaseView::columns(model, list);
    EXPECT_GE(measured.customerMinimum, leastOf(0));
    ASSERT_LT(measured.customerMinimum, leastOf(last))
        << "the fixture's wide first word is among the measured";
    const int leastBefore = list->minimumSizeHint().width();

    // Drawn, its row widens the column; the list asks for the room.
    QSignalSpy widened(cards, &XQWooPurchaseView::columnsWidened);
    list->scrollToBottom();
    ASSERT_TRUE(widened.wait());
    EXPECT_GE(cards->currentColumns(list).customerMinimum, leastOf(last));
    QCoreApplication::processEvents();
    EXPECT_EQ(list->minimumSizeHint().width() - leastBefore,
              cards->currentColumns(list).customerMinimum - measured.customerMinimum);

    // At the least width the list now asks for, every row in view keeps its first word.
    ordersView.resize(ordersView.minimumSizeHint().width(), ordersView.height());
    for (int level = 0; level < 8; ++level)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    EXPECT_EQ(XQUIWholeText::faults(&ordersView), QStringList());
    QStyleOptionViewItem option;
    option.initFrom(list);
    option.widget = list;
    option.rect = list->visualRect(model.index(last, 0));
    const auto cells = cards->cellTexts(option, model.index(last, 0));
    ASSERT_FALSE(cells.empty());
    EXPECT_TRUE(cells.front().shown.startsWith(QStringLiteral("Wmwmwmwm")))
        << cells.front().shown.toStdString();
}

// Selecting one product after another: orders of usual names and amounts (six-letter first names,
// the common payment methods, totals below 100 euros) take no more than the list with no orders
// asks for, at every text size; orders that need more widen the columns once, and the next
// product's usual orders, or none, keep them: the cards' columns and the list's least width never
// go back and forth.
TEST_F(TextSizesTest, TheOrdersColumnsStandStillFromOneProductToTheNext) {
    using samples::order;
    std::vector<XQWooOrder> usualOrders;
    const char* const methods[] = {"Direct bank transfer", "Check payments", "Cash on delivery",
                                   "Credit Card (Stripe)", "PayPal"};
    const char* const names[] = {"Marco", "Pierre", "Mateo", "Giulia", "Daniel", "Chloé", "Björn"};
    for (int i = 0; i < 7; ++i)
        usualOrders.push_back(order(i + 1, 41, i % 2 ? "99.90" : "8.00", i == 3 ? "refunded" : "completed",
                                    names[i], "Rossi", 1, "2026-0" + std::to_string(i + 1) + "-28T23:59:00",
                                    methods[i % 5]));
    const std::vector<XQWooOrder>& usual = usualOrders;
    const std::vector<XQWooOrder> wide{order(50, 42, "12345.67", "completed", "Maximilian", "Wolff", 3,
                                             "2026-06-09T08:41:00", "Klarnaratenzahlung")};

    for (const double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        QFont font = QApplication::font();
        const QFont before = font;
        font.setPointSizeF(font.pointSizeF() * scale);
        QApplication::setFont(font);
        XQWooProductOrdersView ordersView;
        ordersView.resize(600, 400);
        ordersView.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&ordersView));
        const auto least = [&] {
            QCoreApplication::processEvents();
            return ordersView.minimumSizeHint().width();
        };
        auto* cards = qobject_cast<XQWooPurchaseView*>(ordersView.orderListView()->itemDelegate());
        ASSERT_NE(cards, nullptr);
        const auto columnsOf = [&] {
            const auto c = cards->currentColumns(ordersView.orderListView());
            return std::vector<int>{c.date, c.total, c.net, c.methodMinimum, c.customerMinimum};
        };

        ordersView.setState(false, {});
        const int none = least();
        ordersView.setOrders(usual);
        ordersView.setState(false, {});
        EXPECT_EQ(least(), none) << "usual orders widened the list";
        const std::vector<int> usualColumns = columnsOf();

        ordersView.setOrders(wide);
        ordersView.setState(false, {});
        const int widened = least();
        EXPECT_GT(widened, none);
        const std::vector<int> wideColumns = columnsOf();
        for (size_t i = 0; i < wideColumns.size(); ++i)
            EXPECT_GE(wideColumns[i], usualColumns[i]) << "column " << i;

        for (const std::vector<XQWooOrder>* next : {&usual, &wide, &usual}) {
            ordersView.setOrders(*next);
            ordersView.setState(false, {});
            EXPECT_EQ(least(), widened);
            EXPECT_EQ(columnsOf(), wideColumns);
        }
        ordersView.setOrders({});
        ordersView.setState(false, {});
        EXPECT_EQ(least(), widened) << "no orders after wide ones";
        QApplication::setFont(before);
    }
}

// Every line of a wrapped text shows: the lines under the detail's fields and its orders (a
// refused target or launch date, a failed download, where an export went), the order cards'
// placeholder, on the panes of a 1366 × 768 and an 800 × 600 screen, at the desktop's text and at
// 1.5 times it.
TEST_F(TextSizesTest, EveryLineOfTheDetailsWrappedTextsShows) {
    const QString messages[] = {
        QStringLiteral("“15 000 pezzi” is no number of pieces: type a whole number such as 1500, without "
                       "blanks or points."),
        QStringLiteral("“31/02/2026” is no day of the calendar: type the launch date as 09/06/2026, or pick "
                       "it in the calendar."),
        QStringLiteral("The shop did not answer: Could not resolve host: bottega-verde.example.com (the "
                       "name may be misspelt, or the network is down)."),
        QStringLiteral("Saved as /home/giulia/Documents/Esportazioni/Espresso Beans 1kg orders "
                       "2026-06-09.xlsx, but no program could open it."),
    };
    for (const Window& window : windows) {
        if (std::string_view(window.name) != "1366x768" && std::string_view(window.name) != "800x600")
            continue;
        for (const double scale : {1.0, 1.5}) {
            SCOPED_TRACE(std::string(window.name) + " at " + std::to_string(scale) + " x the desktop font");
            XQWooProductDetailView* detail = showDetail(window.screen, scale);
            ASSERT_NE(detail, nullptr) << "the product's detail did not come";
            const QList<QLabel*> lines{detail->targetRefusalLabel(), detail->launchDateRefusalLabel(),
                                       detail->ordersFailureLabel(), detail->exportMessageLabel()};
            for (qsizetype i = 0; i < lines.size(); ++i) {
                auto* line = qobject_cast<XQUICaptionMessage*>(lines[i]);
                ASSERT_NE(line, nullptr);
                line->setMessage(messages[i]);
            }
            takeLeastSize();
            for (QLabel* line : lines)
                EXPECT_TRUE(line->isVisible()) << line->text().toStdString();
            EXPECT_EQ(XQUIWholeText::wrappedFaults(view.get()), QStringList());
            view.reset();

            // The order cards' place while there are none, and the failure under it.
            XQWooProductOrdersView orders;
            orders.setOrders({});
            orders.setState(false, messages[2]);
            orders.resize(window.screen.width() / 2, 300);
            orders.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&orders));
            orders.resize(orders.size().expandedTo(orders.minimumSizeHint()));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
            EXPECT_EQ(XQUIWholeText::wrappedFaults(&orders), QStringList());
        }
    }
}
