#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QPixmap>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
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
//
// Rows are counted by item: row n is the n-th item's row. Rows whose items have left the list
// may still stand between them while they close (beginExit); they are no item's row, count for
// nothing in count() or rowWidget(), and take no click, selection, drag or drop.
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
        m_forget = [shown](int row) {
            if (row >= 0 && size_t(row) < shown->size())
                shown->erase(shown->begin() + row);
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

    // Re-reads the list and rebuilds every row. Rows leaving keep their place among the rows
    // that stay: after as many items as stood above them.
    void refresh();

    // The number of items' rows.
    int count() const;
    // The widget of a row (tests, and callers that update rows in place).
    QWidget* rowWidget(int row) const;
    // The model's index of a row, for the view's own calls (scrollTo, visualRect); invalid for a
    // row out of range.
    QModelIndex indexOfRow(int row) const;
    XQSortableListModel* listModel() const { return m_model; }

    // Shows a row partly, for a row that comes in: `amount` (0 to 1) of its height, the rows
    // below it moved up by the rest, and its widget drawn at that opacity. 1 shows it wholly, as
    // a row is after refresh(), which shows every row wholly.
    void setRowReveal(int row, qreal amount);
    // The opacity a row is drawn at (1 for a row shown wholly or out of range).
    qreal rowOpacity(int row) const;

    // Keeps the rows of items that are about to leave the bound list on screen while they close:
    // call it just before the items are removed, with their rows. Each is drawn from then on from
    // a picture of it as it stood wholly, which takes no click, selection, drag or drop, at the
    // place it had among the rows that stay; its widget goes. A row still coming in
    // (setRowReveal) leaves from as far as it had come. Returns the exit's number, 0 when no row
    // was given.
    int beginExit(const std::vector<int>& rows);
    // Shows the exit's rows `amount` (0 to 1) of the way they had when it began: that part of
    // their height, the rows below moved up by the rest, drawn at that opacity.
    void setExitAmount(int exit, qreal amount);
    // Takes the exit's rows away.
    void endExit(int exit);
    // The rows leaving, in list order: the model's index of each and the opacity it is drawn at.
    struct LeavingRow {
        QModelIndex index;
        qreal opacity = 1.0;
    };
    std::vector<LeavingRow> leavingRows() const;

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

    // A row whose item has left the list, drawn from its picture while it closes.
    struct Leaving {
        int key = 0;
        int exit = 0;
        QPixmap picture;
        QSize natural;
        // How much of it showed when it began to leave, and shows now.
        qreal from = 1.0;
        qreal amount = 1.0;
    };
    Leaving* leaving(int key);
    // Sets a leaving row's height and its picture's opacity to its amount.
    void showLeaving(const Leaving& row);
    QWidget* makeLeavingWidget(const Leaving& row);

    std::function<int()> m_reload;
    std::function<QWidget*(int)> m_makeRow;
    std::function<void(int)> m_forget;
    std::function<void(int)> m_select;
    std::function<bool(const std::vector<int>&)> m_reorder;
    XQSortableListModel* m_model;
    bool m_withoutScrollView;
    std::vector<Leaving> m_leaving;
    int m_nextLeavingKey = 1;
    int m_nextExit = 1;
};

// The rows of an XQSortableList: positions only; the widgets carry the content.
class XQSortableListModel : public QAbstractListModel {
    Q_OBJECT
public:
    static const QString rowMimeType;

    explicit XQSortableListModel(XQSortableList* list);

    // Makes `count` items' rows, and the leaving rows `leaving` names, each after as many items'
    // rows as its first number says (at the end past the last).
    void reset(int count, const std::vector<std::pair<int, int>>& leaving = {});
    void setRowSize(int row, QSize size);
    // The item a row shows; none for a leaving row or a row out of range.
    std::optional<int> itemOfRow(int row) const;
    // The row of the `item`-th item; -1 when there is none.
    int rowOfItem(int item) const;
    int itemCount() const;
    // The key of a leaving row, 0 for an item's row.
    int leavingKey(int row) const;
    // The row of the leaving row with `key`; -1 when there is none.
    int rowOfLeaving(int key) const;
    // The item's row becomes the leaving row `key`, of `size` (its widget goes).
    void makeLeaving(int row, int key, QSize size);
    void removeLeaving(int key);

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

    struct Row {
        QSize size;
        int leaving = 0;
    };
    XQSortableList* m_list;
    std::vector<Row> m_rows;
};
