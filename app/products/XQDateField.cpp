#include "XQDateField.h"

#include "XQUIOneLine.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCalendarWidget>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

namespace {

// The days the field takes: those a date edit offers, less the last day of the year 9999, which in
// a zone west of Greenwich is already the year 10000 in UTC, beyond what a record can hold.
const QDate earliestDay(1752, 9, 14);
const QDate latestDay(9999, 12, 30);

// How the field writes a date; its width is that of this format's widest date.
const QString kFormat = QStringLiteral("dd/MM/yyyy");

bool isSeparator(QChar c) {
    return c == u'/' || c == u'.' || c == u'-' || c == u' ';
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
        if (text.size() != 1 || !text.front().isPrint() ||
            (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
            return QWidget::eventFilter(watched, event);
        if (text.front().isDigit()) {
            hide();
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
    m_edit->setMaxLength(16);
    m_edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9/. \\-]*")), m_edit));
    // A date pasted from a spreadsheet's cell comes with its line break: a blank, as typed.
    XQUIOneLine::keep(m_edit);
    connect(m_edit, &QLineEdit::textEdited, this, [this] {
        m_typed = true;
        m_pending = true;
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
    const QString text = format(m_date);
    if (m_edit->text() != text)
        m_edit->setText(text);
}

QString XQDateField::format(const QDate& date) {
    return date.toString(kFormat);
}

QDate XQDateField::parse(const QString& typed) {
    const QString text = typed.trimmed();
    if (text.isEmpty() || !text.front().isDigit() || !text.back().isDigit())
        return {};
    const auto runs = digitRuns(text);
    int day = 0, month = 0, year = 0;
    if (runs.size() == 1 && text.size() == 8) {
        day = text.mid(0, 2).toInt();
        month = text.mid(2, 2).toInt();
        year = text.mid(4, 4).toInt();
    } else if (runs.size() == 3) {
        // Between two parts one separator, blanks around it allowed.
        for (size_t i = 0; i + 1 < runs.size(); ++i) {
            int marks = 0;
            for (int at = runs[i].second; at < runs[i + 1].first; ++at) {
                if (!isSeparator(text.at(at)))
                    return {};
                marks += text.at(at) != u' ';
            }
            if (marks > 1)
                return {};
        }
        const auto length = [](const std::pair<int, int>& run) { return run.second - run.first; };
        if (length(runs[0]) > 2 || length(runs[1]) > 2 || length(runs[2]) != 4)
            return {};
        const auto number = [&](const std::pair<int, int>& run) {
            return text.mid(run.first, run.second - run.first).toInt();
        };
        day = number(runs[0]);
        month = number(runs[1]);
        year = number(runs[2]);
    } else {
        return {};
    }
    const QDate date(year, month, day);
    if (!date.isValid() || date < earliestDay || date > latestDay)
        return {};
    return date;
}

void XQDateField::finishEdit() {
    if (!m_pending)
        return;
    const QDate typed = parse(m_edit->text());
    setDate(typed.isValid() ? typed : m_date);
    emit entered(typed);
}

void XQDateField::dropEdit() {
    setDate(m_date);
}

void XQDateField::step(int steps) {
    const QString text = m_edit->text();
    const QDate shown = parse(text);
    if (!shown.isValid())
        return;
    // The part under the cursor: the digit run it stands in or just after, else the next one.
    const int at = m_edit->cursorPosition();
    const auto runs = digitRuns(text);
    int part = 2;
    if (runs.size() == 1) {
        const int into = at - runs[0].first;
        part = into <= 2 ? 0 : into <= 4 ? 1 : 2;
    } else {
        for (size_t i = 0; i < runs.size(); ++i)
            if (at <= runs[i].second) {
                part = int(i);
                break;
            }
    }
    const QDate next = part == 0   ? shown.addDays(steps)
                       : part == 1 ? shown.addMonths(steps)
                                   : shown.addYears(steps);
    if (!next.isValid() || next < earliestDay || next > latestDay)
        return;
    const QString stepped = format(next);
    m_edit->setText(stepped);
    // The cursor stays in its part.
    m_edit->setCursorPosition(part == 0 ? 2 : part == 1 ? 5 : 10);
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
        if (c.isDigit()) {
            // The first digit starts a new date, wherever the cursor or selection stands.
            if (!m_typed) {
                m_edit->clear();
                m_typed = true;
                m_pending = true;
            }
        } else if (!isSeparator(c) || !m_typed) {
            // Letters are no part of a date, and a separator only follows a typed part.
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
    if (event->button() == Qt::LeftButton && arrowRect().contains(event->position().toPoint())) {
        showCalendar();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void XQDateField::showCalendar() {
    if (m_popup->isVisible())
        return;
    // The calendar opens on the date the text spells while it spells one, else on the shown one.
    const QDate typed = parse(m_edit->text());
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
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        updateGeometry();
        layoutEdit();
    }
}

int XQDateField::textWidthNeeded() const {
    // The widest date the format writes: each of its digits the font's widest, its separators as
    // they are.
    const QFontMetrics metrics(m_edit->font());
    QChar widest = u'0';
    for (QChar c = u'0'; c <= u'9'; c = QChar(c.unicode() + 1))
        if (metrics.horizontalAdvance(c) > metrics.horizontalAdvance(widest))
            widest = c;
    QString text = kFormat;
    for (QChar& c : text)
        if (c.isLetter())
            c = widest;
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
