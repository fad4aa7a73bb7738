/*
 * Builds a framed box as one vertical stack with no margins of its own: title label and divider
 * when there is a title, then a holder widget around the content. The padding sits on the label
 * and the holder, so the divider between them runs the full width. The outline isn't part of the
 * layout; it is painted around the widget's whole rectangle.
 */
#include "XQUISection.h"

#include "XQUIDivider.h"
#include "XQUIPlainLabel.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

XQUISection::XQUISection(std::optional<QString> title, XQUISectionSize size, QWidget* content,
                         QWidget* parent)
    : QWidget(parent), m_title(std::move(title)), m_size(size), m_content(content) {
    const bool normal = size == XQUISectionSize::normal;
    const int spacing = normal ? 8 : 6;
    const int side = normal ? 10 : 8;
    const int edge = normal ? 8 : 6;

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);

    if (m_title) {
        m_titleLabel = new XQUIPlainLabel(*m_title, this);
        m_titleLabel->setTextFormat(Qt::PlainText);
        m_titleLabel->setFont(XQUIStyle::font(normal ? XQUITextStyle::subheadline : XQUITextStyle::caption2,
                                              QFont::Bold, this));
        m_titleLabel->setContentsMargins(side, edge, side, 0);
        m_titleLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        stack->addWidget(m_titleLabel);
        m_divider = new XQUIDivider(this);
        stack->addWidget(m_divider);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    } else {
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    }

    // The holder carries the side and bottom padding for the content. It is added even when the
    // content is null, so the box keeps that padding.
    auto* holder = new QWidget(this);
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(side, 0, side, edge);
    holderLayout->setSpacing(0);
    if (m_content)
        holderLayout->addWidget(m_content);
    stack->addWidget(holder);
}

void XQUISection::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(XQUIStyle::color(XQUIColor::secondary, 0.2, this), 1));
    p.setBrush(Qt::NoBrush);
    // The half-pixel inset centres the 1-pixel pen inside the edge: a box 100 wide is stroked
    // along 0.5 and 99.5, which covers whole pixels and isn't clipped.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

XQUISection* XQUISection::ofRows(std::optional<QString> title, XQUISectionSize size,
                                 const std::vector<QWidget*>& rows, QWidget* parent) {
    // Created without a parent: adding it to the section's holder layout reparents it, and the
    // rows become its children in the same way.
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (QWidget* row : rows)
        layout->addWidget(row);
    return new XQUISection(std::move(title), size, content, parent);
}
