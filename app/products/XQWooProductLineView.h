#pragma once

// moc's own preprocessor cannot read <compare>, which the dates bring in.
#ifndef Q_MOC_RUN
#include "XQWooProduct.h"
#endif

#include <QAbstractListModel>
#include <QSet>
#include <QStyledItemDelegate>
#include <QUrl>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class XQWooStore;
class XQWooProductComplementaryDataStore;

// The shop's products as a list model, filtered by a search text. It holds only the positions of
// the products that match, so a catalogue of thousands is filtered in one pass per keystroke and
// drawn by a delegate, never a widget per row.
class XQWooProductListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { ProductIdRole = Qt::UserRole + 1 };

    XQWooProductListModel(std::shared_ptr<XQWooStore> woo, QObject* parent = nullptr);

    // The positions in `products` whose names contain the text (ignoring case), in list order;
    // every position for an empty text.
    static std::vector<size_t> filter(const std::vector<XQWooProduct>& products,
                                      const std::string& searchText);

    void setSearchText(const QString& text);
    QString searchText() const { return m_searchText; }
    // Reads the store's product list again (after the store announced a change) and filters it
    // anew: a product changed in place may pass the filter now, or no longer. The rows are reset
    // only when others pass.
    void reload();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The product of a row; null for a row the store no longer holds.
    const XQWooProduct* product(int row) const;
    std::optional<int> rowOf(int64_t productId) const;

private:
    std::shared_ptr<XQWooStore> m_woo;
    QString m_searchText;
    std::vector<size_t> m_rows;
};

// Draws one product of the list: a thumbnail (loaded through the shared image cache), the name,
// the sales count with its ring toward the sales target, and the stock (red at 0 or below).
class XQWooProductLineView : public QStyledItemDelegate {
    Q_OBJECT
public:
    // What a row shows beside the name; each figure is absent when it has nothing to show.
    struct Figures {
        std::optional<int64_t> salesCount;
        std::optional<double> ringProgress; // only with a sales count and a target above 0
        std::optional<int64_t> stock;
        bool stockIsLow = false; // 0 or below: drawn red
    };

    XQWooProductLineView(const XQWooProductListModel* model,
                         const XQWooProductComplementaryDataStore* metadataStore, QObject* parent = nullptr,
                         double imageSize = 32);

    // The thumbnail's address: the first image's src when it is a valid URL.
    static std::optional<QUrl> imageURL(const XQWooProduct& product);
    static Figures figures(const XQWooProduct& product,
                           const XQWooProductComplementaryDataStore* metadataStore);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const XQWooProductListModel* m_model;
    const XQWooProductComplementaryDataStore* m_metadataStore;
    double m_imageSize;
    mutable QSet<QString> m_requested;
};
