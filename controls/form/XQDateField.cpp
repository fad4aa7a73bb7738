#include "XQDateField.h"

#include "XQTypedDate.h"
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
#include <QScreen>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

namespace {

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
    m_calendar->setDateRange(xq::earliestTypedDay(), xq::latestTypedDay());
    speakProgramWords();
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
    return xq::earliestTypedDay();
}

QDate XQDateField::maximumDate() const {
    return xq::latestTypedDay();
}

void XQDateField::setDate(const QDate& date) {
    if (date.isValid())
        m_date = std::clamp(date, xq::earliestTypedDay(), xq::latestTypedDay());
    m_typed = false;
    m_pending = false;
    // The same text again keeps the cursor and the selection where the user put them.
    const QString text = format(m_date, locale());
    if (m_edit->text() != text)
        m_edit->setText(text);
}

QString XQDateField::format(const QDate& date, const QLocale& locale) {
    return xq::shownDate(date, locale);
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
    const xq::TypedDate typed = xq::readTypedDate(m_edit->text(), locale(), QDate::currentDate());
    setDate(typed.date.isValid() ? typed.date : m_date);
    setRefusal(typed.refusal);
    emit entered(typed.date);
}

void XQDateField::dropEdit() {
    setDate(m_date);
}

void XQDateField::step(int steps) {
    const std::optional<xq::SteppedDate> stepped =
        xq::stepTypedDate(m_edit->text(), m_edit->cursorPosition(), steps, locale(), QDate::currentDate());
    if (!stepped)
        return;
    m_edit->setText(stepped->text);
    m_edit->setCursorPosition(stepped->cursor);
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
    const QDate typed = xq::readTypedDate(m_edit->text(), locale(), QDate::currentDate()).date;
    m_calendar->setSelectedDate(typed.isValid() ? typed : m_date);
    speakProgramWords();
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

void XQDateField::speakProgramWords() {
    // The calendar's month and day names are the program's words, as every month name on screen
    // (the order cards, the charts' axis): English whatever the process's locale. Its week starts
    // on the day the field's locale starts it (Monday in Italy, Sunday in the United States).
    m_calendar->setLocale(xq::wordsLocale());
    m_calendar->setFirstDayOfWeek(locale().firstDayOfWeek());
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
    if (event->type() == QEvent::LocaleChange)
        speakProgramWords();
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
    return metrics.horizontalAdvance(xq::shownDateOfDigit(locale(), widest));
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
