#include "BQProductMetadataView.h"
#include "XQProductsSamples.h"
#include "XQWooProductComplementaryDataStore.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QDateTime>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>

using namespace xq::products;

namespace {

QDate storedDay(const std::optional<xq::Date>& date) {
    return QDateTime::fromMSecsSinceEpoch(qint64(date->secondsSince1970 * 1000.0)).date();
}

// The launch-date row in a window beside another field, as the product detail holds it.
class LaunchDateTest : public ::testing::Test {
public:
    void SetUp() override {
        // A fresh configuration each time, so every case of a table starts from an empty record.
        window.reset();
        configHome = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(configHome->isValid());
        qputenv("XDG_CONFIG_HOME", configHome->path().toUtf8());
        XQWooProductComplementaryDataStore::Options options;
        options.ledra = std::make_shared<samples::NullLedra>();
        options.downloadAtStart = false;
        store = std::make_unique<XQWooProductComplementaryDataStore>(options);
        index = store->recordIndex(41);
    }

    void show() {
        window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        view = new BQProductMetadataView(store.get(), index, window.get());
        column->addWidget(view);
        other = new QLineEdit(window.get());
        column->addWidget(other);
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        QCoreApplication::processEvents();
    }
    QDateEdit* picker() const { return view->picker(); }
    // A click on the field's arrow opens the calendar.
    void openCalendar() {
        QTest::mouseClick(picker(), Qt::LeftButton, {},
                          QPoint(picker()->width() - 6, picker()->height() / 2));
    }
    void focusPicker() {
        picker()->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(picker()->hasFocus());
    }
    const XQWooProductComplementaryData& record() const { return store->dataList()[index]; }

    std::unique_ptr<QTemporaryDir> configHome;
    std::unique_ptr<XQWooProductComplementaryDataStore> store;
    size_t index = 0;
    std::unique_ptr<QWidget> window;
    BQProductMetadataView* view = nullptr;
    QLineEdit* other = nullptr;
};

// A day of this month that is not today, typed as two digits.
QDate otherDayThisMonth() {
    const QDate today = QDate::currentDate();
    return QDate(today.year(), today.month(), today.day() == 3 ? 4 : 3);
}

} // namespace

// Looking at the field, focusing it, pressing Return in it unchanged and leaving it with Tab store
// nothing, with and without a stored date.
TEST_F(LaunchDateTest, ShowingFocusReturnAndTabWriteNothing) {
    struct Case {
        const char* name;
        std::function<void(LaunchDateTest&)> act;
    };
    const Case cases[] = {
        {"shown", [](LaunchDateTest&) {}},
        {"focused", [](LaunchDateTest& t) { t.focusPicker(); }},
        {"Return",
         [](LaunchDateTest& t) {
             t.focusPicker();
             QTest::keyClick(t.picker(), Qt::Key_Return);
             QTest::keyClick(t.picker(), Qt::Key_Enter);
         }},
        {"Tab",
         [](LaunchDateTest& t) {
             t.focusPicker();
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
             EXPECT_TRUE(t.other->hasFocus());
             QTest::keyClick(t.other, Qt::Key_Backtab);
             EXPECT_TRUE(t.picker()->hasFocus());
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
         }},
        {"redrawn",
         [](LaunchDateTest& t) {
             t.focusPicker();
             t.view->refresh();
             t.other->setFocus();
         }},
    };
    for (const bool dated : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (dated ? ", dated" : ", no date"));
            SetUp();
            const QDate day(2024, 6, 5);
            if (dated)
                store->setEventDate(xq::Date::fromUnix(QDateTime(day, QTime(9, 30)).toSecsSinceEpoch()), 41);
            QCoreApplication::processEvents();
            show();
            const XQWooProductComplementaryData before = record();
            EXPECT_EQ(picker()->date(), dated ? day : QDate::currentDate());
            QSignalSpy announcements(store.get(), &XQWooProductComplementaryDataStore::objectWillChange);
            c.act(*this);
            QCoreApplication::processEvents();
            EXPECT_EQ(announcements.count(), 0);
            EXPECT_EQ(record().metadata.eventDate.has_value(), dated);
            EXPECT_EQ(record().modificationDate.secondsSince1970, before.modificationDate.secondsSince1970);
            window.reset();
        }
    }
}

// A real change writes once: digits typed at the field's start then Return or Tab, a day picked in
// the calendar, and today picked on purpose in the calendar over a record without a date.
TEST_F(LaunchDateTest, AChangeByTheUserWritesOnce) {
    const QDate typed = otherDayThisMonth();
    const QString digits = typed.toString(QStringLiteral("dd"));
    struct Case {
        const char* name;
        QDate expected;
        std::function<void(LaunchDateTest&)> act;
    };
    const Case cases[] = {
        {"typed at the start, Return", typed,
         [&](LaunchDateTest& t) {
             t.focusPicker();
             QTest::keyClick(t.picker(), Qt::Key_Home);
             QTest::keyClicks(t.picker(), digits);
             QTest::keyClick(t.picker(), Qt::Key_Return);
             QTest::keyClick(t.picker(), Qt::Key_Return);
         }},
        {"typed at the start, Tab", typed,
         [&](LaunchDateTest& t) {
             t.focusPicker();
             QTest::keyClick(t.picker(), Qt::Key_Home);
             QTest::keyClicks(t.picker(), digits);
             // A redraw while typing keeps what was typed.
             t.view->refresh();
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
             EXPECT_TRUE(t.other->hasFocus());
         }},
        {"picked in the calendar", QDate::currentDate().addDays(1),
         [](LaunchDateTest& t) {
             t.focusPicker();
             t.openCalendar();
             QCalendarWidget* calendar = t.picker()->calendarWidget();
             ASSERT_TRUE(calendar->isVisible());
             QTest::keyClick(calendar->focusWidget() ? calendar->focusWidget() : calendar, Qt::Key_Right);
             QTest::keyClick(calendar->focusWidget() ? calendar->focusWidget() : calendar, Qt::Key_Return);
             t.other->setFocus();
         }},
        {"today picked on purpose", QDate::currentDate(),
         [](LaunchDateTest& t) {
             t.focusPicker();
             t.openCalendar();
             QCalendarWidget* calendar = t.picker()->calendarWidget();
             ASSERT_TRUE(calendar->isVisible());
             QTest::keyClick(calendar->focusWidget() ? calendar->focusWidget() : calendar, Qt::Key_Return);
             t.other->setFocus();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        show();
        ASSERT_FALSE(record().metadata.eventDate.has_value());
        QSignalSpy announcements(store.get(), &XQWooProductComplementaryDataStore::objectWillChange);
        c.act(*this);
        QCoreApplication::processEvents();
        EXPECT_EQ(announcements.count(), 1);
        ASSERT_TRUE(record().metadata.eventDate.has_value());
        EXPECT_EQ(storedDay(record().metadata.eventDate), c.expected);
        EXPECT_EQ(picker()->date(), c.expected);
        window.reset();
    }
}

// A stored moment the picker cannot show (not finite, or beyond the picker's years) shows today,
// not 1970-01-01, and is left as it is.
TEST_F(LaunchDateTest, AStoredDateOutOfRangeShowsTodayAndStays) {
    for (const double seconds : {1e300, -1e300, 9e15, -9e15, std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(seconds);
        SetUp();
        store->setEventDate(xq::Date::fromUnix(seconds), 41);
        QCoreApplication::processEvents();
        show();
        EXPECT_EQ(picker()->date(), QDate::currentDate());
        focusPicker();
        QTest::keyClick(picker(), Qt::Key_Return);
        other->setFocus();
        ASSERT_TRUE(record().metadata.eventDate.has_value());
        const double kept = record().metadata.eventDate->secondsSince1970;
        EXPECT_TRUE(kept == seconds || (std::isnan(kept) && std::isnan(seconds)));
        window.reset();
    }
}
