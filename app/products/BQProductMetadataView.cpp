#include "BQProductMetadataView.h"

#include "XQDateField.h"
#include "XQSymbol.h"
#include "XQUIPlainLabel.h"
#include "XQUISection.h"
#include "XQUIStyle.h"
#include "XQUIWholeText.h"
#include "XQWooProductComplementaryDataStore.h"

#include <QCalendarWidget>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <algorithm>
#include <cmath>
#include <optional>

namespace {
// The stored moment as local time, or nothing when it is not a moment the field can show (not
// finite, or outside the days the field offers).
std::optional<QDateTime> localTime(const std::optional<xq::Date>& date, const XQDateField* field) {
    if (!date || !std::isfinite(date->secondsSince1970))
        return std::nullopt;
    const double lowest = double(QDateTime(field->minimumDate(), QTime(0, 0)).toMSecsSinceEpoch()) / 1000.0;
    const double highest =
        double(QDateTime(field->maximumDate(), QTime(23, 59, 59, 999)).toMSecsSinceEpoch()) / 1000.0;
    if (date->secondsSince1970 < lowest || date->secondsSince1970 > highest)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(date->secondsSince1970 * 1000.0)));
}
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
    icon->setObjectName(QStringLiteral("launchDateSymbol"));
    // The symbol is as tall as the caption's capitals and figures grow with it.
    const QFont captionFont = XQUIStyle::font(XQUIFixedTextStyle::fieldCaption, caption);
    const int side = std::max(12, QFontMetrics(captionFont).height());
    icon->setPixmap(XQSymbol::icon(QStringLiteral("calendar"), XQUIStyle::color(XQUIColor::accent))
                        .pixmap(QSize(side, side), devicePixelRatioF()));
    icon->setFixedSize(side, side);
    captionLine->addWidget(icon);
    auto* title = new XQUIPlainLabel(QStringLiteral("LAUNCH DATE"), caption);
    title->setFont(captionFont);
    XQUIStyle::setTextColor(title, XQUIStyle::color(XQUIColor::secondary));
    XQUIWholeText::mark(title);
    captionLine->addWidget(title);
    line->addWidget(caption);
    m_picker = new XQDateField(row);
    m_picker->setObjectName(QStringLiteral("launchDate"));
    // As wide as the date needs in its font (the field measures itself).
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
    // A day clicked or chosen with Return in the calendar is a pick, even the day already shown.
    m_picker->announceTo(
        this, [this](const QDate& day) { entered(day); },
        [this](const QDate& day) {
            write(day);
            refresh();
        });
}

void BQProductMetadataView::setRecordIndex(size_t index) {
    if (index == m_index)
        return refresh();
    // An edit begun for the record shown so far ends there: the product that goes takes it along,
    // and a word on what was typed for it goes with it.
    m_picker->commitEdit();
    m_picker->clearRefusal();
    m_index = index;
    refresh();
}

void BQProductMetadataView::commitEdit() {
    m_picker->commitEdit();
}

void BQProductMetadataView::refresh() {
    if (m_index >= m_store->dataList().size())
        return;
    // What the user is typing stays until they finish it.
    if (m_picker->isEditing())
        return;
    const auto stored = localTime(m_store->dataList()[m_index].metadata.eventDate, m_picker);
    m_picker->setDate(stored ? stored->date() : QDate::currentDate());
}

void BQProductMetadataView::entered(const QDate& day) {
    // Text that spelt no whole day stores nothing; either way the stored date shows.
    if (day.isValid())
        write(day);
    refresh();
}

void BQProductMetadataView::write(const QDate& day) {
    if (m_index >= m_store->dataList().size() || !day.isValid())
        return;
    auto metadata = m_store->dataList()[m_index].metadata;
    const std::optional<QDateTime> stored = localTime(metadata.eventDate, m_picker);
    // The stored day again is no change.
    if (stored && stored->date() == day)
        return;
    // The field shows days only: the time of day of the stored date is kept.
    const QDateTime shown = stored ? *stored : QDateTime::currentDateTime();
    const QDateTime pickedTime(day, shown.time());
    metadata.eventDate = xq::Date::fromUnix(double(pickedTime.toMSecsSinceEpoch()) / 1000.0);
    m_store->setMetadata(m_index, metadata);
}

BQProductMetadataView::~BQProductMetadataView() {
    // An edit under way reaches the record while this view is whole; the field, which would end it
    // from inside the base class's destructor, then has nothing left to end.
    m_picker->commitEdit();
}
