/*
 * Lists the shop's products that match a search text and paints each one as a row with its
 * thumbnail, name, sales and stock. The model keeps positions into the store's product list, not
 * copies, so a row is resolved to its product at the moment it is read. The delegate fetches that
 * product from the same model, takes its figures from the complementary data store and its picture
 * from the shared image cache. A picture not yet cached is requested during painting, and its
 * arrival triggers a repaint that finds it there. After the store's list changes, reload() has to
 * run so that the positions fit the list again.
 */
#include "XQWooProductLineView.h"

#include "XQImageCache.h"
#include "XQProductsWidgets.h"
#include "XQSymbol.h"
#include "XQText.h"
#include "XQUIStyle.h"
#include "XQWooProductComplementaryDataStore.h"
#include "XQWooProductFigures.h"
#include "XQWooStore.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>

XQWooProductListModel::XQWooProductListModel(std::shared_ptr<XQWooStore> woo, QObject* parent)
    : QAbstractListModel(parent), m_woo(std::move(woo)) {
    m_rows = filter(m_woo->productList(), {});
}

// The result is in ascending order without duplicates, which lets reload() compare two results
// directly. With names "Red mug", "Blue cup" and "Red cap", the text "Red" gives {0, 2}.
std::vector<size_t> XQWooProductListModel::filter(const std::vector<XQWooProduct>& products,
                                                  const std::string& searchText) {
    std::vector<size_t> rows;
    rows.reserve(products.size());
    for (size_t i = 0; i < products.size(); ++i)
        if (searchText.empty() || xq::xqSearchContains(products[i].name, searchText))
            rows.push_back(i);
    return rows;
}

void XQWooProductListModel::setSearchText(const QString& text) {
    if (text == m_searchText)
        return;
    m_searchText = text;
    reload();
}

void XQWooProductListModel::reload() {
    std::vector<size_t> rows = filter(m_woo->productList(), m_searchText.toStdString());
    if (rows == m_rows) {
        // The same products pass the filter: their rows stay (and the list's selection and scroll
        // with them); what they show may have changed.
        if (!m_rows.empty())
            emit dataChanged(index(0), index(int(m_rows.size()) - 1));
        return;
    }
    // The old positions stay in place until the reset has begun, since views may still read rows
    // up to that call. A reset makes them drop their selection and current row.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// The list is flat: a valid parent is a row, and rows have no children.
int XQWooProductListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

// The pointer leads into the store's own list, so use it at once and don't keep it across a change
// of the store.
const XQWooProduct* XQWooProductListModel::product(int row) const {
    // An invalid index has row -1, so data() and paint() get null for it here and need no check of
    // their own.
    if (row < 0 || size_t(row) >= m_rows.size())
        return nullptr;
    const auto& products = m_woo->productList();
    // Between a change of the store and the reload it announces, a row may point past the end.
    return m_rows[size_t(row)] < products.size() ? &products[m_rows[size_t(row)]] : nullptr;
}

// Searches the filtered rows one by one, so a product the search text hides has no row. Going
// through product() skips rows that point past the end of the store's list.
std::optional<int> XQWooProductListModel::rowOf(int64_t productId) const {
    for (size_t row = 0; row < m_rows.size(); ++row)
        if (const XQWooProduct* p = product(int(row)); p && p->id == productId)
            return int(row);
    return std::nullopt;
}

QVariant XQWooProductListModel::data(const QModelIndex& index, int role) const {
    const XQWooProduct* p = product(index.row());
    if (!p)
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromStdString(p->name);
    // The type is named because int64_t is a different built-in type from one platform to another,
    // while the stored one should be the same everywhere.
    if (role == ProductIdRole)
        return QVariant::fromValue<qlonglong>(p->id);
    return {};
}

// Neither the model nor the data store is owned, so both must outlive the delegate. Rows are
// looked up by number in this model, so the view must show it directly, with no sorting or
// filtering proxy between. The parent should be the item view, whose viewport is repainted when a
// thumbnail arrives.
XQWooProductLineView::XQWooProductLineView(const XQWooProductListModel* model,
                                           const XQWooProductComplementaryDataStore* metadataStore,
                                           QObject* parent, double imageSize)
    : QStyledItemDelegate(parent), m_model(model), m_metadataStore(metadataStore), m_imageSize(imageSize) {}

std::optional<QUrl> XQWooProductLineView::imageURL(const XQWooProduct& product) {
    if (product.images.empty() || !product.images.front().src || product.images.front().src->empty())
        return std::nullopt;
    QUrl url(QString::fromStdString(*product.images.front().src), QUrl::StrictMode);
    // A relative path such as "images/mug.png" parses as a valid URL but has no scheme, so it
    // counts as no image.
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

XQWooProductLineView::Figures XQWooProductLineView::figures(const XQWooProduct& product,
                                                            const XQWooProductComplementaryDataStore* store) {
    Figures figures;
    const XQWooProductComplementaryData* record = xq::products::firstRecord(store, product.id);
    // The ring depends on the sales count: without one, a sales target alone shows nothing.
    if (record && record->metadata.totalSales) {
        figures.salesCount = record->metadata.totalSales;
        if (auto ring = xq::products::targetRing(*figures.salesCount, record->metadata.salesTarget))
            figures.ringProgress = ring->progress;
    }
    figures.stock = xq::products::stockFigure(&product, record);
    // An absent stock is not low; a stock of 0 is, and is still shown.
    figures.stockIsLow = figures.stock && *figures.stock <= 0;
    return figures;
}

QSize XQWooProductLineView::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // The thumbnail, or the name over the figures' line when the text is taller.
    const QFontMetrics name(XQUIStyle::font(XQUIFixedTextStyle::rowTitle, option.widget));
    const QFontMetrics figures(XQUIStyle::font(XQUIFixedTextStyle::rowFigure, option.widget));
    const int text = name.height() + std::max(12, figures.height()) + 2;
    // With a 32 point image, a 16 point name and a 14 point figures' line, the text needs 16 + 14
    // + 2 = 32 and the row is 42 high. paint() insets it by 1 above and below, which leaves 4
    // points around the thumbnail.
    return {200, std::max(int(m_imageSize), text) + 6 + 4};
}

void XQWooProductLineView::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    const XQWooProduct* product = m_model->product(index.row());
    if (!product)
        return;
    const QWidget* widget = option.widget;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    const bool selected = option.state & QStyle::State_Selected;
    // The inset keeps the highlights of neighbouring rows 2 points apart.
    QRectF row = QRectF(option.rect).adjusted(4, 1, -4, -1);
    if (selected) {
        QPainterPath path;
        path.addRoundedRect(row, 5, 5);
        painter->fillPath(path, XQUIStyle::color(XQUIColor::accent, 0.55, widget));
    } else if (option.state & QStyle::State_MouseOver) {
        QPainterPath path;
        path.addRoundedRect(row, 5, 5);
        painter->fillPath(path, XQUIStyle::color(XQUIColor::primary, 0.05, widget));
    }

    // Thumbnail.
    const double side = m_imageSize;
    const QRectF thumb(row.left() + 6, row.center().y() - side / 2, side, side);
    QPainterPath clip;
    clip.addRoundedRect(thumb, 4, 4);
    bool drawn = false;
    if (auto url = imageURL(*product)) {
        const QString key = url->toString();
        auto& cache = XQImageCache::shared();
        if (auto image = cache.cachedImage(key); image && !image->isNull()) {
            // The image covers the square and its overhang is clipped: 100 x 50 in a 32 point
            // square becomes 64 x 32, with 16 points cut on each side.
            const QSizeF scaled = QSizeF(image->size()).scaled(thumb.size(), Qt::KeepAspectRatioByExpanding);
            const QRectF target(thumb.center().x() - scaled.width() / 2,
                                thumb.center().y() - scaled.height() / 2, scaled.width(), scaled.height());
            // The inner save and restore confine the clip to the thumbnail; otherwise the name and
            // figures beside it would be cut away.
            painter->save();
            painter->setClipPath(clip);
            painter->drawImage(target, *image);
            painter->restore();
            drawn = true;
        } else if (!m_requested.contains(key)) {
            // Painting recurs on every scroll and hover, so each address is noted and requested
            // only once by this delegate.
            m_requested.insert(key);
            auto* view = qobject_cast<QAbstractItemView*>(const_cast<QObject*>(parent()));
            QObject* context =
                view ? static_cast<QObject*>(view->viewport()) : const_cast<XQWooProductLineView*>(this);
            // The whole viewport is updated rather than one rectangle, because the row may have
            // moved by the time the image comes. When the context is the delegate itself, the cast
            // gives null and nothing is repainted.
            cache.request(key, context, [context](const QImage&) {
                if (auto* viewport = qobject_cast<QWidget*>(context))
                    viewport->update();
            });
        }
    }
    // Stands in for a missing address, an image still loading and a null image alike.
    if (!drawn) {
        painter->fillPath(clip, XQUIStyle::color(XQUIColor::secondary, 0.15, widget));
        const QSizeF icon(12, 12);
        XQSymbol::icon(QStringLiteral("photo"), XQUIStyle::color(XQUIColor::secondary, widget))
            .paint(painter, QRectF(thumb.center() - QPointF(6, 6), icon).toRect());
    }

    // Name.
    const double textLeft = thumb.right() + 8;
    const double textWidth = row.right() - 6 - textLeft;
    const QFont nameFont = XQUIStyle::font(XQUIFixedTextStyle::rowTitle, widget);
    const QColor onAccent = XQUIStyle::color(XQUIColor::onAccent, widget);
    painter->setFont(nameFont);
    painter->setPen(selected ? onAccent : XQUIStyle::color(XQUIColor::primary, widget));
    const Figures f = figures(*product, m_metadataStore);
    const bool hasFigures = f.salesCount || f.stock;
    const QFontMetricsF nameMetrics(nameFont);
    const QFontMetricsF lineMetrics(XQUIStyle::font(XQUIFixedTextStyle::rowFigure, widget));
    const double textHeight = nameMetrics.height() + std::max(12.0, lineMetrics.height());
    // A name alone is centred in the row. With figures, the text starts 1 point above the
    // thumbnail, unless it is over 2 points taller than the thumbnail: beside 32 points, a text of
    // 30 starts at the top and one of 40 is centred.
    const double nameTop = !hasFigures                       ? row.center().y() - nameMetrics.height() / 2
                           : textHeight > thumb.height() + 2 ? row.center().y() - textHeight / 2
                                                             : thumb.top() - 1;
    painter->drawText(QRectF(textLeft, nameTop, textWidth, nameMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      XQUIStyle::elided(QString::fromStdString(product->name), nameFont, int(textWidth)));

    // Sales and stock.
    if (hasFigures) {
        const QFont figureFont = XQUIStyle::font(XQUIFixedTextStyle::rowFigure, widget);
        const QFontMetricsF figureMetrics(figureFont);
        // x moves right past each part drawn. From 50, an 11 point symbol, a count 20 wide and a
        // 14 point ring lead to 63, 85 and 99, and the gap of 6 puts the stock at 105.
        double x = textLeft;
        const double lineTop = nameTop + nameMetrics.height();
        // The same minimum of 12 as in sizeHint(); change both together, or the text may outgrow
        // the row.
        const double lineHeight = std::max(12.0, figureMetrics.height());
        const double midY = lineTop + lineHeight / 2;
        // The symbols and the ring are as tall as the figures' capitals and digits grow.
        const int symbol = std::max(10, int(std::lround(figureMetrics.ascent())));
        const double ring = std::max(12.0, std::round(figureMetrics.height()));
        const QColor accent = selected ? onAccent : XQUIStyle::color(XQUIColor::accent, widget);
        if (f.salesCount) {
            XQSymbol::icon(QStringLiteral("cart.fill"), accent)
                .paint(painter, QRect(int(x), int(midY - symbol / 2.0), symbol, symbol));
            x += symbol + 2;
            const QString count = QString::number(*f.salesCount);
            painter->setFont(figureFont);
            painter->setPen(accent);
            painter->drawText(QRectF(x, lineTop, 200, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, count);
            x += figureMetrics.horizontalAdvance(count) + 2;
            if (f.ringProgress) {
                xq::products::paintRing(*painter, QRectF(x, midY - ring / 2, ring, ring), *f.ringProgress, 2,
                                        accent, 0.1);
                x += ring;
            }
            x += 6;
        }
        if (f.stock) {
            // Red comes before the selection's colour, so a low stock stays red on a selected row.
            const QColor color = f.stockIsLow ? XQUIStyle::color(XQUIColor::red, widget)
                                 : selected   ? onAccent
                                              : XQUIStyle::color(XQUIColor::secondary, widget);
            XQSymbol::icon(QStringLiteral("box.truck.fill"), color)
                .paint(painter, QRect(int(x), int(midY - symbol / 2.0), symbol, symbol));
            x += symbol + 2;
            QFont stockFont = figureFont;
            stockFont.setBold(false);
            painter->setFont(stockFont);
            painter->setPen(color);
            painter->drawText(QRectF(x, lineTop, 200, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                              QString::number(*f.stock));
        }
    }
    painter->restore();
}
