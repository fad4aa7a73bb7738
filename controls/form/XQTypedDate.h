#pragma once

#include <QChar>
#include <QDate>
#include <QLocale>
#include <QString>
#include <optional>

// How the application's date field (XQDateField) writes a date and reads what a person typed:
// pure functions of the text, the locale and today, apart from the widget.
namespace xq {

// The locale of the program's own words (its sentences, the month names of its dates and charts):
// English, whatever the process's locale, so one screen never mixes two languages. Numbers and the
// date field's own order follow their own rules.
QLocale wordsLocale();

// The days a typed date may name: those a date edit offers, less the last day of the year 9999,
// which in a zone west of Greenwich is already the year 10000 in UTC, beyond what a record holds.
QDate earliestTypedDay();
QDate latestTypedDay();

// How the field writes a date in `locale` (a QDate format: "M/d/yyyy", "dd.MM.yyyy"): the order
// and the separators of the locale's short form, the year always with four digits. The C locale,
// which is no person's, writes "dd/MM/yyyy".
QString shownDateFormat(const QLocale& locale);
// The date as the field shows it in `locale` (en_US 12/16/2026, de_DE 16.12.2026).
QString shownDate(const QDate& date, const QLocale& locale);
// The field's form with every digit `digit` ("00/00/0000" in it_IT), as wide as the widest date
// of the form when `digit` is the font's widest.
QString shownDateOfDigit(const QLocale& locale, QChar digit);

// What a text says as a date in `locale`: a calendar day between earliestTypedDay() and
// latestTypedDay(), or an invalid date and why the text is none, one English sentence fit to show
// under the field (the text quoted, cut to a few characters; a month named in English whatever the
// locale: "“31.02.2027” is no date: February 2027 has 28 days.").
//
// Read are: the locale's own numeric order with one separator between the parts (blanks around it
// allowed; "/", ".", "-" or the locale's own) and a day and month of one or two digits; eight
// digits in a row in the locale's order (12162026 in en_US, 16122026 in de_DE); the ISO order
// year-month-day whenever the year comes first with four digits (2027-01-31 everywhere); the
// locale's long form with or without its weekday, its month names full or short, whatever their
// case ("16. Dezember 2026", "December 16, 2026"). A year has four digits or two: a two-digit year
// is the one within 80 years before and 19 years after `today`'s year (in 2026: 46 is 1946, 45 is
// 2045), the window the CLDR's short formats are read with. Any Unicode decimal digits count as
// digits (Arabic-Indic ١٦/١٢/٢٠٢٦, fullwidth １６), and no-break blanks as blanks.
struct TypedDate {
    QDate date;
    QString refusal;

    bool isRefused() const { return !refusal.isEmpty(); }
};
TypedDate readTypedDate(const QString& text, const QLocale& locale, const QDate& today);

// Up or Down over a typed text with the cursor at `cursor`: the text spells a date (read as
// readTypedDate reads it) and `steps` days, months or years later, by the part under the cursor
// (the digit run it stands in or just after, else the next one; in eight digits in a row, the part
// of the locale's order it stands in; a date in words steps its day), shown in the field's form
// with the cursor at the end of the same part. Nothing when the text spells no date or the step
// leaves the days a typed date may name.
struct SteppedDate {
    QString text;
    int cursor = 0;
};
std::optional<SteppedDate> stepTypedDate(const QString& text, int cursor, int steps, const QLocale& locale,
                                         const QDate& today);

} // namespace xq
