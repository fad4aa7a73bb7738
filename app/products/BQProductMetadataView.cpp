#include "BQProductMetadataView.h"

#include "XQSymbol.h"
#include "XQUIPlainLabel.h"
#include "XQUISection.h"
#include "XQUIStyle.h"
#include "XQWooProductComplementaryDataStore.h"

#include <QCalendarWidget>
#include <QDateEdit>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <cmath>
#include <optional>

namespace {
// The stored moment as local time, or nothing when it is not a moment the picker can show (not
// finite, or outside the years the picker offers).
std::optional<QDateTime> localTime(const std::optional<xq::Date>& date, const QDateEdit* picker) {
    if (!date || !std::isfinite(date->secondsSince1970))
        return std::nullopt;
    const double lowest = double(picker->minimumDateTime().toMSecsSinceEpoch()) / 1000.0;
    const double highest = double(picker->maximumDateTime().toMSecsSinceEpoch()) / 1000.0;
    if (date->secondsSince1970 < lowest || date->secondsSince1970 > highest)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(date->secondsSince1970 * 1000.0)));
}

// The date field: Tab leaves it (one stop, not one per day, month and year), and a digit typed
// where a day, month or year begins replaces that part instead of being refused as a longer one.
// A separator ("/", ".", "-", a blank) moves on to the next part, as in any date field, unless the
// part before it has just been completed (the field has moved on by itself then); in the last
// part it does nothing. It never leaves the field.
class DateField final : public QDateEdit {
public:
    using QDateEdit::QDateEdit;

    // The date the text spelt when the user last ended an edit (Return, or leaving the field),
    // before the field put its own value back over text that was no whole date: invalid when the
    // text was none.
    QDate typedDate() const { return m_typedDate; }

protected:
    bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
    void keyPressEvent(QKeyEvent* event) override {
        const QString typed = event->text();
        const bool plain = !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier));
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            m_typedDate = spelt();
        if (plain && typed.size() == 1 && isSeparator(typed.front())) {
            event->accept();
            const bool completed = m_partCompleted;
            m_partCompleted = false;
            if (!completed && currentSectionIndex() + 1 < sectionCount()) {
                setCurrentSectionIndex(currentSectionIndex() + 1);
                setSelectedSection(currentSection());
            }
            return;
        }
        const bool digit = typed.size() == 1 && typed.front().isDigit();
        if (digit && !lineEdit()->hasSelectedText()) {
            const int at = lineEdit()->cursorPosition();
            const QString text = lineEdit()->text();
            if (at == 0 || (at <= text.size() && !text.at(at - 1).isDigit()))
                setSelectedSection(currentSection());
        }
        const int part = currentSectionIndex();
        QDateEdit::keyPressEvent(event);
        // A digit that filled its part moves the field on to the next part by itself.
        m_partCompleted = digit && currentSectionIndex() != part;
    }
    void focusOutEvent(QFocusEvent* event) override {
        m_typedDate = spelt();
        m_partCompleted = false;
        QDateEdit::focusOutEvent(event);
    }

private:
    static bool isSeparator(QChar c) { return c.isPrint() && !c.isLetterOrNumber(); }
    // The date the text in the field spells, days and months with or without their leading zero.
    QDate spelt() const {
        return QLocale::c().toDate(lineEdit()->text().trimmed(), QStringLiteral("d/M/yyyy"));
    }

    QDate m_typedDate;
    bool m_partCompleted = false;
};
} // namespace

BQProductMetadataView::BQProductMetadataView(XQWooProductComplementaryDataStore* store, size_t index,
                                             QWidget* parent)
    : QWidget(parent), m_store(store), m_index(index) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(8, 0, 8, 0);
    line->setSpacing(20);
    auto* caption = new QWidget(row);
    auto* captionLine = new QHBoxLayout(caption);
    captionLine->setContentsMargins(0, 0, 0, 0);
    captionLine->setSpacing(8);
    auto* icon = new XQUIPlainLabel(caption);
    icon->setPixmap(
        XQSymbol::icon(QStringLiteral("calendar"), XQUIStyle::color(XQUIColor::accent)).pixmap(12, 12));
    captionLine->addWidget(icon);
    auto* title = new XQUIPlainLabel(QStringLiteral("LAUNCH DATE"), caption);
    title->setFont(XQUIStyle::font(XQUIFixedTextStyle::fieldCaption, title));
    XQUIStyle::setTextColor(title, XQUIStyle::color(XQUIColor::secondary));
    captionLine->addWidget(title);
    line->addWidget(caption);
    m_picker = new DateField(row);
    m_picker->setCalendarPopup(true);
    m_picker->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    m_picker->setFixedWidth(110);
    m_picker->setFont(XQUIStyle::font(XQUITextStyle::caption, this));
    // The field takes the focus, the row around it none: one Tab stop.
    setFocusPolicy(Qt::NoFocus);
    setFocusProxy(m_picker);
    line->addWidget(m_picker);
    line->addStretch(1);

    // The section fills the width it is given.
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* section = new XQUISection(std::nullopt, XQUISectionSize::small, row, this);
    section->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    outer->addWidget(section, 1);

    refresh();
    connect(m_picker, &QDateEdit::dateChanged, this, &BQProductMetadataView::edited);
    connect(m_picker, &QDateEdit::editingFinished, this, &BQProductMetadataView::editingFinished);
    // A day clicked or chosen with Return in the calendar is a pick, even the day already shown.
    QCalendarWidget* calendar = m_picker->calendarWidget();
    connect(calendar, &QCalendarWidget::clicked, this, [this](const QDate& day) { write(day); });
    connect(calendar, &QCalendarWidget::activated, this, [this](const QDate& day) { write(day); });
}

void BQProductMetadataView::setRecordIndex(size_t index) {
    m_index = index;
    m_edited = false;
    refresh();
}

void BQProductMetadataView::refresh() {
    if (m_index >= m_store->dataList().size())
        return;
    // What the user is typing stays until they finish it.
    if (m_edited && m_picker->hasFocus())
        return;
    m_edited = false;
    const auto stored = localTime(m_store->dataList()[m_index].metadata.eventDate, m_picker);
    const QDate day = stored ? stored->date() : QDate::currentDate();
    m_shownDay = day;
    if (m_picker->date() == day)
        return;
    m_showing = true;
    m_picker->setDate(day);
    m_showing = false;
}

void BQProductMetadataView::edited() {
    if (!m_showing)
        m_edited = true;
}

void BQProductMetadataView::editingFinished() {
    // The field announces its unchanged date again on Return: only a day other than the one shown
    // is an edit.
    if (!m_edited || m_picker->date() == m_shownDay) {
        m_edited = false;
        return;
    }
    // Only a whole date is written: text left unfinished ("24/06/2") is no date, and the day the
    // field fell back to is not one the user chose. The stored date shows again.
    if (static_cast<const DateField*>(m_picker)->typedDate() != m_picker->date()) {
        m_edited = false;
        refresh();
        return;
    }
    write(m_picker->date());
}

void BQProductMetadataView::write(const QDate& day) {
    m_edited = false;
    if (m_index >= m_store->dataList().size() || !day.isValid())
        return;
    auto metadata = m_store->dataList()[m_index].metadata;
    const std::optional<QDateTime> stored = localTime(metadata.eventDate, m_picker);
    // The stored day again is no change.
    if (stored && stored->date() == day)
        return;
    // The picker shows days only: the time of day of the shown date is kept.
    const QDateTime shown = stored ? *stored : QDateTime::currentDateTime();
    const QDateTime pickedTime(day, shown.time());
    metadata.eventDate = xq::Date::fromUnix(double(pickedTime.toMSecsSinceEpoch()) / 1000.0);
    m_store->setMetadata(m_index, metadata);
}

BQProductMetadataView::~BQProductMetadataView() {
    // Closing the window while the field has focus ends its edit from inside the base class's
    // destructor, after this object's part is gone: no edit may reach it then.
    if (m_picker)
        m_picker->disconnect(this);
}
