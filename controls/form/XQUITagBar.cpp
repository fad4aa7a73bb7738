/*
 * Shows a row of tag chips that scrolls sideways and switches tags in and out of a bound set. The
 * set behind the binding is the only record of the selection: each chip holds a callback into the
 * bar and asks it when it paints. A click runs toggleTag(), which changes a copy of the set,
 * writes it back and repaints the chips. The chips are built once in the constructor, so the list
 * of tags is fixed for the bar's life.
 */
#include "XQUITagBar.h"

#include "XQUISegmentedBar.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>

XQUITagChip::XQUITagChip(const QString& tag, bool normal, std::function<bool()> isSelected, QWidget* parent)
    : QAbstractButton(parent), m_normal(normal), m_isSelected(std::move(isSelected)) {
    m_tag = tag;
    setFont(XQUIStyle::font(normal ? XQUITextStyle::body : XQUITextStyle::caption, this));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(tag);
}

QColor XQUITagChip::fillColor() const {
    return isSelected() ? XQUIStyle::color(XQUIColor::accent, this)
                        : XQUIStyle::color(XQUIColor::gray, 0.3, this);
}

QColor XQUITagChip::textColor() const {
    return isSelected() ? XQUIStyle::color(XQUIColor::onAccent, this)
                        : XQUIStyle::color(XQUIColor::primary, this);
}

QSize XQUITagChip::sizeHint() const {
    const QFontMetrics fm(font());
    // A normal chip whose text is 40 by 17 pixels comes out at 40 + 24 by 17 + 8, that is 64 by
    // 25.
    const int h = m_normal ? 12 : 8;
    const int v = m_normal ? 4 : 2;
    return {fm.horizontalAdvance(m_tag) + 2 * h, fm.height() + 2 * v};
}

void XQUITagChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    p.setPen(Qt::NoPen);
    p.setBrush(fillColor());
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    if (hasFocus()) {
        p.setPen(QPen(XQUIStyle::color(XQUIColor::accent, 0.8, this), 1.5));
        p.setBrush(Qt::NoBrush);
        // The inset is half of the 1.5 pen, so the whole stroke stays inside the widget and is not
        // clipped.
        p.drawRoundedRect(r.adjusted(0.75, 0.75, -0.75, -0.75), r.height() / 2, r.height() / 2);
    }
    p.setPen(textColor());
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, m_tag);
}

XQUITagBar::XQUITagBar(QStringList tags, XQBinding<QSet<QString>> selectedTags, XQUITagBarSize size,
                       QWidget* parent)
    : QScrollArea(parent), m_tags(std::move(tags)), m_selectedTags(std::move(selectedTags)), m_size(size) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The row fills the viewport while the chips fit, with the stretch at its end taking the rest;
    // once they need more width, the row keeps its minimum and scrolls.
    setWidgetResizable(true);
    viewport()->setAutoFillBackground(false);

    auto* row = new QWidget;
    row->setAutoFillBackground(false);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(chipSpacing());
    const bool normal = size == XQUITagBarSize::normal;
    int height = 0;
    for (const QString& tag : m_tags) {
        auto* chip = new XQUITagChip(
            tag, normal, [this, tag] { return isSelected(tag); }, row);
        connect(chip, &QAbstractButton::clicked, this, [this, tag] { toggleTag(tag); });
        layout->addWidget(chip, 0, Qt::AlignVCenter);
        m_chips << chip;
        height = std::max(height, chip->sizeHint().height());
    }
    layout->addStretch(1);
    setWidget(row);
    // Without tags there is no chip to measure, so the bar takes the height of one text line
    // instead of collapsing to nothing.
    if (height == 0)
        height = QFontMetrics(XQUIStyle::font(normal ? XQUITextStyle::body : XQUITextStyle::caption, this))
                     .height();
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

int XQUITagBar::chipSpacing() const {
    return m_size == XQUITagBarSize::normal ? 8 : 6;
}

bool XQUITagBar::isSelected(const QString& tag) const {
    return XQUISetContains(m_selectedTags.get(), tag);
}

void XQUITagBar::toggleTag(const QString& tag) {
    QSet<QString> set = m_selectedTags.get();
    // A removal that finds nothing means the tag was not selected, so it is added. The edit is
    // made on a copy and reaches the caller only through the binding's set().
    if (!XQUISetRemove(set, tag))
        set.insert(tag);
    m_selectedTags.set(set);
    refresh();
}

void XQUITagBar::refresh() {
    for (XQUITagChip* chip : m_chips)
        chip->update();
}
