#include "XQWooPurchaseView.h"

#include "XQEuro.h"
#include "XQProductsMetrics.h"
#include "XQUIDivider.h"
#include "XQUIElidedLabel.h"
#include "XQUIPlainLabel.h"
#include "XQUIStyle.h"
#include "XQWooProductFigures.h"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {
QFont captionFont(const QWidget* widget) {
    return XQUIStyle::font(XQUITextStyle::caption, widget);
}

// The text with each digit drawn as `digit`.
QString withDigit(QString text, QChar digit) {
    for (QChar& c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            c = digit;
    return text;
}

// The digit the font draws widest.
QChar widestDigit(const QFontMetrics& metrics) {
    QChar widest = QLatin1Char('0');
    for (char d = '1'; d <= '9'; ++d)
        if (metrics.horizontalAdvance(QLatin1Char(d)) > metrics.horizontalAdvance(widest))
            widest = QLatin1Char(d);
    return widest;
}

// The amounts whose euro texts can be the widest among those seen: the largest magnitude of each
// of formatEuro's forms (below 100, below 1000, thousands) and sign, and whatever is not finite.
class WidestAmounts {
public:
    void add(double amount) {
        if (!std::isfinite(amount)) {
            m_others[std::isnan(amount) ? 0 : amount > 0 ? 1 : 2] = amount;
            return;
        }
        const double magnitude = std::fabs(amount);
        const size_t form = magnitude < 100 ? 0 : magnitude < 1000 ? 1 : 2;
        std::optional<double>& largest = m_largest[form][std::signbit(amount) ? 1 : 0];
        if (!largest || magnitude > std::fabs(*largest))
            largest = amount;
    }
    QStringList texts() const {
        QStringList texts;
        for (const auto& form : m_largest)
            for (const auto& amount : form)
                if (amount)
                    texts << QString::fromStdString(formatEuro(*amount));
        for (const auto& amount : m_others)
            if (amount)
                texts << QString::fromStdString(formatEuro(*amount));
        return texts;
    }

private:
    std::array<std::array<std::optional<double>, 2>, 3> m_largest;
    std::array<std::optional<double>, 3> m_others;
};

// The names among many whose first words can take the most room where the names give way: those
// with the `kept` longest first words by characters, one row for each word (one with more after
// the word, where there is). A name is looked at as bytes and kept only while its first word is
// among the longest so far, so thousands of names cost neither a text nor a measure; only the
// kept rows' names are made and cut to their least (`XQUIElidedLabel::leastText`). Characters are
// no exact measure of width: a row whose first word is wider than all of these widens its column
// when it is drawn (`XQWooPurchaseView::cellTexts`).
class LongestFirstWords {
public:
    static constexpr size_t kept = 16;

    // The name `first` and `rest` make, joined by a blank, at `row`.
    void add(std::string_view first, std::string_view rest, size_t row) {
        const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
        const auto blank = [&](std::string_view text) {
            return std::all_of(text.begin(), text.end(), space);
        };
        if (blank(first))
            std::swap(first, rest);
        size_t from = 0;
        while (from < first.size() && space(first[from]))
            ++from;
        size_t to = from;
        size_t characters = 0;
        while (to < first.size() && !space(first[to])) {
            // A byte that begins a character; past the least text's limit all count alike.
            if ((static_cast<unsigned char>(first[to]) & 0xC0) != 0x80)
                ++characters;
            ++to;
        }
        if (from == to)
            return;
        characters = std::min<size_t>(characters, XQUIElidedLabel::firstWordLimit);
        if (m_words.size() == kept && characters < m_shortest)
            return;
        const bool more = !blank(first.substr(to)) || !blank(rest);
        const std::string_view word = first.substr(from, to - from);
        for (Word& known : m_words)
            if (known.word == word) {
                if (more && !known.more)
                    known = {known.word, characters, true, row};
                return;
            }
        if (m_words.size() < kept) {
            m_words.push_back({std::string(word), characters, more, row});
        } else if (characters > m_shortest) {
            *shortest() = {std::string(word), characters, more, row};
        } else {
            return;
        }
        m_shortest = shortest()->characters;
    }
    std::vector<size_t> rows() const {
        std::vector<size_t> rows;
        for (const Word& word : m_words)
            rows.push_back(word.row);
        return rows;
    }

private:
    struct Word {
        std::string word;
        size_t characters = 0;
        bool more = false;
        size_t row = 0;
    };
    std::vector<Word>::iterator shortest() {
        return std::min_element(m_words.begin(), m_words.end(),
                                [](const Word& a, const Word& b) { return a.characters < b.characters; });
    }
    std::vector<Word> m_words;
    size_t m_shortest = 0;
};

// The distinct least texts of the names.
QStringList leastTexts(const std::vector<size_t>& rows, const std::function<std::string(size_t)>& name) {
    QStringList texts;
    for (size_t row : rows) {
        const QString least = XQUIElidedLabel::leastText(QString::fromStdString(name(row)));
        if (!texts.contains(least))
            texts << least;
    }
    return texts;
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
    // A row's texts are made when it is first drawn.
    m_cells.clear();
    m_cells.resize(m_orders.size());
    // The amounts that can be the widest: each order's total, its net and, for a total above
    // zero, the share the net is of it (as `xq::products::netCell` writes them).
    WidestAmounts totals, nets, netsAlone;
    LongestFirstWords customers, methods;
    std::optional<int64_t> leastShare, greatestShare;
    for (const auto& order : m_orders) {
        m_lines.push_back(xq::products::addressLines(order));
        // The customer's name is that of the billing (`xq::products::customerName`), made only
        // for the names kept.
        const size_t row = m_lines.size() - 1;
        const auto view = [](const std::optional<std::string>& text) {
            return text ? std::string_view(*text) : std::string_view();
        };
        if (order.billing)
            customers.add(view(order.billing->first_name), view(order.billing->last_name), row);
        else
            customers.add(xq::products::customerName(order), {}, row);
        if (order.payment_method_title)
            methods.add(*order.payment_method_title, {}, row);
        const double total = order.totalN();
        const double net = xq::products::netOfTotal(total);
        totals.add(total);
        const std::optional<int64_t> share =
            total > 0 ? xq::products::roundedPercent(net / total * 100) : std::nullopt;
        if (!share) {
            netsAlone.add(net);
            continue;
        }
        nets.add(net);
        leastShare = std::min(leastShare.value_or(*share), *share);
        greatestShare = std::max(greatestShare.value_or(*share), *share);
    }
    m_widest = {
        totals.texts(),
        nets.texts(),
        {},
        netsAlone.texts(),
        leastTexts(customers.rows(), [&](size_t row) { return xq::products::customerName(m_orders[row]); }),
        leastTexts(methods.rows(), [&](size_t row) { return *m_orders[row].payment_method_title; })};
    for (const auto& share : {leastShare, greatestShare})
        if (share)
            m_widest.shares << QStringLiteral("(%1%)").arg(*share);
    ++m_revision;
    endResetModel();
}

const XQWooOrderCellTexts& XQWooOrderListModel::cellTexts(int row) const {
    std::unique_ptr<XQWooOrderCellTexts>& cells = m_cells[size_t(row)];
    if (!cells) {
        const XQWooOrder& order = m_orders[size_t(row)];
        const auto net = xq::products::netCell(order.totalN());
        cells = std::make_unique<XQWooOrderCellTexts>(XQWooOrderCellTexts{
            QString::fromStdString(xq::products::customerName(order)),
            QString::fromStdString(XQWooPurchaseView::dateText(order)),
            QString::fromStdString(formatEuro(order.totalN())), QString::fromStdString(net.net),
            net.share ? QString::fromStdString(*net.share) : QString(),
            QString::fromStdString(order.payment_method_title.value_or(std::string()))});
    }
    return *cells;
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

QString XQWooPurchaseView::columnTitle(Column column) {
    switch (column) {
    case customer:
        return QStringLiteral("Customer");
    case date:
        return QStringLiteral("Date");
    case total:
        return QStringLiteral("Total");
    case net:
        return QStringLiteral("Net %");
    case method:
        return QStringLiteral("Method");
    case columnCount:
        break;
    }
    return {};
}

QFont XQWooPurchaseView::titleFont(const QWidget* widget) {
    return XQUIStyle::font(XQUIFixedTextStyle::columnTitle, widget);
}

XQWooPurchaseView::Columns XQWooPurchaseView::columns(const XQWooOrderListModel& model,
                                                      const QWidget* widget) {
    const QFontMetrics titles(titleFont(widget));
    const QFontMetrics figures(XQUIStyle::font(XQUITextStyle::callout, widget));
    const QFontMetrics share(XQUIStyle::font(XQUIFixedTextStyle::figureShare, widget));
    const QFontMetrics caption(captionFont(widget));
    const QFontMetrics name(XQUIStyle::font(XQUITextStyle::body, QFont::Bold, widget));
    const auto netWidth = [&](const QString& amount, const QString& percent) {
        return figures.horizontalAdvance(amount) +
               (percent.isEmpty() ? 0 : 2 + share.horizontalAdvance(percent));
    };

    Columns c;
    c.date = titles.horizontalAdvance(columnTitle(date));
    c.total = titles.horizontalAdvance(columnTitle(total));
    c.net = titles.horizontalAdvance(columnTitle(net));
    // The usual texts, so that the columns stand still from one product to the next: the widest
    // amounts below 100 euros and their shares.
    c.total = std::max(c.total, figures.horizontalAdvance(QStringLiteral("-99.99 \u20AC")));
    c.net = std::max({c.net, netWidth(QStringLiteral("99.99 \u20AC"), QStringLiteral("(96%)")),
                      netWidth(QStringLiteral("-0.25 \u20AC"), QStringLiteral("(-254%)"))});
    // A date of every month (the only letters of a date's text), each digit the widest: no
    // order's date is wider.
    const QChar digit = widestDigit(figures);
    for (int month = 1; month <= 12; ++month) {
        const QDateTime sample(QDate(2026, month, 28), QTime(23, 59), Qt::UTC);
        const xq::Date at{double(sample.toSecsSinceEpoch())};
        c.date = std::max(c.date, figures.horizontalAdvance(withDigit(
                                      QString::fromStdString(at.formatUTC("dd MMM (HH:mm)")), digit)));
    }
    // Then the orders' amounts that can be the widest, each digit the widest.
    const auto widest = [](const QFontMetrics& metrics, const QStringList& texts, QChar digit) {
        int width = 0;
        for (const QString& text : texts)
            width = std::max(width, metrics.horizontalAdvance(withDigit(text, digit)));
        return width;
    };
    const XQWooOrderWidestTexts& texts = model.widestTexts();
    c.total = std::max(c.total, widest(figures, texts.totals, digit));
    c.net = std::max(c.net, widest(figures, texts.netsAlone, digit));
    if (!texts.nets.isEmpty() && !texts.shares.isEmpty())
        c.net = std::max(c.net, widest(figures, texts.nets, digit) + 2 +
                                    widest(share, texts.shares, widestDigit(share)));
    // The method's tag: 96 points of a 13-point body when there is room, down to its title's
    // width and the widest method's first word (and at least a tag holding "…"); the customer down
    // to its title's and the widest customer's first word. Both never below what the usual names
    // need, so that the columns stand still from one product to the next: the first words of the
    // payment methods WooCommerce and the common gateways name, and a common six-letter first name.
    const int methodTitle = titles.horizontalAdvance(columnTitle(method));
    c.methodMinimum = std::max(methodTitle, caption.horizontalAdvance(QStringLiteral("\u2026")) + 12);
    for (const char* usual :
         {"Direct bank transfer", "Check payments", "Cash on delivery", "Credit Card (Stripe)", "PayPal"})
        c.methodMinimum =
            std::max(c.methodMinimum,
                     caption.horizontalAdvance(XQUIElidedLabel::leastText(QLatin1String(usual))) + 12);
    for (const QString& least : texts.methods)
        c.methodMinimum = std::max(c.methodMinimum, caption.horizontalAdvance(least) + 12);
    c.methodPreferred = std::max(c.methodMinimum, xq::products::designPixels(96, widget));
    c.customerMinimum = std::max(
        {titles.horizontalAdvance(columnTitle(customer)), name.horizontalAdvance(QStringLiteral("W\u2026")),
         name.horizontalAdvance(XQUIElidedLabel::leastText(QStringLiteral("Daniel Rossi")))});
    for (const QString& least : texts.customers)
        c.customerMinimum = std::max(c.customerMinimum, name.horizontalAdvance(least));
    return c;
}

namespace {
int fixedWidth(const XQWooPurchaseView::Columns& c) {
    return c.date + c.total + c.net + 4 * XQWooPurchaseView::spacing + XQWooPurchaseView::methodInset;
}
} // namespace

int XQWooPurchaseView::leastWidth(const Columns& c) {
    return fixedWidth(c) + c.customerMinimum + c.methodMinimum;
}

XQWooPurchaseView::Placement XQWooPurchaseView::place(const Columns& c, int width) {
    const int fixed = fixedWidth(c);
    const int rest = width - fixed;
    // The customer gives way down to its minimum, then the method down to its own; when even that
    // leaves the customer less than its minimum, the method's column goes (its text stays in the
    // card's tooltip), and only then does the customer go under its minimum.
    int methodWidth = std::min(c.methodPreferred, std::max(c.methodMinimum, rest - c.customerMinimum));
    if (rest - methodWidth < c.customerMinimum)
        methodWidth = 0;
    const int customerWidth = std::max(0, rest - methodWidth);
    Placement p;
    int x = 0;
    p[customer] = {x, customerWidth};
    x += customerWidth + spacing;
    p[date] = {x, c.date};
    x += c.date + spacing;
    p[total] = {x, c.total};
    x += c.total + spacing;
    p[net] = {x, c.net};
    x += c.net + spacing + methodInset;
    p[method] = {x, methodWidth};
    return p;
}

XQWooPurchaseView::Columns XQWooPurchaseView::currentColumns(const QWidget* widget) const {
    const QString fonts = titleFont(widget).key() + XQUIStyle::font(XQUITextStyle::callout, widget).key() +
                          XQUIStyle::font(XQUIFixedTextStyle::figureShare, widget).key() +
                          captionFont(widget).key() + XQUIStyle::font(XQUITextStyle::body, widget).key() +
                          QString::number(xq::products::bodyPixels(widget));
    if (m_cache && m_cache->revision == m_model->revision() && m_cache->fonts == fonts)
        return m_cache->columns;
    Columns c = columns(*m_model, widget);
    // Other orders in the same fonts (another product's): the columns keep the widths they had,
    // so that nothing moves from one product to the next and back.
    if (m_cache && m_cache->fonts == fonts) {
        const Columns& had = m_cache->columns;
        c.date = std::max(c.date, had.date);
        c.total = std::max(c.total, had.total);
        c.net = std::max(c.net, had.net);
        c.methodPreferred = std::max(c.methodPreferred, had.methodPreferred);
        c.methodMinimum = std::max(c.methodMinimum, had.methodMinimum);
        c.customerMinimum = std::max(c.customerMinimum, had.customerMinimum);
    }
    m_cache = Cache{m_model->revision(), fonts, c, {}};
    return m_cache->columns;
}

XQWooPurchaseView::Columns XQWooPurchaseView::rowColumns(int row, const XQWooOrderCellTexts& texts,
                                                         const QWidget* widget) const {
    Columns c = currentColumns(widget);
    std::vector<bool>& taken = m_cache->rowsTaken;
    if (taken.size() != size_t(m_model->rowCount()))
        taken.assign(size_t(m_model->rowCount()), false);
    if (row < 0 || size_t(row) >= taken.size() || taken[size_t(row)])
        return c;
    taken[size_t(row)] = true;
    const QFont name = XQUIStyle::font(XQUITextStyle::body, QFont::Bold, widget);
    const int customer = XQUIElidedLabel::leastTextWidth(texts.customer, name);
    const int method =
        texts.method.isEmpty() ? 0 : XQUIElidedLabel::leastTextWidth(texts.method, captionFont(widget)) + 12;
    if (customer <= c.customerMinimum && method <= c.methodMinimum)
        return c;
    c.customerMinimum = std::max(c.customerMinimum, customer);
    c.methodMinimum = std::max(c.methodMinimum, method);
    c.methodPreferred = std::max(c.methodPreferred, c.methodMinimum);
    m_cache->columns = c;
    emit const_cast<XQWooPurchaseView*>(this)->columnsWidened();
    return c;
}

QSize XQWooPurchaseView::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QFontMetrics body(XQUIStyle::font(XQUITextStyle::body, QFont::Bold, option.widget));
    const QFontMetrics caption(captionFont(option.widget));
    const size_t lines =
        size_t(index.row()) < size_t(m_model->rowCount()) ? m_model->addressLines(index.row()).size() : 0;
    int height = 8 + body.height() + 8;
    if (lines)
        height += 4 + int(lines) * caption.height() + int(lines - 1) * 2;
    // No width of its own: a card takes the list's width.
    return {1, height + 1};
}

std::vector<XQWooPurchaseView::CellText> XQWooPurchaseView::cellTexts(const QStyleOptionViewItem& option,
                                                                      const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= m_model->rowCount())
        return {};
    const XQWooOrderCellTexts& texts = m_model->cellTexts(index.row());
    const QWidget* widget = option.widget;
    const QRect content = option.rect.adjusted(0, 0, 0, -1).adjusted(8, 8, -8, -8);
    const QFont bodyBold = XQUIStyle::font(XQUITextStyle::body, QFont::Bold, widget);
    const int rowHeight = QFontMetrics(bodyBold).height();
    const Placement at = place(rowColumns(index.row(), texts, widget), content.width());
    const auto box = [&](Column column, int from = 0, int less = 0) {
        return QRect(content.left() + at[column].first + from, content.top(),
                     std::max(0, at[column].second - from - less), rowHeight);
    };
    const Qt::Alignment leading = Qt::AlignLeft | Qt::AlignVCenter;
    const Qt::Alignment trailing = Qt::AlignRight | Qt::AlignVCenter;
    std::vector<CellText> cells;

    const QRect customerBox = box(customer);
    cells.push_back({customer, texts.customer,
                     XQUIStyle::elided(texts.customer, bodyBold, customerBox.width()), customerBox, bodyBold,
                     leading, false});

    const QFont figures = XQUIStyle::font(XQUITextStyle::callout, widget);
    cells.push_back({date, texts.date, texts.date, box(date), figures, leading, true});
    cells.push_back({total, texts.total, texts.total, box(total), figures, trailing, true});

    // The share keeps to the column's trailing edge, the amount right before it.
    const QFont shareFont = XQUIStyle::font(XQUIFixedTextStyle::figureShare, widget);
    const int shareWidth = texts.share.isEmpty() ? 0 : QFontMetrics(shareFont).horizontalAdvance(texts.share);
    cells.push_back(
        {net, texts.net, texts.net, box(net, 0, shareWidth ? shareWidth + 2 : 0), figures, trailing, true});
    if (shareWidth)
        cells.push_back({net, texts.share, texts.share, box(net, at[net].second - shareWidth), shareFont,
                         trailing, true});

    // The method's tag: as wide as its text and its padding, within the column (none when the
    // column gave way wholly).
    if (at[method].second < 12)
        return cells;
    const QFont caption = captionFont(widget);
    const QFontMetrics captionMetrics(caption);
    const int tagWidth = std::min(at[method].second, captionMetrics.horizontalAdvance(texts.method) + 12);
    const QRect methodBox(content.left() + at[method].first + 6, content.top(), std::max(0, tagWidth - 12),
                          rowHeight);
    cells.push_back({method, texts.method, XQUIStyle::elided(texts.method, caption, methodBox.width()),
                     methodBox, caption, leading, false});
    return cells;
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
    int cellsBottom = content.top();
    for (const CellText& cell : cellTexts(option, index)) {
        cellsBottom = std::max(cellsBottom, cell.box.bottom());
        QColor pen = XQUIStyle::color(XQUIColor::secondary, widget);
        if (cell.column == customer)
            pen = customerColor(order, widget);
        else if (cell.column == total || cell.column == method)
            pen = XQUIStyle::color(XQUIColor::primary, widget);
        if (cell.column == method) {
            const int tagHeight = QFontMetrics(cell.font).height() + 4;
            const QRectF tag(cell.box.left() - 6, cell.box.center().y() + 0.5 - tagHeight / 2.0,
                             cell.box.width() + 12, tagHeight);
            QPainterPath tagPath;
            tagPath.addRoundedRect(tag, 4, 4);
            painter->fillPath(tagPath, XQUIStyle::color(XQUIColor::secondary, 0.2, widget));
        }
        painter->setFont(cell.font);
        painter->setPen(pen);
        painter->drawText(cell.box, int(cell.alignment), cell.shown);
    }

    // Address lines.
    const QFont caption = captionFont(widget);
    const QFontMetrics captionMetrics(caption);
    painter->setFont(caption);
    painter->setPen(XQUIStyle::color(XQUIColor::secondary, widget));
    int y = cellsBottom + 1 + 4;
    for (const auto& line : m_model->addressLines(index.row())) {
        painter->drawText(QRect(content.left(), y, content.width(), captionMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          XQUIStyle::elided(QString::fromStdString(line), caption, content.width()));
        y += captionMetrics.height() + 2;
    }
    painter->restore();
}
