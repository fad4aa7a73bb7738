#include "BQProductMetadataView.h"
#include "XQDateField.h"
#include "XQProductsSamples.h"
#include "XQTypedDate.h"
#include "XQUIStyle.h"
#include "XQWooProductComplementaryDataStore.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QDateEdit>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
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
        // The old store ends first: its end waits for its last save, which must land in its own
        // folder before that folder goes (a save written after would make the folder again and
        // leave it behind in the temporary folder).
        window.reset();
        store.reset();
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
    XQDateField* picker() const { return view->picker(); }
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

// A day of this month that is not today.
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

// A real change writes once: a date typed then Return or Tab, a day picked in the calendar, and
// today picked on purpose in the calendar over a record without a date.
TEST_F(LaunchDateTest, AChangeByTheUserWritesOnce) {
    const QDate typed = otherDayThisMonth();
    const QString digits = typed.toString(QStringLiteral("dd/MM/yyyy"));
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

// The whole text is read as day/month/year (the order of this process's locale, Italian or C):
// one or two digits for the day and the month, four for the year (or two, the year nearest today),
// one separator between parts (blanks around it allowed), or eight digits in a row; or as ISO,
// year first. Anything else, a day the month does not have included, is no date.
TEST(DateFieldText, IsReadWholeAsDayMonthYear) {
    const struct {
        const char* text;
        QDate date;
    } cases[] = {
        {"24/06/2025", QDate(2025, 6, 24)},
        {"4/6/2025", QDate(2025, 6, 4)},
        {"24.06.2025", QDate(2025, 6, 24)},
        {"24-06-2025", QDate(2025, 6, 24)},
        {"24 06 2025", QDate(2025, 6, 24)},
        {" 24 / 6 / 2025 ", QDate(2025, 6, 24)},
        {"24062025", QDate(2025, 6, 24)},
        {"29/02/2024", QDate(2024, 2, 29)},
        {"31/12/2025", QDate(2025, 12, 31)},
        {"14/09/1752", QDate(1752, 9, 14)},
        {"30/12/9999", QDate(9999, 12, 30)},
        {"31/02/2025", {}},
        {"29/02/2025", {}},
        {"31/04/2025", {}},
        {"24/13/2025", {}},
        {"00/06/2025", {}},
        {"24/00/2025", {}},
        {"24/06/2", {}},
        {"24/06/25", QDate(2025, 6, 24)},
        {"24/06/20255", {}},
        {"124/06/2025", {}},
        {"24//06/2025", {}},
        {"24/06", {}},
        {"/24/06/2025", {}},
        {"24/06/2025/", {}},
        {"240625", {}},
        {"2406202", {}},
        {"2025-06-24", QDate(2025, 6, 24)},
        {"", {}},
        {"13/09/1752", {}},
        {"31/12/9999", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(xq::readTypedDate(QString::fromLatin1(c.text), QLocale(), QDate::currentDate()).date,
                  c.date);
    }
}

// Keys edit the text and only the edit's end stores: Escape drops the edit, Up and Down step the
// part under the cursor and store on Return or leaving like typing, a digit after a step starts a
// new date, letters and a separator before any digit do nothing, Backspace edits the shown text,
// a redraw, the calendar opened and closed or another window active for a while keeps the typing,
// a paste brings a new date, and a day picked in the calendar wins over the typing.
TEST_F(LaunchDateTest, KeysEditTheTextAndOnlyTheEditsEndStores) {
    const QDate before(2026, 12, 15);
    const auto type = [](LaunchDateTest& t, const char* keys) {
        for (const char key : std::string(keys))
            QTest::keyClick(t.picker(), key);
    };
    const auto cursorAt = [](LaunchDateTest& t, int at) {
        t.focusPicker();
        t.picker()->lineEdit()->setCursorPosition(at);
    };
    struct Case {
        const char* name;
        std::optional<QDate> stored; // nothing: the stored date stays
        std::function<void(LaunchDateTest&)> act;
    };
    const Case cases[] = {
        {"Escape drops the edit", std::nullopt,
         [&](LaunchDateTest& t) {
             cursorAt(t, 10);
             type(t, "24/06/2025");
             QTest::keyClick(t.picker(), Qt::Key_Escape);
             EXPECT_EQ(t.picker()->lineEdit()->text(), "15/12/2026");
             QTest::keyClick(t.picker(), Qt::Key_Return);
             t.other->setFocus();
         }},
        {"Up on the day, Return", QDate(2026, 12, 16),
         [&](LaunchDateTest& t) {
             cursorAt(t, 1);
             QTest::keyClick(t.picker(), Qt::Key_Up);
             EXPECT_EQ(t.picker()->lineEdit()->text(), "16/12/2026");
             EXPECT_EQ(storedDay(t.record().metadata.eventDate), QDate(2026, 12, 15));
             QTest::keyClick(t.picker(), Qt::Key_Return);
         }},
        {"Down on the month, Tab", QDate(2026, 11, 15),
         [&](LaunchDateTest& t) {
             cursorAt(t, 4);
             QTest::keyClick(t.picker(), Qt::Key_Down);
             QTest::keyClick(t.picker(), Qt::Key_Tab);
             EXPECT_TRUE(t.other->hasFocus());
         }},
        {"Up on the year twice, Return", QDate(2028, 12, 15),
         [&](LaunchDateTest& t) {
             cursorAt(t, 10);
             QTest::keyClick(t.picker(), Qt::Key_Up);
             QTest::keyClick(t.picker(), Qt::Key_Up);
             QTest::keyClick(t.picker(), Qt::Key_Return);
         }},
        {"Up on the last day of a month", QDate(2027, 1, 1),
         [&](LaunchDateTest& t) {
             cursorAt(t, 0);
             type(t, "31/12/2026");
             t.picker()->lineEdit()->setCursorPosition(0);
             QTest::keyClick(t.picker(), Qt::Key_Up);
             EXPECT_EQ(t.picker()->lineEdit()->text(), "01/01/2027");
             QTest::keyClick(t.picker(), Qt::Key_Return);
         }},
        {"a digit after a step starts a new date", QDate(2025, 1, 2),
         [&](LaunchDateTest& t) {
             cursorAt(t, 1);
             QTest::keyClick(t.picker(), Qt::Key_Up);
             type(t, "2/1/2025");
             QTest::keyClick(t.picker(), Qt::Key_Return);
         }},
        {"a leading separator does nothing", QDate(2025, 6, 24),
         [&](LaunchDateTest& t) {
             cursorAt(t, 5);
             type(t, "/24/06/2025");
             EXPECT_EQ(t.picker()->lineEdit()->text(), "24/06/2025");
             QTest::keyClick(t.picker(), Qt::Key_Return);
         }},
        {"letters are typed, and a text that is no date stores nothing and says why", std::nullopt,
         [&](LaunchDateTest& t) {
             cursorAt(t, 5);
             type(t, "x24a/06/2025z");
             EXPECT_EQ(t.picker()->lineEdit()->text(), "x24a/06/2025z");
             QTest::keyClick(t.picker(), Qt::Key_Return);
             EXPECT_TRUE(t.picker()->refusal().contains("x24a/06/2025z"))
                 << t.picker()->refusal().toStdString();
         }},
        {"Backspace edits the shown text", QDate(2027, 12, 15),
         [&](LaunchDateTest& t) {
             cursorAt(t, 10);
             QTest::keyClick(t.picker(), Qt::Key_Backspace);
             type(t, "7");
             QTest::keyClick(t.picker(), Qt::Key_Return);
         }},
        {"a redraw while typing keeps the typing", QDate(2025, 6, 24),
         [&](LaunchDateTest& t) {
             cursorAt(t, 3);
             type(t, "24/06");
             t.view->refresh();
             type(t, "/2025");
             QTest::keyClick(t.picker(), Qt::Key_Return);
         }},
        {"the calendar opened and closed while typing keeps the typing", QDate(2025, 6, 24),
         [&](LaunchDateTest& t) {
             cursorAt(t, 3);
             type(t, "24/06/2025");
             t.openCalendar();
             QCalendarWidget* calendar = t.picker()->calendarWidget();
             ASSERT_TRUE(calendar->isVisible());
             EXPECT_EQ(calendar->selectedDate(), QDate(2025, 6, 24));
             QTest::keyClick(calendar->focusWidget() ? calendar->focusWidget() : calendar, Qt::Key_Escape);
             ASSERT_TRUE(QTest::qWaitFor([&] { return !calendar->isVisible(); }));
             EXPECT_EQ(storedDay(t.record().metadata.eventDate), QDate(2026, 12, 15));
             EXPECT_EQ(t.picker()->lineEdit()->text(), "24/06/2025");
             QTest::keyClick(t.picker(), Qt::Key_Return);
         }},
        {"another window taking the focus for a while keeps the typing", QDate(2025, 6, 24),
         [&](LaunchDateTest& t) {
             cursorAt(t, 3);
             type(t, "24/06");
             QWidget elsewhere;
             elsewhere.show();
             QApplication::setActiveWindow(&elsewhere);
             ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
             EXPECT_EQ(t.picker()->lineEdit()->text(), "24/06");
             EXPECT_EQ(storedDay(t.record().metadata.eventDate), QDate(2026, 12, 15));
             QApplication::setActiveWindow(t.window.get());
             ASSERT_TRUE(QTest::qWaitForWindowActive(t.window.get()));
             ASSERT_TRUE(t.picker()->hasFocus());
             type(t, "/2025");
             QTest::keyClick(t.picker(), Qt::Key_Return);
         }},
        {"a paste brings a new date", QDate(2025, 6, 4),
         [&](LaunchDateTest& t) {
             QGuiApplication::clipboard()->setText(QStringLiteral("4/6/2025"));
             cursorAt(t, 5);
             QTest::keyClick(t.picker(), Qt::Key_V, Qt::ControlModifier);
             EXPECT_EQ(t.picker()->lineEdit()->text(), "4/6/2025");
             QTest::keyClick(t.picker(), Qt::Key_Return);
         }},
        {"the menu's Paste brings a new date", QDate(2025, 6, 4),
         [&](LaunchDateTest& t) {
             QGuiApplication::clipboard()->setText(QStringLiteral("4/6/2025"));
             cursorAt(t, 5);
             QLineEdit* text = t.picker()->lineEdit();
             const QPoint at(4, text->height() / 2);
             QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, text->mapToGlobal(at));
             QCoreApplication::sendEvent(text, &menuEvent);
             QMenu* menu = nullptr;
             ASSERT_TRUE(QTest::qWaitFor(
                 [&] { return menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()); }));
             QAction* paste = nullptr;
             for (QAction* action : menu->actions())
                 if (action->text().startsWith(QStringLiteral("&Paste")))
                     paste = action;
             ASSERT_NE(paste, nullptr);
             paste->trigger();
             menu->close();
             EXPECT_EQ(text->text(), "4/6/2025");
             QTest::keyClick(t.picker(), Qt::Key_Return);
         }},
        {"a spreadsheet's cell pasted brings a new date", QDate(2025, 6, 4),
         [&](LaunchDateTest& t) {
             QGuiApplication::clipboard()->setText(QStringLiteral("4/6/2025\r\n"));
             cursorAt(t, 5);
             QTest::keyClick(t.picker(), Qt::Key_V, Qt::ControlModifier);
             EXPECT_EQ(t.picker()->lineEdit()->text(), "4/6/2025 ");
             QTest::keyClick(t.picker(), Qt::Key_Return);
         }},
        {"a date typed over the calendar is read as the field reads it", QDate(2025, 6, 24),
         [&](LaunchDateTest& t) {
             t.openCalendar();
             QCalendarWidget* calendar = t.picker()->calendarWidget();
             ASSERT_TRUE(calendar->isVisible());
             // Each key goes where the keyboard is: the calendar's days for the first one, then the
             // field that the first digit brought the typing to.
             for (const char key : std::string("24/06/2025")) {
                 QWidget* keys = QApplication::focusWidget();
                 ASSERT_NE(keys, nullptr);
                 QTest::keyClick(keys, key);
             }
             EXPECT_FALSE(calendar->isVisible());
             EXPECT_EQ(t.picker()->lineEdit()->text(), "24/06/2025");
             EXPECT_TRUE(t.picker()->hasFocus());
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
         }},
        {"a letter typed over the calendar does nothing", std::nullopt,
         [&](LaunchDateTest& t) {
             t.openCalendar();
             QCalendarWidget* calendar = t.picker()->calendarWidget();
             ASSERT_TRUE(calendar->isVisible());
             QTest::keyClick(calendar->focusWidget() ? calendar->focusWidget() : calendar, 'x');
             QTest::keyClick(calendar->focusWidget() ? calendar->focusWidget() : calendar, '/');
             EXPECT_TRUE(calendar->isVisible());
             QTest::keyClick(calendar->focusWidget() ? calendar->focusWidget() : calendar, Qt::Key_Escape);
             ASSERT_TRUE(QTest::qWaitFor([&] { return !calendar->isVisible(); }));
             t.other->setFocus();
         }},
        {"a paste of no date stores nothing and says why", std::nullopt,
         [&](LaunchDateTest& t) {
             QGuiApplication::clipboard()->setText(QStringLiteral("next week"));
             cursorAt(t, 5);
             QTest::keyClick(t.picker(), Qt::Key_V, Qt::ControlModifier);
             EXPECT_EQ(t.picker()->lineEdit()->text(), "next week");
             QTest::keyClick(t.picker(), Qt::Key_Return);
             EXPECT_TRUE(t.picker()->refusal().contains("next week")) << t.picker()->refusal().toStdString();
             t.other->setFocus();
         }},
        {"a day picked in the calendar wins over the typing", QDate(2026, 12, 16),
         [&](LaunchDateTest& t) {
             cursorAt(t, 3);
             type(t, "24/06");
             t.openCalendar();
             QCalendarWidget* calendar = t.picker()->calendarWidget();
             ASSERT_TRUE(calendar->isVisible());
             QTest::keyClick(calendar->focusWidget() ? calendar->focusWidget() : calendar, Qt::Key_Right);
             QTest::keyClick(calendar->focusWidget() ? calendar->focusWidget() : calendar, Qt::Key_Return);
             ASSERT_TRUE(QTest::qWaitFor([&] { return !calendar->isVisible(); }));
             EXPECT_EQ(t.picker()->lineEdit()->text(), "16/12/2026");
             t.other->setFocus();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        store->setEventDate(xq::Date::fromUnix(QDateTime(before, QTime(9, 30)).toSecsSinceEpoch()), 41);
        QCoreApplication::processEvents();
        show();
        ASSERT_EQ(picker()->lineEdit()->text(), "15/12/2026");
        QSignalSpy announcements(store.get(), &XQWooProductComplementaryDataStore::objectWillChange);
        c.act(*this);
        QCoreApplication::processEvents();
        EXPECT_EQ(announcements.count(), c.stored ? 1 : 0);
        ASSERT_TRUE(record().metadata.eventDate.has_value());
        const QDateTime stored =
            QDateTime::fromMSecsSinceEpoch(qint64(record().metadata.eventDate->secondsSince1970 * 1000.0));
        EXPECT_EQ(stored.date(), c.stored.value_or(before));
        // The time of day of the stored date stays.
        EXPECT_EQ(stored.time(), QTime(9, 30));
        EXPECT_EQ(picker()->lineEdit()->text(), XQDateField::format(c.stored.value_or(before)));
        window.reset();
    }
}

// An edit under way ends, and stores what it spells, when the field goes without the focus
// leaving it: its window closed or hidden, its row hidden, its view or its window deleted (the view
// takes the edit while it is whole, before Qt hides and deletes the field), the view moved to
// another product's record (the date goes to the record it was typed for). Text that spells no day
// stores nothing then either.
TEST_F(LaunchDateTest, AnEditUnderWayIsStoredWhenTheFieldGoes) {
    const QDate before(2026, 12, 15);
    const QDate typed(2024, 12, 12);
    struct Case {
        const char* name;
        const char* keys;
        std::optional<QDate> stored; // nothing: the stored date stays
        std::function<void(LaunchDateTest&)> goAway;
    };
    const Case cases[] = {
        {"the window closed", "12/12/2024", typed, [](LaunchDateTest& t) { t.window->close(); }},
        {"the window hidden", "12/12/2024", typed, [](LaunchDateTest& t) { t.window->hide(); }},
        {"the row hidden", "12122024", typed, [](LaunchDateTest& t) { t.view->hide(); }},
        {"the view deleted", "12/12/2024", typed,
         [](LaunchDateTest& t) {
             delete t.view;
             t.view = nullptr;
         }},
        {"the window deleted while shown", "12/12/2024", typed,
         [](LaunchDateTest& t) {
             t.window.reset();
             t.view = nullptr;
         }},
        {"the view moved to another product", "12/12/2024", typed,
         [](LaunchDateTest& t) {
             const size_t other = t.store->recordIndex(42);
             t.view->setRecordIndex(other);
             EXPECT_FALSE(t.store->dataList()[other].metadata.eventDate.has_value());
             EXPECT_EQ(t.picker()->lineEdit()->text(), XQDateField::format(QDate::currentDate()));
         }},
        {"no day typed, the window closed", "31/02/2024", std::nullopt,
         [](LaunchDateTest& t) { t.window->close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        store->setEventDate(xq::Date::fromUnix(QDateTime(before, QTime(9, 30)).toSecsSinceEpoch()), 41);
        QCoreApplication::processEvents();
        show();
        focusPicker();
        for (const char key : std::string(c.keys))
            QTest::keyClick(picker(), key);
        ASSERT_TRUE(picker()->isEditing());
        QSignalSpy announcements(store.get(), &XQWooProductComplementaryDataStore::objectWillChange);
        c.goAway(*this);
        QCoreApplication::processEvents();
        const QDateTime stored =
            QDateTime::fromMSecsSinceEpoch(qint64(record().metadata.eventDate->secondsSince1970 * 1000.0));
        EXPECT_EQ(stored.date(), c.stored.value_or(before));
        EXPECT_EQ(stored.time(), QTime(9, 30));
        EXPECT_GE(announcements.count(), c.stored ? 1 : 0);
        if (!c.stored) {
            EXPECT_EQ(announcements.count(), 0);
        }
        if (view) {
            EXPECT_FALSE(picker()->isEditing());
        }
        window.reset();
    }
}

// The field draws as the date edit with a calendar pop-up that it stands for: the same size and
// the same pixels, in the default and the application's dark palette, with the launch date's font.
TEST(DateFieldLook, IsThatOfADateEdit) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "default");
        QWidget window;
        if (dark)
            window.setPalette(XQUIStyle::darkPalette());
        auto* line = new QHBoxLayout(&window);
        auto* edit = new QDateEdit(QDate(2025, 6, 24), &window);
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        auto* field = new XQDateField(&window);
        field->setDate(QDate(2025, 6, 24));
        auto* elsewhere = new QLineEdit(&window);
        for (QWidget* w : {static_cast<QWidget*>(edit), static_cast<QWidget*>(field)}) {
            w->setFixedWidth(110);
            w->setFont(XQUIStyle::font(XQUITextStyle::caption, w));
            line->addWidget(w);
        }
        line->addWidget(elsewhere);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        elsewhere->setFocus();
        EXPECT_EQ(field->sizeHint().height(), edit->sizeHint().height());
        EXPECT_EQ(field->size(), edit->size());
        EXPECT_EQ(field->grab().toImage(), edit->grab().toImage());
    }
}

// The field's text box is the widest date of its format, placed where its line edit draws text:
// at every size of its font the ink of the widest date lies within textRect(), which is no wider
// than the date needs with the style's cursor beside it.
TEST(DateFieldLook, ItsTextBoxIsTheWidestDateWhereTheLineEditDrawsIt) {
    for (const qreal scale : {1.0, 1.5, 2.5}) {
        SCOPED_TRACE(scale);
        QWidget window;
        auto* line = new QHBoxLayout(&window);
        auto* field = new XQDateField(&window);
        QFont font = XQUIStyle::font(XQUITextStyle::body, field);
        font.setPointSizeF(font.pointSizeF() * scale);
        field->setFont(font);
        line->addWidget(field);
        line->addStretch(1);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Measured as one text (its digits' advances need not be whole pixels each).
        const QFontMetrics metrics(field->lineEdit()->font());
        for (const char* date : {"00/00/0000", "28/08/2028", "11/11/1111"})
            EXPECT_GE(field->textWidthNeeded(), metrics.horizontalAdvance(QString::fromLatin1(date))) << date;
        const QRect text = field->textRect();
        EXPECT_GE(text.width(), field->textWidthNeeded());
        // Drawn in black on white, the widest date's ink stays in the text box.
        field->setDate(QDate(2028, 8, 28));
        QPalette palette = field->lineEdit()->palette();
        palette.setColor(QPalette::Base, Qt::white);
        palette.setColor(QPalette::Text, Qt::black);
        field->lineEdit()->setPalette(palette);
        const QImage drawn = field->lineEdit()->grab().toImage();
        int left = drawn.width(), right = -1;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                if (qGray(drawn.pixel(x, y)) < 128) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        ASSERT_GE(right, 0);
        const QRect inEdit = text.translated(-field->lineEdit()->pos());
        EXPECT_GE(left, inEdit.left() - 1);
        EXPECT_LE(right, inEdit.right() + 1);
        EXPECT_LE(left - inEdit.left(), 2) << "the text starts where the box does";
    }
}

// The launch date's calendar names its month and its days in the program's words, as the order
// cards and the charts beside it do, whatever the locale the program runs in; its week starts on
// the locale's first day.
TEST_F(LaunchDateTest, TheCalendarNamesMonthsAndDaysInTheProgramsWords) {
    struct Case {
        QLocale locale;
        Qt::DayOfWeek firstDay;
    };
    const Case cases[] = {{QLocale(QLocale::Italian, QLocale::Italy), Qt::Monday},
                          {QLocale(QLocale::German, QLocale::Germany), Qt::Monday},
                          {QLocale(QLocale::English, QLocale::UnitedStates), Qt::Sunday}};
    const QLocale before;
    const QLocale words = xq::wordsLocale();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        QLocale::setDefault(c.locale);
        SetUp();
        show();
        openCalendar();
        QCalendarWidget* calendar = picker()->calendarWidget();
        ASSERT_TRUE(calendar->isVisible());
        calendar->setCurrentPage(2026, 12);
        auto* month = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
        ASSERT_NE(month, nullptr);
        EXPECT_EQ(month->text(), QStringLiteral("December"));
        QStringList menu;
        for (QAction* action : month->menu()->actions())
            menu << action->text();
        EXPECT_EQ(menu.value(0), QStringLiteral("January"));
        EXPECT_EQ(menu.value(11), QStringLiteral("December"));
        // The header row of the days: their short names, from the locale's first day of the week.
        auto* days = calendar->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
        ASSERT_NE(days, nullptr);
        QStringList header;
        QStringList expected;
        for (int column = 0; column < 7; ++column) {
            header << days->model()->index(0, column).data().toString();
            expected << words.dayName((int(c.firstDay) - 1 + column) % 7 + 1, QLocale::ShortFormat);
        }
        EXPECT_EQ(header, expected);
        QTest::keyClick(calendar->focusWidget() ? calendar->focusWidget() : calendar, Qt::Key_Escape);
        window.reset();
    }
    QLocale::setDefault(before);
}
