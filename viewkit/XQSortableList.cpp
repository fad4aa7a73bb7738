#include "XQSortableList.h"

#include <QGraphicsOpacityEffect>
#include <QMimeData>
#include <QResizeEvent>
#include <QStyledItemDelegate>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {

// The name of the opacity effect setRowReveal puts on a row widget; an effect of the widget's
// own is left alone.
const char* const kRevealEffect = "XQSortableListReveal";

// The effect setRowReveal put on the widget, none when it has none or one of its own.
QGraphicsOpacityEffect* revealEffect(const QWidget* widget) {
    auto* effect = widget ? qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect()) : nullptr;
    return effect && effect->objectName() == QLatin1String(kRevealEffect) ? effect : nullptr;
}

// The row widgets draw everything; the delegate only says how tall each row is.
class RowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter*, const QStyleOptionViewItem&, const QModelIndex&) const override {}
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        return index.data(Qt::SizeHintRole).toSize();
    }
};

} // namespace

// ---- XQSortableList

XQSortableList::XQSortableList(XQSortableListScrolling scrolling, QWidget* parent)
    : QListView(parent), m_model(new XQSortableListModel(this)),
      m_withoutScrollView(scrolling == XQSortableListScrolling::growsWithRows) {
    setModel(m_model);
    setItemDelegate(new RowDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection); // one row per drag: one write per drop
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    setFrameShape(QFrame::NoFrame);
    if (m_withoutScrollView) {
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    connect(this, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (m_select && index.isValid())
            m_select(index.row());
    });
}

void XQSortableList::refresh() {
    const int rows = m_reload ? m_reload() : 0;
    std::vector<QWidget*> widgets;
    widgets.reserve(size_t(rows));
    for (int row = 0; row < rows; ++row)
        widgets.push_back(m_makeRow ? m_makeRow(row) : nullptr);
    m_model->reset(rows);
    for (int row = 0; row < rows; ++row) {
        QWidget* widget = widgets[size_t(row)];
        if (!widget)
            continue;
        m_model->setRowSize(row, widget->sizeHint());
        setIndexWidget(m_model->index(row), widget);
    }
    // The rows' controls join the window's Tab chain at the end, being made after it: they go
    // right after the list, row by row, where the list shows them.
    QWidget* previous = this;
    for (QWidget* widget : widgets) {
        if (!widget)
            continue;
        QList<QWidget*> controls{widget};
        controls += widget->findChildren<QWidget*>();
        for (QWidget* control : controls)
            if ((control->focusPolicy() & Qt::TabFocus) && !control->focusProxy()) {
                QWidget::setTabOrder(previous, control);
                previous = control;
            }
    }
    if (m_withoutScrollView)
        updateGeometry();
    emit refreshed();
}

void XQSortableList::setRowReveal(int row, qreal amount) {
    QWidget* widget = rowWidget(row);
    if (!widget)
        return;
    amount = std::clamp<qreal>(amount, 0.0, 1.0);
    const QSize natural = widget->sizeHint();
    const QSize shown(natural.width(), int(std::lround(natural.height() * amount)));
    if (shown != m_model->index(row).data(Qt::SizeHintRole).toSize()) {
        m_model->setRowSize(row, shown);
        // The rows are laid out now, so the row's widget and the ones below it stand where the
        // new height puts them before anything is drawn.
        doItemsLayout();
        if (m_withoutScrollView)
            updateGeometry();
    }
    QGraphicsOpacityEffect* effect = revealEffect(widget);
    if (amount >= 1.0) {
        if (effect)
            widget->setGraphicsEffect(nullptr); // drawn straight again, not through a picture
        return;
    }
    if (!effect) {
        if (widget->graphicsEffect())
            return; // the widget's own effect stays; the height alone shows the reveal
        effect = new QGraphicsOpacityEffect(widget);
        effect->setObjectName(QLatin1String(kRevealEffect));
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(amount);
}

qreal XQSortableList::rowOpacity(int row) const {
    const QGraphicsOpacityEffect* effect = revealEffect(rowWidget(row));
    return effect ? effect->opacity() : 1.0;
}

void XQSortableList::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // A top-to-bottom list lays its rows out again only when its height changes; the rows must
    // follow a change of width too (a splitter drag), or they keep the width they were laid out
    // at and reach past the list's edge.
    if (event->size().width() != event->oldSize().width())
        doItemsLayout();
}

int XQSortableList::count() const {
    return m_model->rowCount();
}

QWidget* XQSortableList::rowWidget(int row) const {
    return indexWidget(m_model->index(row));
}

QSize XQSortableList::sizeHint() const {
    if (!m_withoutScrollView)
        return QListView::sizeHint();
    int height = 2 * frameWidth();
    for (int row = 0; row < m_model->rowCount(); ++row)
        height += m_model->index(row).data(Qt::SizeHintRole).toSize().height() + 2 * spacing();
    return {QListView::sizeHint().width(), height};
}

bool XQSortableList::writeOrder(const std::vector<int>& order) {
    if (m_reorder && m_reorder(order))
        return true;
    // The list changed under the drag; show it as it is now.
    QTimer::singleShot(0, this, [this] { refresh(); });
    return false;
}

// ---- XQSortableListModel

const QString XQSortableListModel::rowMimeType = QStringLiteral("application/x-xqsortablelist-row");

XQSortableListModel::XQSortableListModel(XQSortableList* list) : QAbstractListModel(list), m_list(list) {}

void XQSortableListModel::reset(int count) {
    beginResetModel();
    m_sizes.assign(size_t(std::max(0, count)), QSize());
    endResetModel();
}

void XQSortableListModel::setRowSize(int row, QSize size) {
    if (row < 0 || size_t(row) >= m_sizes.size())
        return;
    m_sizes[size_t(row)] = size;
    emit dataChanged(index(row), index(row), {Qt::SizeHintRole});
}

int XQSortableListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_sizes.size());
}

QVariant XQSortableListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || size_t(index.row()) >= m_sizes.size())
        return {};
    if (role == Qt::SizeHintRole)
        return m_sizes[size_t(index.row())];
    return {};
}

Qt::ItemFlags XQSortableListModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::ItemIsDropEnabled; // drops go between rows, never onto one
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

Qt::DropActions XQSortableListModel::supportedDropActions() const {
    return Qt::MoveAction;
}

Qt::DropActions XQSortableListModel::supportedDragActions() const {
    return Qt::MoveAction;
}

QStringList XQSortableListModel::mimeTypes() const {
    return {rowMimeType};
}

QMimeData* XQSortableListModel::mimeData(const QModelIndexList& indexes) const {
    if (indexes.size() != 1 || !indexes.front().isValid())
        return nullptr;
    auto* data = new QMimeData;
    // The model's address keeps a row of one list from being dropped into another.
    data->setData(rowMimeType,
                  QByteArray::number(quintptr(this)) + ':' + QByteArray::number(indexes.front().row()));
    return data;
}

std::optional<int> XQSortableListModel::draggedRow(const QMimeData* data) const {
    if (!data || !data->hasFormat(rowMimeType))
        return std::nullopt;
    const QList<QByteArray> parts = data->data(rowMimeType).split(':');
    bool ownerOk = false;
    bool rowOk = false;
    if (parts.size() != 2 || parts[0].toULongLong(&ownerOk) != quintptr(this) || !ownerOk)
        return std::nullopt;
    const int row = parts[1].toInt(&rowOk);
    if (!rowOk || row < 0 || row >= rowCount())
        return std::nullopt;
    return row;
}

bool XQSortableListModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int, int,
                                          const QModelIndex&) const {
    return action == Qt::MoveAction && draggedRow(data).has_value();
}

bool XQSortableListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                       const QModelIndex& parent) {
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    const int from = *draggedRow(data);
    int to = row;
    if (to < 0)
        to = parent.isValid() ? parent.row() : rowCount();
    if (to == from || to == from + 1)
        return true; // dropped where it was
    return moveRows(QModelIndex(), from, 1, QModelIndex(), to);
}

bool XQSortableListModel::moveRows(const QModelIndex& sourceParent, int sourceRow, int count,
                                   const QModelIndex& destinationParent, int destinationChild) {
    const int rows = rowCount();
    if (sourceParent.isValid() || destinationParent.isValid() || count != 1 || sourceRow < 0 ||
        sourceRow >= rows || destinationChild < 0 || destinationChild > rows ||
        destinationChild == sourceRow || destinationChild == sourceRow + 1)
        return false;

    // The new order as positions in the list before the move.
    std::vector<int> order(static_cast<size_t>(rows));
    for (int i = 0; i < rows; ++i)
        order[size_t(i)] = i;
    const int landing = destinationChild > sourceRow ? destinationChild - 1 : destinationChild;
    order.erase(order.begin() + sourceRow);
    order.insert(order.begin() + landing, sourceRow);

    // Rows (and their widgets) move first, so that an owner who refreshes the list from inside
    // the write finds the model settled.
    beginMoveRows(QModelIndex(), sourceRow, sourceRow, QModelIndex(), destinationChild);
    const QSize moved = m_sizes[size_t(sourceRow)];
    m_sizes.erase(m_sizes.begin() + sourceRow);
    m_sizes.insert(m_sizes.begin() + landing, moved);
    endMoveRows();

    m_list->writeOrder(order);
    return true;
}
