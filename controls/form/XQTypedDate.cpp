#include "XQTypedDate.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace xq {

namespace {

const QDate earliestDay(1752, 9, 14);
const QDate latestDay(9999, 12, 30);

bool isBidiMark(char16_t c) {
    return c == 0x200E || c == 0x200F || c == 0x061C || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

// A typed date's separators: those of every numeric date, and the punctuation of the locale's.
bool isSeparator(QChar c) {
    return c == u'/' || c == u'.' || c == u'-' || c == u' ' || c.isPunct();
}

// The parts of a numeric date in the order a locale writes them, with its separators.
struct DateForm {
    // 'd', 'M' and 'y', in the locale's order.
    std::array<char, 3> order{'d', 'M', 'y'};
    std::array<QString, 2> separators{QStringLiteral("/"), QStringLiteral("/")};
    // Whether the day and the month are written with two digits always.
    bool dayPadded = true;
    bool monthPadded = true;
};

DateForm dateForm(const QLocale& locale) {
    DateForm form;
    // The C locale is no person's: the day first, as the field always wrote it.
    if (locale.language() == QLocale::C)
        return form;
    const QString pattern = locale.dateFormat(QLocale::ShortFormat);
    std::vector<std::pair<char, int>> parts;
    std::vector<QString> between(1);
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern.at(i);
        if (c == u'\'') {
            // Quoted text is text.
            const qsizetype close = pattern.indexOf(u'\'', i + 1);
            between.back() += pattern.mid(i + 1, (close < 0 ? pattern.size() : close) - i - 1);
            i = close < 0 ? pattern.size() : close + 1;
            continue;
        }
        if (c == u'd' || c == u'M' || c == u'y') {
            qsizetype end = i;
            while (end < pattern.size() && pattern.at(end) == c)
                ++end;
            const int count = int(end - i);
            // A weekday's name is no part of the numeric date.
            if (!(c == u'd' && count > 2)) {
                parts.emplace_back(char(c.unicode()), count);
                between.emplace_back();
            }
            i = end;
            continue;
        }
        if (!isBidiMark(c.unicode()))
            between.back() += c;
        ++i;
    }
    if (parts.size() != 3)
        return form;
    std::array<char, 3> order{};
    for (size_t i = 0; i < 3; ++i)
        order[i] = parts[i].first;
    std::array<char, 3> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    if (sorted != std::array<char, 3>{'M', 'd', 'y'})
        return form;
    form.order = order;
    for (size_t i = 0; i < 2; ++i) {
        const QString separator = between[i + 1];
        const bool plain =
            !separator.trimmed().isEmpty() &&
            std::none_of(separator.begin(), separator.end(), [](QChar c) { return c.isLetterOrNumber(); });
        form.separators[i] = plain ? separator : QStringLiteral("/");
    }
    for (const auto& [part, count] : parts) {
        if (part == 'd')
            form.dayPadded = count != 1;
        if (part == 'M')
            form.monthPadded = count != 1;
    }
    return form;
}

QString formatPattern(const DateForm& form) {
    QString pattern;
    for (size_t i = 0; i < 3; ++i) {
        const char part = form.order[i];
        pattern += part == 'y'   ? QStringLiteral("yyyy")
                   : part == 'd' ? (form.dayPadded ? QStringLiteral("dd") : QStringLiteral("d"))
                                 : (form.monthPadded ? QStringLiteral("MM") : QStringLiteral("M"));
        if (i < 2)
            pattern += form.separators[i];
    }
    return pattern;
}

// The text with every decimal digit as its ASCII digit, every blank (no-break ones too) one blank,
// the bidirectional marks gone and the ends trimmed.
QString plainText(const QString& text) {
    QString plain;
    plain.reserve(text.size());
    for (const QChar c : text) {
        if (c.category() == QChar::Number_DecimalDigit && c.digitValue() >= 0)
            plain += QChar(u'0' + c.digitValue());
        else if (isBidiMark(c.unicode()))
            continue;
        else if (c.isSpace())
            plain += u' ';
        else
            plain += c;
    }
    return plain.simplified();
}

// The typed text as a refusal quotes it: a few characters at most.
QString quoted(const QString& text) {
    constexpr qsizetype kMost = 24;
    const QString shown = text.simplified();
    return QStringLiteral("\u201C%1\u201D")
        .arg(shown.size() > kMost ? shown.left(kMost - 1) + u'\u2026' : shown);
}

// The year a two-digit year stands for: the one within 80 years before and 19 after today's.
int fullYear(int twoDigits, const QDate& today) {
    const int first = today.year() - 80;
    int year = first - first % 100 + twoDigits;
    if (year < first)
        year += 100;
    return year;
}

// The digit runs of `text`: their start and end (one past the last digit).
std::vector<std::pair<int, int>> digitRuns(const QString& text) {
    std::vector<std::pair<int, int>> runs;
    for (int i = 0; i < text.size();) {
        if (!text.at(i).isDigit()) {
            ++i;
            continue;
        }
        const int start = i;
        while (i < text.size() && text.at(i).isDigit())
            ++i;
        runs.emplace_back(start, i);
    }
    return runs;
}

// A month's name as the refusals write it: the program speaks English, whatever the locale.
QString englishMonth(int month) {
    return wordsLocale().standaloneMonthName(month);
}

} // namespace

QLocale wordsLocale() {
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

QDate earliestTypedDay() {
    return earliestDay;
}

QDate latestTypedDay() {
    return latestDay;
}

QString shownDateFormat(const QLocale& locale) {
    return formatPattern(dateForm(locale));
}

QString shownDate(const QDate& date, const QLocale& locale) {
    return locale.toString(date, shownDateFormat(locale));
}

QString shownDateOfDigit(const QLocale& locale, QChar digit) {
    const DateForm form = dateForm(locale);
    QString text;
    for (size_t i = 0; i < 3; ++i) {
        text += QString(form.order[i] == 'y' ? 4 : 2, digit);
        if (i < 2)
            text += form.separators[i];
    }
    return text;
}

namespace {

// One reading of a typed text: the text's date, or the refusal that quotes it.
class Reading {
public:
    Reading(const QString& typed, const QLocale& locale, const QDate& today)
        : m_typed(typed), m_text(plainText(typed)), m_locale(locale), m_today(today),
          m_example(shownDate(QDate(today.year(), 12, 31), locale)) {}

    TypedDate date() const {
        if (m_text.isEmpty())
            return refused(QStringLiteral("Type a date, such as %1.").arg(m_example));
        const bool hasLetters =
            std::any_of(m_text.begin(), m_text.end(), [](QChar c) { return c.isLetter(); });
        return hasLetters ? inWords() : inNumbers();
    }

private:
    static TypedDate refused(const QString& why) { return TypedDate{QDate(), why}; }

    TypedDate noDate() const {
        const QString iso = QDate(m_today.year(), 12, 31).toString(Qt::ISODate);
        return refused(
            QStringLiteral("%1 is no date: type it as %2, or %3.").arg(quoted(m_typed), m_example, iso));
    }

    TypedDate inRange(const QDate& date) const {
        if (date < earliestDay || date > latestDay)
            return refused(
                QStringLiteral("%1 is outside the calendar's days: type a date from %2 to %3.")
                    .arg(quoted(m_typed), shownDate(earliestDay, m_locale), shownDate(latestDay, m_locale)));
        return TypedDate{date, {}};
    }

    // The locale's long form, with or without the weekday, the month's name full or short.
    TypedDate inWords() const {
        QStringList forms;
        static const QRegularExpression weekday(QStringLiteral("d{4}[,.]?\\s*"));
        for (const QLocale::FormatType type : {QLocale::LongFormat, QLocale::ShortFormat}) {
            const QString form = m_locale.dateFormat(type);
            QString bare = form;
            bare.remove(weekday);
            bare = bare.trimmed();
            for (const QString& f : {bare, form}) {
                if (!f.contains(QStringLiteral("MMM")))
                    continue;
                forms << f;
                QString shortMonth = f;
                shortMonth.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
                forms << shortMonth;
            }
        }
        forms.removeDuplicates();
        const auto withoutCommas = [](QString t) { return t.remove(u',').simplified(); };
        for (const QString& form : forms) {
            for (const bool commas : {true, false}) {
                const QString candidate = commas ? m_text : withoutCommas(m_text);
                const QString pattern = commas ? form : withoutCommas(form);
                QDate date = m_locale.toDate(candidate, pattern);
                // Month names are matched whatever their case.
                if (!date.isValid())
                    date = m_locale.toDate(candidate.toLower(), pattern);
                if (!date.isValid())
                    continue;
                if (!form.contains(QStringLiteral("yyyy")))
                    date = QDate(fullYear(date.year() % 100, m_today), date.month(), date.day());
                return inRange(date);
            }
        }
        return noDate();
    }

    // Numbers: the digit runs and what stands between them.
    TypedDate inNumbers() const {
        const auto runs = digitRuns(m_text);
        if (runs.empty() || !m_text.front().isDigit() || !m_text.back().isDigit())
            return noDate();
        const auto length = [](const std::pair<int, int>& run) { return run.second - run.first; };
        std::array<char, 3> order = dateForm(m_locale).order;
        std::array<int, 3> values{};
        std::array<int, 3> lengths{};
        if (runs.size() == 1 && length(runs[0]) == 8) {
            // Eight digits in a row, in the locale's order.
            int at = 0;
            for (size_t i = 0; i < 3; ++i) {
                lengths[i] = order[i] == 'y' ? 4 : 2;
                values[i] = m_text.mid(at, lengths[i]).toInt();
                at += lengths[i];
            }
        } else if (runs.size() == 3) {
            if (!oneSeparatorBetween(runs))
                return noDate();
            // A year of four digits first is the ISO order, in every locale.
            if (length(runs[0]) == 4)
                order = {'y', 'M', 'd'};
            for (size_t i = 0; i < 3; ++i) {
                lengths[i] = length(runs[i]);
                values[i] = m_text.mid(runs[i].first, lengths[i]).toInt();
            }
        } else {
            return noDate();
        }
        return fromParts(order, values, lengths);
    }

    // Between two parts one separator, blanks around it allowed.
    bool oneSeparatorBetween(const std::vector<std::pair<int, int>>& runs) const {
        for (size_t i = 0; i + 1 < runs.size(); ++i) {
            int marks = 0;
            for (int at = runs[i].second; at < runs[i + 1].first; ++at) {
                if (!isSeparator(m_text.at(at)))
                    return false;
                marks += m_text.at(at) != u' ';
            }
            if (marks > 1)
                return false;
        }
        return true;
    }

    // The day of the parts in `order` ('d', 'M', 'y'), each with its number of digits.
    TypedDate fromParts(const std::array<char, 3>& order, const std::array<int, 3>& values,
                        const std::array<int, 3>& lengths) const {
        int day = 0, month = 0, year = 0;
        for (size_t i = 0; i < 3; ++i) {
            if (order[i] == 'y') {
                if (lengths[i] != 4 && lengths[i] != 2)
                    return refused(QStringLiteral("%1 is no date: type the year with four digits, as in %2.")
                                       .arg(quoted(m_typed), m_example));
                year = lengths[i] == 2 ? fullYear(values[i], m_today) : values[i];
            } else {
                if (lengths[i] > 2)
                    return noDate();
                (order[i] == 'd' ? day : month) = values[i];
            }
        }
        if (month < 1 || month > 12)
            return refused(
                QStringLiteral("%1 is no date: there is no month %2.").arg(quoted(m_typed)).arg(month));
        const QDate first(year, month, 1);
        if (!first.isValid())
            return noDate();
        if (day < 1 || day > first.daysInMonth())
            return refused(QStringLiteral("%1 is no date: %2 has %3 days.")
                               .arg(quoted(m_typed), englishMonth(month) + u' ' + QString::number(year))
                               .arg(first.daysInMonth()));
        return inRange(QDate(year, month, day));
    }

    const QString& m_typed;
    const QString m_text;
    const QLocale& m_locale;
    const QDate m_today;
    const QString m_example;
};

} // namespace

TypedDate readTypedDate(const QString& text, const QLocale& locale, const QDate& today) {
    return Reading(text, locale, today).date();
}

std::optional<SteppedDate> stepTypedDate(const QString& text, int at, int steps, const QLocale& locale,
                                         const QDate& today) {
    const QDate shown = readTypedDate(text, locale, today).date;
    if (!shown.isValid())
        return std::nullopt;
    const DateForm form = dateForm(locale);
    std::array<char, 3> order = form.order;
    const QString plain = plainText(text);
    const auto runs = digitRuns(text);
    char part = 'd';
    const bool hasLetters = std::any_of(plain.begin(), plain.end(), [](QChar c) { return c.isLetter(); });
    if (!hasLetters && runs.size() == 1) {
        int end = runs[0].first;
        part = order[2];
        for (const char p : order) {
            end += p == 'y' ? 4 : 2;
            if (at <= end) {
                part = p;
                break;
            }
        }
    } else if (!hasLetters && runs.size() == 3) {
        if (runs[0].second - runs[0].first == 4)
            order = {'y', 'M', 'd'};
        part = order[2];
        for (size_t i = 0; i < runs.size(); ++i)
            if (at <= runs[i].second) {
                part = order[i];
                break;
            }
    }
    const QDate next = part == 'd'   ? shown.addDays(steps)
                       : part == 'M' ? shown.addMonths(steps)
                                     : shown.addYears(steps);
    if (!next.isValid() || next < earliestDay || next > latestDay)
        return std::nullopt;
    SteppedDate stepped{shownDate(next, locale), 0};
    stepped.cursor = int(stepped.text.size());
    // The cursor stays in its part: at the end of its digits.
    const auto steppedRuns = digitRuns(stepped.text);
    if (steppedRuns.size() == 3)
        for (size_t i = 0; i < 3; ++i)
            if (form.order[i] == part)
                stepped.cursor = steppedRuns[i].second;
    return stepped;
}

} // namespace xq
