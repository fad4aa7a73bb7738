#include "XQWooPurchaseView.h"

#include "XQEuro.h"
#include "XQUIDivider.h"
#include "XQUIPlainLabel.h"
#include "XQUIStyle.h"
#include "XQWooProductFigures.h"

#include <QPainter>
#include <QPainterPath>

namespace {
QFont captionFont(const QWidget* widget) {
    return XQUIStyle::font(XQUITextStyle::caption, widget);
}
} // namespace

void XQWooOrderListModel::setOrders(const std::vector<XQWooOrder>& orders) {
    const bool same =
        orders.size() == m_orders.size() &&
        std::equal(orders.begin(), orders.end(), m_orders.begin(), [](const auto& a, const auto& b) {
            return a.id == b.id && a.status == b.status && a.total == b.total && a.billing == b.billing &&
                   a.billing_address == b.billing_address && a.shipping_address == b.shipping_address &&
                   a.payment_method_title == b.payment_method_title && a.date_created == b.date_created;
        });
    if (same)
        return;
    beginResetModel();
    m_orders = orders;
    m_lines.clear();
    m_lines.reserve(m_orders.size());
    for (const auto& order : m_orders)
        m_lines.push_back(xq::products::addressLines(order));
    endResetModel();
}

int XQWooOrderListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_orders.size());
}

QVariant XQWooOrderListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || size_t(index.row()) >= m_orders.size())
        return {};
    const XQWooOrder& order = m_orders[size_t(index.row())];
    if (role == Qt::DisplayRole)
        return QString::fromStdString(xq::products::customerName(order));
    if (role == Qt::ToolTipRole) {
        // The card cuts a long name, method or address short; the tooltip holds them whole, as
        // plain text (they come from the shop).
        QStringList lines{QString::fromStdString(xq::products::customerName(order))};
        if (order.payment_method_title && !order.payment_method_title->empty())
            lines << QString::fromStdString(*order.payment_method_title);
        for (const auto& line : addressLines(index.row()))
            lines << QString::fromStdString(line);
        return XQUIPlainLabel::toolTip(lines.join(QLatin1Char('\n')));
    }
    return {};
}

XQWooPurchaseView::XQWooPurchaseView(const XQWooOrderListModel* model, QObject* parent)
    : QStyledItemDelegate(parent), m_model(model) {}

QColor XQWooPurchaseView::backgroundColor(const XQWooOrder& order, const QWidget* widget) {
    return order.refundedOrCancelled() ? XQUIStyle::color(XQUIColor::orange, 0.1, widget)
                                       : XQUIStyle::color(XQUIColor::clear);
}

QColor XQWooPurchaseView::customerColor(const XQWooOrder& order, const QWidget* widget) {
    return order.refundedOrCancelled() ? XQUIStyle::color(XQUIColor::orange, widget)
                                       : XQUIStyle::color(XQUIColor::primary, widget);
}

std::string XQWooPurchaseView::dateText(const XQWooOrder& order) {
    return order.dateCreatedText("dd MMM (HH:mm)");
}

QSize XQWooPurchaseView::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QFontMetrics body(XQUIStyle::font(XQUITextStyle::body, QFont::Bold, option.widget));
    const QFontMetrics caption(captionFont(option.widget));
    const size_t lines =
        size_t(index.row()) < size_t(m_model->rowCount()) ? m_model->addressLines(index.row()).size() : 0;
    int height = 8 + body.height() + 8;
    if (lines)
        height += 4 + int(lines) * caption.height() + int(lines - 1) * 2;
    return {400, height + 1};
}

int XQWooPurchaseView::netCellWidth(const QWidget* widget) {
    const QFontMetrics amount(XQUIStyle::font(XQUITextStyle::callout, widget));
    const QFontMetrics share(XQUIStyle::font(XQUIFixedTextStyle::figureShare, widget));
    int needed = 0;
    for (const auto& [net, percent] : {std::pair{QStringLiteral("99.99 \u20AC"), QStringLiteral("(96%)")},
                                       std::pair{QStringLiteral("-0.25 \u20AC"), QStringLiteral("(-254%)")}})
        needed = std::max(needed, amount.horizontalAdvance(net) + share.horizontalAdvance(percent) + 2);
    return std::max(netWidth, needed);
}

void XQWooPurchaseView::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    if (index.row() >= m_model->rowCount())
        return;
    const XQWooOrder& order = m_model->orders()[size_t(index.row())];
    const QWidget* widget = option.widget;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect card = option.rect.adjusted(0, 0, 0, -1);
    painter->fillRect(card, backgroundColor(order, widget));
    // The divider under each card, in the colour every divider shares.
    painter->fillRect(QRect(card.left(), card.bottom() + 1, card.width(), 1), XQUIDivider::color(widget));

    const QRect content = card.adjusted(8, 8, -8, -8);
    const QFont bodyBold = XQUIStyle::font(XQUITextStyle::body, QFont::Bold, widget);
    const int rowHeight = QFontMetrics(bodyBold).height();
    const QRect cells(content.left(), content.top(), content.width(), rowHeight);
    const int netWidth = netCellWidth(widget);
    const int fixed = dateWidth + totalWidth + netWidth + methodWidth + 8 + 4 * spacing;
    const int customerWidth = std::max(20, cells.width() - fixed);
    int x = cells.left();

    painter->setFont(bodyBold);
    painter->setPen(customerColor(order, widget));
    const QString customer = QString::fromStdString(xq::products::customerName(order));
    painter->drawText(QRect(x, cells.top(), customerWidth, rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      XQUIStyle::elided(customer, bodyBold, customerWidth));
    x += customerWidth + spacing;

    const QFont callout = XQUIStyle::font(XQUITextStyle::callout, widget);
    painter->setFont(callout);
    painter->setPen(XQUIStyle::color(XQUIColor::secondary, widget));
    painter->drawText(QRect(x, cells.top(), dateWidth, rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      QString::fromStdString(dateText(order)));
    x += dateWidth + spacing;

    QFont digits = callout;
    painter->setFont(digits);
    painter->setPen(XQUIStyle::color(XQUIColor::primary, widget));
    painter->drawText(QRect(x, cells.top(), totalWidth, rowHeight), Qt::AlignRight | Qt::AlignVCenter,
                      QString::fromStdString(formatEuro(order.totalN())));
    x += totalWidth + spacing;

    const auto net = xq::products::netCell(order.totalN());
    painter->setPen(XQUIStyle::color(XQUIColor::secondary, widget));
    const QFont shareFont = XQUIStyle::font(XQUIFixedTextStyle::figureShare, widget);
    const QString share = net.share ? QString::fromStdString(*net.share) : QString();
    const int shareWidth = share.isEmpty() ? 0 : QFontMetrics(shareFont).horizontalAdvance(share) + 2;
    if (!share.isEmpty()) {
        painter->setFont(shareFont);
        painter->drawText(QRect(x + netWidth - shareWidth + 2, cells.top(), shareWidth, rowHeight),
                          Qt::AlignRight | Qt::AlignVCenter, share);
    }
    painter->setFont(digits);
    painter->drawText(QRect(x, cells.top(), netWidth - shareWidth, rowHeight),
                      Qt::AlignRight | Qt::AlignVCenter, QString::fromStdString(net.net));
    x += netWidth + spacing + 8;

    const QFont caption = captionFont(widget);
    const QString method = QString::fromStdString(order.payment_method_title.value_or(std::string()));
    const QFontMetrics captionMetrics(caption);
    const int tagWidth = std::min(methodWidth, captionMetrics.horizontalAdvance(method) + 12);
    const QRectF tag(x, cells.center().y() - (captionMetrics.height() + 4) / 2.0, tagWidth,
                     captionMetrics.height() + 4);
    QPainterPath tagPath;
    tagPath.addRoundedRect(tag, 4, 4);
    painter->fillPath(tagPath, XQUIStyle::color(XQUIColor::secondary, 0.2, widget));
    painter->setFont(caption);
    painter->setPen(XQUIStyle::color(XQUIColor::primary, widget));
    painter->drawText(tag.adjusted(6, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter,
                      XQUIStyle::elided(method, caption, tagWidth - 12));

    // Address lines.
    painter->setPen(XQUIStyle::color(XQUIColor::secondary, widget));
    int y = cells.bottom() + 1 + 4;
    for (const auto& line : m_model->addressLines(index.row())) {
        painter->drawText(QRect(content.left(), y, content.width(), captionMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          XQUIStyle::elided(QString::fromStdString(line), caption, content.width()));
        y += captionMetrics.height() + 2;
    }
    painter->restore();
}
