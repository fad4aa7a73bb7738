// What the date field reads in each locale a person types in, and why it refuses what it does not,
// in the words shown under the field (XQTypedDate.h): the locale's numeric and long forms, ISO,
// two-digit years, digits of other scripts; how it shows a date; Up and Down over a typed text.

#include "XQTypedDate.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <optional>

namespace {

const QDate kToday(2026, 12, 16);
const QLocale us(QLocale::English, QLocale::UnitedStates);
const QLocale de(QLocale::German, QLocale::Germany);
const QLocale it(QLocale::Italian, QLocale::Italy);
const QLocale fr(QLocale::French, QLocale::France);

struct ReadCase {
    QLocale locale;
    const char* text;
    QDate date;
    const char* refusal; // the whole sentence under the field; empty when read
};

void expectRead(const ReadCase& c) {
    SCOPED_TRACE(testing::Message() << c.locale.name().toStdString() << " \"" << c.text << "\"");
    const xq::TypedDate read = xq::readTypedDate(QString::fromUtf8(c.text), c.locale, kToday);
    EXPECT_EQ(read.date, c.date);
    EXPECT_EQ(read.refusal.toStdString(), c.refusal);
    EXPECT_EQ(read.isRefused(), !read.date.isValid());
}

TEST(TypedDate, ReadsEachLocalesFormsAndISO) {
    const ReadCase cases[] = {
        // The locale's numeric order, a day and month of one or two digits.
        {us, "6/4/2026", QDate(2026, 6, 4), ""},
        {us, "12/25/2026", QDate(2026, 12, 25), ""},
        {de, "6.4.2026", QDate(2026, 4, 6), ""},
        {de, "25.12.2026", QDate(2026, 12, 25), ""},
        {it, "6/4/2026", QDate(2026, 4, 6), ""},
        {fr, "6/4/2026", QDate(2026, 4, 6), ""},
        // Any separator of a numeric date, blanks around it allowed.
        {it, "24.06.2025", QDate(2025, 6, 24), ""},
        {it, "24-06-2025", QDate(2025, 6, 24), ""},
        {it, "24 06 2025", QDate(2025, 6, 24), ""},
        {it, " 24 / 6 / 2025 ", QDate(2025, 6, 24), ""},
        {fr, "16\u202F/\u202F12\u00A0/2026", QDate(2026, 12, 16), ""},
        // Eight digits in a row, in the locale's order.
        {us, "12252026", QDate(2026, 12, 25), ""},
        {de, "25122026", QDate(2026, 12, 25), ""},
        {it, "24062025", QDate(2025, 6, 24), ""},
        // ISO, year first, in every locale.
        {us, "2027-01-31", QDate(2027, 1, 31), ""},
        {de, "2027/1/31", QDate(2027, 1, 31), ""},
        {it, "2025-06-24", QDate(2025, 6, 24), ""},
        {fr, "2027-01-31", QDate(2027, 1, 31), ""},
        // The long form, with or without the weekday, the month full or short, in any case.
        {us, "Wednesday, December 16, 2026", QDate(2026, 12, 16), ""},
        {us, "Dec 16, 2026", QDate(2026, 12, 16), ""},
        {us, "december 16 2026", QDate(2026, 12, 16), ""},
        {de, "Mittwoch, 16. Dezember 2026", QDate(2026, 12, 16), ""},
        {de, "16. Dezember 2026", QDate(2026, 12, 16), ""},
        {it, "16 dicembre 2026", QDate(2026, 12, 16), ""},
        {fr, "16 décembre 2026", QDate(2026, 12, 16), ""},
        // Leap days, and the first and last days the field takes.
        {it, "29/02/2024", QDate(2024, 2, 29), ""},
        {it, "14/09/1752", QDate(1752, 9, 14), ""},
        {it, "30/12/9999", QDate(9999, 12, 30), ""},
        // Digits of other scripts are digits.
        {it, "\u0661\u0666/\u0661\u0662/\u0662\u0660\u0662\u0666", QDate(2026, 12, 16), ""},
        {de, "\uFF11\uFF16.\uFF11\uFF12.\uFF12\uFF10\uFF12\uFF16", QDate(2026, 12, 16), ""},
        {us, "\u06F1\u06F2/\u06F1\u06F6/\u06F2\u06F0\u06F2\u06F6", QDate(2026, 12, 16), ""},
    };
    for (const ReadCase& c : cases)
        expectRead(c);
}

// A two-digit year is the one within 80 years before and 19 after today's year.
TEST(TypedDate, ReadsATwoDigitYearNearToday) {
    const ReadCase cases[] = {
        {us, "1/31/27", QDate(2027, 1, 31), ""},   {de, "25.12.26", QDate(2026, 12, 25), ""},
        {it, "25/12/26", QDate(2026, 12, 25), ""}, {fr, "31/01/27", QDate(2027, 1, 31), ""},
        {it, "01/01/45", QDate(2045, 1, 1), ""},   {it, "01/01/46", QDate(1946, 1, 1), ""},
        {it, "01/01/99", QDate(1999, 1, 1), ""},   {it, "01/01/00", QDate(2000, 1, 1), ""},
    };
    for (const ReadCase& c : cases)
        expectRead(c);
    // The window moves with today.
    EXPECT_EQ(xq::readTypedDate(QStringLiteral("01/01/46"), it, QDate(2027, 1, 1)).date, QDate(2046, 1, 1));
}

// A text that is no day says why, in English whatever the locale (a month by its English name), with
// the text quoted and the forms to type instead in the locale's own order.
TEST(TypedDate, SaysWhyATextIsNoDate) {
    const ReadCase cases[] = {
        // A day the month has not.
        {us, "2/31/2027", {}, "“2/31/2027” is no date: February 2027 has 28 days."},
        {de, "31.02.2027", {}, "“31.02.2027” is no date: February 2027 has 28 days."},
        {it, "31/02/2027", {}, "“31/02/2027” is no date: February 2027 has 28 days."},
        {fr, "31/02/2027", {}, "“31/02/2027” is no date: February 2027 has 28 days."},
        {de, "31.04.2026", {}, "“31.04.2026” is no date: April 2026 has 30 days."},
        {it, "29/02/2025", {}, "“29/02/2025” is no date: February 2025 has 28 days."},
        {fr, "32/12/2026", {}, "“32/12/2026” is no date: December 2026 has 31 days."},
        {it, "00/06/2025", {}, "“00/06/2025” is no date: June 2025 has 30 days."},
        // A month there is not.
        {us, "25/12/2026", {}, "“25/12/2026” is no date: there is no month 25."},
        {de, "24.13.2025", {}, "“24.13.2025” is no date: there is no month 13."},
        {it, "24/00/2025", {}, "“24/00/2025” is no date: there is no month 0."},
        {fr, "24/13/2025", {}, "“24/13/2025” is no date: there is no month 13."},
        // A year of other than two or four digits.
        {us, "1/1/026", {}, "“1/1/026” is no date: type the year with four digits, as in 12/31/2026."},
        {de, "01.01.2", {}, "“01.01.2” is no date: type the year with four digits, as in 31.12.2026."},
        {it,
         "24/06/20255",
         {},
         "“24/06/20255” is no date: type the year with four digits, as in 31/12/2026."},
        {fr, "01/01/026", {}, "“01/01/026” is no date: type the year with four digits, as in 31/12/2026."},
        // Beyond the days the field takes.
        {us,
         "9/13/1752",
         {},
         "“9/13/1752” is outside the calendar's days: type a date from 9/14/1752 to 12/30/9999."},
        {de,
         "31.12.9999",
         {},
         "“31.12.9999” is outside the calendar's days: type a date from 14.09.1752 to 30.12.9999."},
        {it,
         "13/09/1752",
         {},
         "“13/09/1752” is outside the calendar's days: type a date from 14/09/1752 to 30/12/9999."},
        {fr,
         "31/12/9999",
         {},
         "“31/12/9999” is outside the calendar's days: type a date from 14/09/1752 to 30/12/9999."},
        // No date at all: words, parts missing or too many, separators doubled or at the ends.
        {us, "next week", {}, "“next week” is no date: type it as 12/31/2026, or 2026-12-31."},
        {de, "nächste Woche", {}, "“nächste Woche” is no date: type it as 31.12.2026, or 2026-12-31."},
        {it, "24//06/2025", {}, "“24//06/2025” is no date: type it as 31/12/2026, or 2026-12-31."},
        {fr, "/24/06/2025", {}, "“/24/06/2025” is no date: type it as 31/12/2026, or 2026-12-31."},
        {it, "24/06/2025/", {}, "“24/06/2025/” is no date: type it as 31/12/2026, or 2026-12-31."},
        {it, "24/06", {}, "“24/06” is no date: type it as 31/12/2026, or 2026-12-31."},
        {it, "240625", {}, "“240625” is no date: type it as 31/12/2026, or 2026-12-31."},
        {it, "2406202", {}, "“2406202” is no date: type it as 31/12/2026, or 2026-12-31."},
        {it, "124/06/2025", {}, "“124/06/2025” is no date: type it as 31/12/2026, or 2026-12-31."},
        {us,
         "December 32, 2026",
         {},
         "“December 32, 2026” is no date: type it as 12/31/2026, or 2026-12-31."},
        {de, "2027", {}, "“2027” is no date: type it as 31.12.2026, or 2026-12-31."},
        // A long text is quoted by its beginning.
        {fr,
         "le premier lundi du mois prochain",
         {},
         "“le premier lundi du moi…” is no date: type it as 31/12/2026, or 2026-12-31."},
        // Nothing typed.
        {us, "", {}, "Type a date, such as 12/31/2026."},
        {de, "  ", {}, "Type a date, such as 31.12.2026."},
        {it, "", {}, "Type a date, such as 31/12/2026."},
        {fr, "", {}, "Type a date, such as 31/12/2026."},
    };
    for (const ReadCase& c : cases)
        expectRead(c);
}

// Shown in the locale's order with a four-digit year, and read back as shown.
TEST(TypedDate, ShowsADateInTheLocalesOrderAndReadsItBack) {
    const struct {
        QLocale locale;
        const char* format;
        const char* shown;
        const char* digits; // the form of the widest date
    } cases[] = {
        {us, "M/d/yyyy", "12/16/2026", "88/88/8888"},
        {de, "dd.MM.yyyy", "16.12.2026", "88.88.8888"},
        {it, "dd/MM/yyyy", "16/12/2026", "88/88/8888"},
        {fr, "dd/MM/yyyy", "16/12/2026", "88/88/8888"},
        {QLocale::c(), "dd/MM/yyyy", "16/12/2026", "88/88/8888"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        EXPECT_EQ(xq::shownDateFormat(c.locale).toStdString(), c.format);
        EXPECT_EQ(xq::shownDate(kToday, c.locale).toStdString(), c.shown);
        EXPECT_EQ(xq::shownDateOfDigit(c.locale, u'8').toStdString(), c.digits);
        for (const QDate day : {kToday, QDate(2027, 1, 5), xq::earliestTypedDay(), xq::latestTypedDay()})
            EXPECT_EQ(xq::readTypedDate(xq::shownDate(day, c.locale), c.locale, kToday).date, day);
    }
}

// Up and Down step the part under the cursor, in the locale's own order, ISO's or that of eight
// digits in a row; the stepped date is shown in the field's form with the cursor after its part.
TEST(TypedDate, StepsThePartUnderTheCursor) {
    const struct {
        QLocale locale;
        const char* text;
        int cursor;
        int steps;
        std::optional<const char*> stepped;
        int cursorAfter;
    } cases[] = {
        {us, "12/16/2026", 1, 1, "1/16/2027", 1},         {us, "12/16/2026", 4, 1, "12/17/2026", 5},
        {us, "12/16/2026", 10, 1, "12/16/2027", 10},      {de, "16.12.2026", 1, 1, "17.12.2026", 2},
        {de, "16.12.2026", 4, 1, "16.01.2027", 5},        {fr, "16/12/2026", 10, 1, "16/12/2027", 10},
        {it, "16/12/2026", 0, -1, "15/12/2026", 2},       {it, "2026-12-16", 0, 1, "16/12/2027", 10},
        {it, "2026-12-16", 6, 1, "16/01/2027", 5},        {it, "16122026", 3, 1, "16/01/2027", 5},
        {it, "16 dicembre 2026", 12, 1, "17/12/2026", 2}, {it, "30/12/9999", 1, 1, std::nullopt, 0},
        {it, "14/09/1752", 1, -1, std::nullopt, 0},       {it, "31/02/2026", 1, 1, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.locale.name().toStdString() << " \"" << c.text << "\", cursor "
                                        << c.cursor << ", " << c.steps);
        const auto stepped =
            xq::stepTypedDate(QString::fromUtf8(c.text), c.cursor, c.steps, c.locale, kToday);
        ASSERT_EQ(stepped.has_value(), c.stepped.has_value());
        if (!stepped)
            continue;
        EXPECT_EQ(stepped->text.toStdString(), *c.stepped);
        EXPECT_EQ(stepped->cursor, c.cursorAfter);
    }
}

} // namespace
