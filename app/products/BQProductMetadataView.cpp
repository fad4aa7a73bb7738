#include "BQProductMetadataView.h"

#include "XQSymbol.h"
#include "XQUIPlainLabel.h"
#include "XQUISection.h"
#include "XQUIStyle.h"
#include "XQWooProductComplementaryDataStore.h"

#include <QDateEdit>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>

namespace {
QDateTime localTime(const xq::Date& date) {
    return QDateTime::fromMSecsSinceEpoch(qint64(date.secondsSince1970 * 1000.0));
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
    icon->setPixmap(
        XQSymbol::icon(QStringLiteral("calendar"), XQUIStyle::color(XQUIColor::accent)).pixmap(12, 12));
    captionLine->addWidget(icon);
    auto* title = new XQUIPlainLabel(QStringLiteral("LAUNCH DATE"), caption);
    QFont font = XQUIStyle::font(XQUITextStyle::caption2, QFont::Bold, title);
    font.setPointSizeF(7.5);
    title->setFont(font);
    QPalette palette = title->palette();
    palette.setColor(QPalette::WindowText, XQUIStyle::color(XQUIColor::secondary));
    title->setPalette(palette);
    captionLine->addWidget(title);
    line->addWidget(caption);
    m_picker = new QDateEdit(row);
    m_picker->setCalendarPopup(true);
    m_picker->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    m_picker->setFixedWidth(110);
    m_picker->setFont(XQUIStyle::font(XQUITextStyle::caption, this));
    line->addWidget(m_picker);
    line->addStretch(1);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new XQUISection(std::nullopt, XQUISectionSize::small, row, this));
    outer->addStretch(1);

    refresh();
    connect(m_picker, &QDateEdit::dateChanged, this, &BQProductMetadataView::picked);
}

void BQProductMetadataView::setRecordIndex(size_t index) {
    m_index = index;
    refresh();
}

void BQProductMetadataView::refresh() {
    if (m_index >= m_store->dataList().size())
        return;
    const auto& stored = m_store->dataList()[m_index].metadata.eventDate;
    const QDate day = localTime(stored ? *stored : xq::Date::now()).date();
    if (m_picker->date() == day)
        return;
    const QSignalBlocker quiet(m_picker);
    m_picker->setDate(day);
}

void BQProductMetadataView::picked(const QDate& day) {
    if (m_index >= m_store->dataList().size() || !day.isValid())
        return;
    auto metadata = m_store->dataList()[m_index].metadata;
    // The picker shows days only: the time of day of the shown date is kept.
    const QDateTime shown = localTime(metadata.eventDate ? *metadata.eventDate : xq::Date::now());
    if (metadata.eventDate && shown.date() == day)
        return;
    const QDateTime pickedTime(day, shown.time());
    metadata.eventDate = xq::Date::fromUnix(double(pickedTime.toMSecsSinceEpoch()) / 1000.0);
    m_store->setMetadata(m_index, metadata);
}
