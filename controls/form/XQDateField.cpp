#include "XQDateField.h"

#include "XQUICaptionText.h"
#include "XQUIOneLine.h"
#include "XQUIStyle.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCalendarWidget>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QScreen>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <vector>

namespace {

// The days the field takes: those a date edit offers, less the last day of the year 9999, which in
// a zone west of Greenwich is already the year 10000 in UTC, beyond what a record can hold.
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

QStyleOptionComboBox comboOption(const QWidget* field) {
    QStyleOptionComboBox option;
    option.initFrom(field);
    option.editable = true;
    option.frame = true;
    option.subControls = QStyle::SC_ComboBoxFrame | QStyle::SC_ComboBoxEditField | QStyle::SC_ComboBoxArrow;
    return option;
}

} // namespace

// The calendar under the field. A click outside closes it; the click that closes it on the field's
// arrow does not open it again.
class XQDateFieldPopup final : public QWidget {
public:
    explicit XQDateFieldPopup(XQDateField* field) : QWidget(field, Qt::Popup), m_field(field) {
        setAttribute(Qt::WA_WindowPropagation);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        calendar = new QCalendarWidget(this);
        calendar->setObjectName(QStringLiteral("dateFieldCalendar"));
        calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        // The calendar's own date entry reads the locale's short format, and a text it cannot read
        // as its first day: a date is typed in the field instead (eventFilter).
        calendar->setDateEditEnabled(false);
        if (auto* days = calendar->findChild<QAbstractItemView*>())
            days->installEventFilter(this);
        layout->addWidget(calendar);
    }

    QCalendarWidget* calendar;

protected:
    // A digit typed over the days closes the calendar and starts a new date in the field, read as
    // every typed date is (Return, leaving the field); other characters do nothing there.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return QWidget::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        if (!isVisible()) {
            // Keys typed before the calendar closed still come here: they go on to the field, as
            // typed (the rest of the date, the Return that ends it), never to the calendar.
            QKeyEvent typed(QEvent::KeyPress, key->key(), key->modifiers(), text, key->isAutoRepeat());
            QCoreApplication::sendEvent(m_field, &typed);
            return true;
        }
        if (text.size() != 1 || !text.front().isPrint() ||
            (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
            return QWidget::eventFilter(watched, event);
        if (text.front().isDigit()) {
            hide();
            // The keyboard stays with the field's window, whatever window the platform would
            // make active once the pop-up is gone.
            m_field->window()->activateWindow();
            m_field->setFocus(Qt::PopupFocusReason);
            m_field->m_typed = false;
            QKeyEvent typed(QEvent::KeyPress, key->key(), key->modifiers(), text);
            QCoreApplication::sendEvent(m_field, &typed);
        }
        return true;
    }

    void mousePressEvent(QMouseEvent* event) override {
        QRect arrow = m_field->arrowRect();
        arrow.moveTo(m_field->mapToGlobal(arrow.topLeft()));
        if (arrow.contains(event->globalPosition().toPoint()) || rect().contains(event->position().toPoint()))
            setAttribute(Qt::WA_NoMouseReplay);
        QWidget::mousePressEvent(event);
    }
    // The field's arrow is drawn raised again.
    void hideEvent(QHideEvent* event) override {
        QWidget::hideEvent(event);
        m_field->update();
    }

private:
    XQDateField* m_field;
};

XQDateField::XQDateField(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setAttribute(Qt::WA_MacShowFocusRect);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);

    // The text is the field's child; the field holds the focus and hands it the keys it lets
    // through, as a spin box does with its text.
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("dateFieldText"));
    m_edit->setFrame(false);
    m_edit->setFocusProxy(this);
    m_edit->setAcceptDrops(false);
    // A long form with its weekday ("Wednesday, December 16, 2026") fits.
    m_edit->setMaxLength(48);
    // A date pasted from a spreadsheet's cell comes with its line break: a blank, as typed.
    XQUIOneLine::keep(m_edit);
    connect(m_edit, &QLineEdit::textEdited, this, [this] {
        m_typed = true;
        m_pending = true;
        // A new text: the reason the last one was refused no longer applies.
        clearRefusal();
    });
    // A paste from the text's menu, like one from the keyboard, brings a new date when no edit is
    // under way.
    m_edit->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_edit, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = m_edit->createStandardContextMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // The menu's Paste is the action titled as the text's own (its shortcut follows a tab).
        for (QAction* action : menu->actions()) {
            if (!action->text().startsWith(QLineEdit::tr("&Paste")))
                continue;
            disconnect(action, &QAction::triggered, m_edit, nullptr);
            connect(action, &QAction::triggered, this, [this] {
                if (!m_typed)
                    m_edit->selectAll();
                m_edit->paste();
            });
        }
        menu->popup(m_edit->mapToGlobal(at));
    });

    auto* popup = new XQDateFieldPopup(this);
    m_popup = popup;
    m_calendar = popup->calendar;
    m_calendar->setDateRange(earliestDay, latestDay);
    const auto choose = [this](const QDate& day) {
        m_popup->hide();
        if (!day.isValid())
            return;
        setDate(day);
        clearRefusal();
        emit picked(day);
    };
    connect(m_calendar, &QCalendarWidget::clicked, this, choose);
    connect(m_calendar, &QCalendarWidget::activated, this, choose);

    setDate(QDate::currentDate());
    layoutEdit();
}

XQDateField::~XQDateField() {
    // What was typed is not lost with the field: a field commits when it goes.
    finishEdit();
}

void XQDateField::commitEdit() {
    finishEdit();
}

void XQDateField::listen(const XQOwnerGuard& guard, QObject* owner, Announcement onEntered,
                         Announcement onPicked) {
    if (onEntered)
        connect(this, &XQDateField::entered, owner,
                [guard, onEntered = std::move(onEntered)](const QDate& date) {
                    if (guard.ownerIsWhole())
                        onEntered(date);
                });
    if (onPicked)
        connect(this, &XQDateField::picked, owner,
                [guard, onPicked = std::move(onPicked)](const QDate& date) {
                    if (guard.ownerIsWhole())
                        onPicked(date);
                });
}

QDate XQDateField::minimumDate() const {
    return earliestDay;
}

QDate XQDateField::maximumDate() const {
    return latestDay;
}

void XQDateField::setDate(const QDate& date) {
    if (date.isValid())
        m_date = std::clamp(date, earliestDay, latestDay);
    m_typed = false;
    m_pending = false;
    // The same text again keeps the cursor and the selection where the user put them.
    const QString text = format(m_date, locale());
    if (m_edit->text() != text)
        m_edit->setText(text);
}

QString XQDateField::displayFormat(const QLocale& locale) {
    return formatPattern(dateForm(locale));
}

QString XQDateField::format(const QDate& date, const QLocale& locale) {
    return locale.toString(date, displayFormat(locale));
}

QDate XQDateField::parse(const QString& text, const QLocale& locale) {
    return read(text, locale).date;
}

XQDateField::Reading XQDateField::read(const QString& typed, const QLocale& locale, const QDate& today) {
    const QString text = plainText(typed);
    const QString example = format(QDate(today.year(), 12, 31), locale);
    const QString iso = QDate(today.year(), 12, 31).toString(Qt::ISODate);
    const auto refused = [&](const QString& why) { return Reading{QDate(), why}; };
    const auto noDate = [&] {
        return refused(
            QStringLiteral("%1 is no date: type it as %2, or %3.").arg(quoted(typed), example, iso));
    };
    if (text.isEmpty())
        return refused(QStringLiteral("Type a date, such as %1.").arg(example));
    const auto inRange = [&](const QDate& date) {
        if (date < earliestDay || date > latestDay)
            return refused(QStringLiteral("%1 is outside the calendar's days: type a date from %2 to %3.")
                               .arg(quoted(typed), format(earliestDay, locale), format(latestDay, locale)));
        return Reading{date, {}};
    };
    const bool hasLetters = std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
    if (hasLetters) {
        // The locale's long form, with or without the weekday, the month's name full or short.
        QStringList forms;
        static const QRegularExpression weekday(QStringLiteral("d{4}[,.]?\\s*"));
        for (const QLocale::FormatType type : {QLocale::LongFormat, QLocale::ShortFormat}) {
            const QString form = locale.dateFormat(type);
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
                const QString candidate = commas ? text : withoutCommas(text);
                QDate date = locale.toDate(candidate, commas ? form : withoutCommas(form));
                if (!date.isValid()) {
                    // Month names are matched whatever their case.
                    date = locale.toDate(candidate.toLower(), commas ? form : withoutCommas(form));
                }
                if (!date.isValid())
                    continue;
                if (!form.contains(QStringLiteral("yyyy")))
                    date = QDate(fullYear(date.year() % 100, today), date.month(), date.day());
                return inRange(date);
            }
        }
        return noDate();
    }
    // Numbers: the digit runs and what stands between them.
    const auto runs = digitRuns(text);
    if (runs.empty() || !text.front().isDigit() || !text.back().isDigit())
        return noDate();
    const auto length = [](const std::pair<int, int>& run) { return run.second - run.first; };
    const auto number = [&](const std::pair<int, int>& run) {
        return text.mid(run.first, length(run)).toInt();
    };
    const DateForm form = dateForm(locale);
    std::array<char, 3> order = form.order;
    std::array<int, 3> values{};
    std::array<int, 3> lengths{};
    if (runs.size() == 1 && length(runs[0]) == 8) {
        // Eight digits in a row, in the locale's order.
        int at = 0;
        for (size_t i = 0; i < 3; ++i) {
            const int size = order[i] == 'y' ? 4 : 2;
            values[i] = text.mid(at, size).toInt();
            lengths[i] = size;
            at += size;
        }
    } else if (runs.size() == 3) {
        // Between two parts one separator, blanks around it allowed.
        for (size_t i = 0; i + 1 < runs.size(); ++i) {
            int marks = 0;
            for (int at = runs[i].second; at < runs[i + 1].first; ++at) {
                if (!isSeparator(text.at(at)))
                    return noDate();
                marks += text.at(at) != u' ';
            }
            if (marks > 1)
                return noDate();
        }
        // A year of four digits first is the ISO order, in every locale.
        if (length(runs[0]) == 4)
            order = {'y', 'M', 'd'};
        for (size_t i = 0; i < 3; ++i) {
            values[i] = number(runs[i]);
            lengths[i] = length(runs[i]);
        }
    } else {
        return noDate();
    }
    int day = 0, month = 0, year = 0;
    for (size_t i = 0; i < 3; ++i) {
        if (order[i] == 'y') {
            if (lengths[i] != 4 && lengths[i] != 2)
                return refused(QStringLiteral("%1 is no date: type the year with four digits, as in %2.")
                                   .arg(quoted(typed), example));
            year = lengths[i] == 2 ? fullYear(values[i], today) : values[i];
        } else {
            if (lengths[i] > 2)
                return noDate();
            (order[i] == 'd' ? day : month) = values[i];
        }
    }
    if (month < 1 || month > 12)
        return refused(QStringLiteral("%1 is no date: there is no month %2.").arg(quoted(typed)).arg(month));
    const QDate first(year, month, 1);
    if (!first.isValid())
        return noDate();
    if (day < 1 || day > first.daysInMonth())
        return refused(
            QStringLiteral("%1 is no date: %2 has %3 days.")
                .arg(quoted(typed), locale.standaloneMonthName(month) + u' ' + QString::number(year))
                .arg(first.daysInMonth()));
    return inRange(QDate(year, month, day));
}

void XQDateField::setRefusal(const QString& reason) {
    if (reason == m_refusal)
        return;
    m_refusal = reason;
    emit refusalChanged(reason);
}

void XQDateField::clearRefusal() {
    setRefusal({});
}

XQUICaptionMessage* XQDateField::makeRefusalLine(QWidget* parent) {
    auto* line = new XQUICaptionMessage(XQUIColor::destructive, QMargins(), parent);
    line->setObjectName(QStringLiteral("dateRefusal"));
    line->setMessage(m_refusal);
    connect(this, &XQDateField::refusalChanged, line, &XQUICaptionMessage::setMessage);
    return line;
}

void XQDateField::finishEdit() {
    if (!m_pending)
        return;
    const Reading typed = read(m_edit->text(), locale());
    setDate(typed.date.isValid() ? typed.date : m_date);
    setRefusal(typed.refusal);
    emit entered(typed.date);
}

void XQDateField::dropEdit() {
    setDate(m_date);
}

void XQDateField::step(int steps) {
    const QLocale here = locale();
    const QString text = m_edit->text();
    const QDate shown = parse(text, here);
    if (!shown.isValid())
        return;
    // The part under the cursor: the digit run it stands in or just after, else the next one; in
    // eight digits in a row, the part of the locale's order the cursor stands in. A date written
    // in words steps its day.
    const DateForm form = dateForm(here);
    std::array<char, 3> order = form.order;
    const int at = m_edit->cursorPosition();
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
        return;
    const QString stepped = format(next, here);
    m_edit->setText(stepped);
    // The cursor stays in its part: at the end of its digits.
    const auto steppedRuns = digitRuns(stepped);
    if (steppedRuns.size() == 3)
        for (size_t i = 0; i < 3; ++i)
            if (form.order[i] == part)
                m_edit->setCursorPosition(steppedRuns[i].second);
    m_typed = false;
    m_pending = true;
}

bool XQDateField::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // The text's own keys (Ctrl+A, Ctrl+C, Home...) win over the window's shortcuts.
        m_edit->event(event);
        if (event->isAccepted())
            return true;
        break;
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
    case QEvent::HoverLeave: {
        const bool over = event->type() != QEvent::HoverLeave &&
                          arrowRect().contains(static_cast<QHoverEvent*>(event)->position().toPoint());
        if (over != m_hoverArrow) {
            m_hoverArrow = over;
            update();
        }
        break;
    }
    default:
        break;
    }
    return QWidget::event(event);
}

void XQDateField::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const QString text = event->text();
    const bool plain = !(modifiers & ~Qt::ShiftModifier);
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // An unchanged field lets Return through, as any field does.
        if (!m_pending) {
            event->ignore();
            return;
        }
        finishEdit();
        event->accept();
        return;
    }
    if (key == Qt::Key_Escape) {
        if (!m_pending) {
            event->ignore();
            return;
        }
        dropEdit();
        event->accept();
        return;
    }
    if (key == Qt::Key_F4 || ((key == Qt::Key_Down || key == Qt::Key_Up) && (modifiers & Qt::AltModifier))) {
        if (key != Qt::Key_Up)
            showCalendar();
        event->accept();
        return;
    }
    if ((key == Qt::Key_Up || key == Qt::Key_Down) && !modifiers) {
        step(key == Qt::Key_Up ? 1 : -1);
        event->accept();
        return;
    }
    if (plain && text.size() == 1 && text.front().isPrint()) {
        const QChar c = text.front();
        event->accept();
        if (c.isLetterOrNumber()) {
            // The first digit or letter starts a new date, wherever the cursor or selection stands.
            if (!m_typed) {
                m_edit->clear();
                m_typed = true;
                m_pending = true;
            }
        } else if (!m_typed) {
            // A separator only follows a typed part.
            return;
        }
        m_edit->event(event);
        return;
    }
    if (event->matches(QKeySequence::Paste) && !m_typed)
        m_edit->selectAll();
    m_edit->event(event);
    if (!event->isAccepted())
        QWidget::keyPressEvent(event);
}

void XQDateField::keyReleaseEvent(QKeyEvent* event) {
    m_edit->event(event);
    if (!event->isAccepted())
        QWidget::keyReleaseEvent(event);
}

void XQDateField::focusInEvent(QFocusEvent* event) {
    m_edit->event(event);
    QWidget::focusInEvent(event);
    update();
}

void XQDateField::focusOutEvent(QFocusEvent* event) {
    m_edit->event(event);
    QWidget::focusOutEvent(event);
    update();
    // A pop-up (the calendar, a menu) or another window taking the focus for a while is no end of
    // the edit: the focus comes back here.
    if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason)
        return;
    finishEdit();
}

void XQDateField::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The screen or the window that holds the field goes (a change of tab, the window's close, the
    // quit): the edit ends as if the focus had left. A window only minimised comes back to the
    // edit as it was.
    if (!event->spontaneous())
        finishEdit();
}

void XQDateField::mousePressEvent(QMouseEvent* event) {
    // The arrow's column, from its left edge to the box's right edge, at any height.
    const QRect arrow = arrowRect();
    if (event->button() == Qt::LeftButton && arrow.isValid() && event->position().x() >= arrow.left()) {
        showCalendar();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void XQDateField::wheelEvent(QWheelEvent* event) {
    // The wheel scrolls the form around the field, focused or not: a date changes by the keys only.
    event->ignore();
}

void XQDateField::showCalendar() {
    if (m_popup->isVisible())
        return;
    // The calendar opens on the date the text spells while it spells one, else on the shown one.
    const QDate typed = parse(m_edit->text(), locale());
    m_calendar->setSelectedDate(typed.isValid() ? typed : m_date);
    const QSize size = m_popup->sizeHint();
    QPoint below = mapToGlobal(rect().bottomLeft());
    const QPoint above = mapToGlobal(rect().topLeft());
    QScreen* screen = QGuiApplication::screenAt(below);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect room = screen->availableGeometry();
        below.setX(std::max(std::min(below.x(), room.right() - size.width()), room.left()));
        if (below.y() + size.height() > room.bottom())
            below.setY(above.y() - size.height());
        below.setY(std::max(std::min(below.y(), room.bottom() - size.height()), room.top()));
    }
    m_popup->resize(size);
    m_popup->move(below);
    m_calendar->setFocus(Qt::PopupFocusReason);
    m_popup->show();
    update();
}

QRect XQDateField::arrowRect() const {
    const QStyleOptionComboBox option = comboOption(this);
    return style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this);
}

void XQDateField::layoutEdit() {
    const QStyleOptionComboBox option = comboOption(this);
    m_edit->setGeometry(
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this));
}

void XQDateField::paintEvent(QPaintEvent*) {
    // Drawn as a date edit with a calendar pop-up draws itself: an editable combo box.
    QStyleOptionComboBox option = comboOption(this);
    if (m_hoverArrow)
        option.activeSubControls = QStyle::SC_ComboBoxArrow;
    if (m_popup->isVisible())
        option.state |= QStyle::State_Sunken;
    else
        option.state &= ~QStyle::State_Sunken;
    QStylePainter painter(this);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
}

void XQDateField::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutEdit();
}

void XQDateField::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::LocaleChange) {
        updateGeometry();
        layoutEdit();
    }
    // The date in the new locale's form; what is being typed stays.
    if (event->type() == QEvent::LocaleChange && !m_pending)
        setDate(m_date);
}

int XQDateField::textWidthNeeded() const {
    // The widest date the format writes: each of its digits the font's widest, its separators as
    // they are.
    const QFontMetrics metrics(m_edit->font());
    QChar widest = u'0';
    for (QChar c = u'0'; c <= u'9'; c = QChar(c.unicode() + 1))
        if (metrics.horizontalAdvance(c) > metrics.horizontalAdvance(widest))
            widest = c;
    // The locale's digits, where they are not the ASCII ones.
    const QString zero = locale().zeroDigit();
    if (zero.size() == 1 && zero.front() != u'0') {
        widest = zero.front();
        for (int digit = 1; digit < 10; ++digit) {
            const QChar c(zero.front().unicode() + digit);
            if (metrics.horizontalAdvance(c) > metrics.horizontalAdvance(widest))
                widest = c;
        }
    }
    const DateForm form = dateForm(locale());
    QString text;
    for (size_t i = 0; i < 3; ++i) {
        text += QString(form.order[i] == 'y' ? 4 : 2, widest);
        if (i < 2)
            text += form.separators[i];
    }
    return metrics.horizontalAdvance(text);
}

int XQDateField::textSideMargin() const {
    // Where a line edit of the field's font and style puts the start of its text, past its contents'
    // edge: the middle of its cursor at the start of an empty text, as it tells an input method,
    // less the half of the style's cursor past the cursor's own position. Measured once for each
    // font and style.
    if (m_sideMargin && m_sideMargin->font == m_edit->font() && m_sideMargin->style == m_edit->style())
        return m_sideMargin->pixels;
    QLineEdit probe;
    probe.setStyle(m_edit->style());
    probe.setFrame(m_edit->hasFrame());
    probe.setFont(m_edit->font());
    probe.resize(std::max(m_edit->width(), textWidthNeeded() * 2), std::max(m_edit->height(), 1));
    const QRectF cursor = probe.inputMethodQuery(Qt::ImCursorRectangle).toRectF();
    const int cursorWidth = probe.style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, &probe);
    const int start = qRound(cursor.center().x() - (cursorWidth - 1) / 2.0);
    m_sideMargin =
        SideMargin{m_edit->font(), m_edit->style(), std::max(0, start - probe.contentsRect().left())};
    return m_sideMargin->pixels;
}

QRect XQDateField::textRect() const {
    // Where the text draws it: the line edit's contents, less its text margins and the room the line
    // edit keeps on either side of its text.
    const QMargins margins = m_edit->textMargins();
    const int side = textSideMargin();
    const QRect inside = m_edit->contentsRect().marginsRemoved(margins).adjusted(side, 0, -side, 0);
    return inside.translated(m_edit->pos());
}

QList<XQUIDrawnText> XQDateField::wholeTexts() const {
    return {{m_edit->text(), textRect(), m_edit->font(), Qt::AlignLeft | Qt::AlignVCenter}};
}

QSize XQDateField::sizeHint() const {
    ensurePolished();
    // The widest date, room for the style's cursor and what the line edit keeps around its text, then the
    // style's frame and arrow around the text, measured as the style lays them out.
    const QMargins margins = m_edit->textMargins() + m_edit->contentsMargins();
    const int cursorWidth = m_edit->style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, m_edit);
    const int textWidth =
        textWidthNeeded() + 2 * textSideMargin() + cursorWidth + margins.left() + margins.right();
    const int textHeight = m_edit->sizeHint().height();
    QStyleOptionComboBox option = comboOption(this);
    const QSize trial(textWidth + 400, textHeight + 40);
    option.rect = QRect(QPoint(0, 0), trial);
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // As high as a date edit with a calendar pop-up.
    QStyleOptionSpinBox spin;
    spin.initFrom(this);
    spin.frame = true;
    spin.buttonSymbols = QAbstractSpinBox::UpDownArrows;
    spin.subControls = QStyle::SC_ComboBoxFrame | QStyle::SC_ComboBoxEditField | QStyle::SC_ComboBoxArrow;
    const int height =
        style()->sizeFromContents(QStyle::CT_SpinBox, &spin, QSize(textWidth, textHeight), this).height();
    return {textWidth + trial.width() - field.width(), height};
}

QSize XQDateField::minimumSizeHint() const {
    return sizeHint();
}
