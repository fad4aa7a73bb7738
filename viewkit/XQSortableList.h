#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

// Read and write access to a list held elsewhere (a store's field): the list reads it through
// `get` and writes a reordered copy through `set`.
template <class T> struct XQListBinding {
    std::function<std::vector<T>()> get;
    std::function<void(std::vector<T>)> set;
};

class XQSortableListModel;

// Whether the list scrolls inside its own scroll area or grows with its rows (inside a page
// that scrolls as a whole).
enum class XQSortableListScrolling { inScrollView, growsWithRows };

// What an XQSortableList shows: the bound list, a row widget per item, and optionally what a
// click on a row does.
template <class T> struct XQSortableListContent {
    XQListBinding<T> items = {};
    // Makes the widget of a row.
    std::function<QWidget*(const T&)> row = {};
    // Called with the item of a clicked row; none for a list without selection.
    std::function<void(const T&)> selected = {};
    XQSortableListScrolling scrolling = XQSortableListScrolling::inScrollView;
};

// A vertical list with one row widget per item, in list order, inside a scroll area (or without
// one, growing with its rows). The user reorders the rows by dragging; a finished drag writes
// the whole reordered list through the binding, once.
//
// The rows show the items as read at the last refresh(); call it when the list's owner
// announces a change. A reorder applies the drag to the list as it is at that moment, by
// position, so items that share an id stay apart and an edit made since the refresh is kept.
class XQSortableList : public QListView {
    Q_OBJECT
public:
    template <class T>
    explicit XQSortableList(XQSortableListContent<T> content, QWidget* parent = nullptr)
        : XQSortableList(content.scrolling, parent) {
        auto binding = std::make_shared<XQListBinding<T>>(std::move(content.items));
        auto contentProvider = std::move(content.row);
        auto itemSelected = std::move(content.selected);
        auto shown = std::make_shared<std::vector<T>>();
        m_reload = [binding, shown] {
            *shown = binding->get();
            return int(shown->size());
        };
        m_makeRow = [shown, contentProvider = std::move(contentProvider)](int row) {
            return contentProvider((*shown)[size_t(row)]);
        };
        if (itemSelected)
            m_select = [shown, itemSelected = std::move(itemSelected)](int row) {
                if (row >= 0 && size_t(row) < shown->size())
                    itemSelected((*shown)[size_t(row)]);
            };
        m_reorder = [binding, shown](const std::vector<int>& order) {
            std::vector<T> current = binding->get();
            if (current.size() != order.size())
                return false; // changed under the drag: the refresh that follows shows it
            std::vector<T> reordered;
            reordered.reserve(current.size());
            for (int from : order)
                reordered.push_back(current[size_t(from)]);
            *shown = reordered;
            binding->set(std::move(reordered));
            return true;
        };
        refresh();
    }

    // Re-reads the list and rebuilds every row.
    void refresh();

    int count() const;
    // The widget of a row (tests, and callers that update rows in place).
    QWidget* rowWidget(int row) const;
    XQSortableListModel* listModel() const { return m_model; }

    // Shows a row partly, for a row that comes in: `amount` (0 to 1) of its height, the rows
    // below it moved up by the rest, and its widget drawn at that opacity. 1 shows it wholly, as
    // a row is after refresh(), which shows every row wholly.
    void setRowReveal(int row, qreal amount);
    // The opacity a row is drawn at (1 for a row shown wholly or out of range).
    qreal rowOpacity(int row) const;

    QSize sizeHint() const override;

signals:
    // Every row was made anew (refresh()).
    void refreshed();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    XQSortableList(XQSortableListScrolling scrolling, QWidget* parent);
    friend class XQSortableListModel;
    // Called by the model when a row moved; false when the list could not be written.
    bool writeOrder(const std::vector<int>& order);

    std::function<int()> m_reload;
    std::function<QWidget*(int)> m_makeRow;
    std::function<void(int)> m_select;
    std::function<bool(const std::vector<int>&)> m_reorder;
    XQSortableListModel* m_model;
    bool m_withoutScrollView;
};

// The rows of an XQSortableList: positions only; the widgets carry the content.
class XQSortableListModel : public QAbstractListModel {
    Q_OBJECT
public:
    static const QString rowMimeType;

    explicit XQSortableListModel(XQSortableList* list);

    void reset(int count);
    void setRowSize(int row, QSize size);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    bool moveRows(const QModelIndex& sourceParent, int sourceRow, int count,
                  const QModelIndex& destinationParent, int destinationChild) override;

private:
    std::optional<int> draggedRow(const QMimeData* data) const;

    XQSortableList* m_list;
    std::vector<QSize> m_sizes;
};
