#include "XQSortableList.h"

#include <QGraphicsOpacityEffect>
#include <QMimeData>
#include <QPainter>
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

// A leaving row: the picture of the row as it stood, at the opacity it has come to, its middle in
// the middle of the height left, so the row closes towards its middle. It takes no pointer and no
// focus: a click there reaches the list, which gives a leaving row no selection.
class LeavingPicture final : public QWidget {
public:
    LeavingPicture(QPixmap picture, QWidget* parent) : QWidget(parent), m_picture(std::move(picture)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }
    void setOpacity(qreal opacity) {
        if (opacity == m_opacity)
            return;
        m_opacity = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (m_opacity <= 0.0 || m_picture.isNull())
            return;
        QPainter p(this);
        p.setOpacity(m_opacity);
        const QSizeF size = m_picture.deviceIndependentSize();
        p.drawPixmap(QPointF(0, (height() - size.height()) / 2.0), m_picture);
    }

private:
    QPixmap m_picture;
    qreal m_opacity = 1.0;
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
        if (!m_select || !index.isValid())
            return;
        if (const auto item = m_model->itemOfRow(index.row()))
            m_select(*item);
    });
}

void XQSortableList::refresh() {
    const int rows = m_reload ? m_reload() : 0;
    std::vector<QWidget*> widgets;
    widgets.reserve(size_t(rows));
    for (int row = 0; row < rows; ++row)
        widgets.push_back(m_makeRow ? m_makeRow(row) : nullptr);
    // Each leaving row stays after as many items as stood above it.
    std::vector<std::pair<int, int>> leaving;
    int itemsAbove = 0;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (const int key = m_model->leavingKey(row))
            leaving.emplace_back(itemsAbove, key);
        else
            ++itemsAbove;
    }
    m_model->reset(rows, leaving);
    for (int row = 0; row < rows; ++row) {
        QWidget* widget = widgets[size_t(row)];
        if (!widget)
            continue;
        const QModelIndex index = indexOfRow(row);
        m_model->setRowSize(index.row(), widget->sizeHint());
        setIndexWidget(index, widget);
    }
    for (const auto& [above, key] : leaving)
        if (const Leaving* row = this->leaving(key)) {
            setIndexWidget(m_model->index(m_model->rowOfLeaving(key)), makeLeavingWidget(*row));
            showLeaving(*row);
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
    const QModelIndex index = indexOfRow(row);
    if (shown != index.data(Qt::SizeHintRole).toSize()) {
        m_model->setRowSize(index.row(), shown);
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

int XQSortableList::beginExit(const std::vector<int>& rows) {
    // From the last up, so that the rows above keep their numbers while the ones below leave.
    std::vector<int> leavingRows;
    for (int row : rows)
        if (rowWidget(row) && std::find(leavingRows.begin(), leavingRows.end(), row) == leavingRows.end())
            leavingRows.push_back(row);
    if (leavingRows.empty())
        return 0;
    std::sort(leavingRows.rbegin(), leavingRows.rend());
    const int exit = m_nextExit++;
    for (int row : leavingRows) {
        QWidget* widget = rowWidget(row);
        const QModelIndex index = indexOfRow(row);
        Leaving leaving;
        leaving.key = m_nextLeavingKey++;
        leaving.exit = exit;
        leaving.natural = widget->sizeHint();
        // A row coming in leaves from as far as it had come: its fade says it, else its height.
        const int shownHeight = index.data(Qt::SizeHintRole).toSize().height();
        if (const QGraphicsOpacityEffect* effect = revealEffect(widget))
            leaving.from = effect->opacity();
        else if (leaving.natural.height() > 0)
            leaving.from = std::clamp<qreal>(qreal(shownHeight) / leaving.natural.height(), 0.0, 1.0);
        leaving.amount = leaving.from;
        // The picture is of the row as it stands wholly, without the fade of its coming in.
        if (revealEffect(widget))
            widget->setGraphicsEffect(nullptr);
        widget->resize(std::max(widget->width(), leaving.natural.width()), leaving.natural.height());
        leaving.picture = widget->grab();
        m_leaving.push_back(leaving);
        if (m_forget)
            m_forget(row);
        const int at = index.row();
        m_model->makeLeaving(
            at, leaving.key,
            QSize(leaving.natural.width(), int(std::lround(leaving.natural.height() * leaving.amount))));
        setIndexWidget(m_model->index(at), makeLeavingWidget(m_leaving.back()));
    }
    doItemsLayout();
    if (m_withoutScrollView)
        updateGeometry();
    return exit;
}

void XQSortableList::setExitAmount(int exit, qreal amount) {
    amount = std::clamp<qreal>(amount, 0.0, 1.0);
    bool changed = false;
    for (Leaving& row : m_leaving) {
        if (row.exit != exit)
            continue;
        row.amount = row.from * amount;
        showLeaving(row);
        changed = true;
    }
    if (!changed)
        return;
    // Laid out now, so the rows below stand where the new heights put them before anything is drawn.
    doItemsLayout();
    if (m_withoutScrollView)
        updateGeometry();
}

void XQSortableList::endExit(int exit) {
    bool changed = false;
    for (auto it = m_leaving.begin(); it != m_leaving.end();) {
        if (it->exit != exit) {
            ++it;
            continue;
        }
        m_model->removeLeaving(it->key);
        it = m_leaving.erase(it);
        changed = true;
    }
    if (changed && m_withoutScrollView)
        updateGeometry();
}

std::vector<XQSortableList::LeavingRow> XQSortableList::leavingRows() const {
    std::vector<LeavingRow> rows;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const int key = m_model->leavingKey(row);
        if (!key)
            continue;
        const auto it = std::find_if(m_leaving.begin(), m_leaving.end(),
                                     [key](const Leaving& leaving) { return leaving.key == key; });
        rows.push_back({m_model->index(row), it != m_leaving.end() ? it->amount : 0.0});
    }
    return rows;
}

XQSortableList::Leaving* XQSortableList::leaving(int key) {
    const auto it = std::find_if(m_leaving.begin(), m_leaving.end(),
                                 [key](const Leaving& leaving) { return leaving.key == key; });
    return it != m_leaving.end() ? &*it : nullptr;
}

QWidget* XQSortableList::makeLeavingWidget(const Leaving& row) {
    auto* picture = new LeavingPicture(row.picture, viewport());
    picture->setOpacity(row.amount);
    return picture;
}

void XQSortableList::showLeaving(const Leaving& row) {
    const int at = m_model->rowOfLeaving(row.key);
    if (at < 0)
        return;
    const QModelIndex index = m_model->index(at);
    m_model->setRowSize(at, QSize(row.natural.width(), int(std::lround(row.natural.height() * row.amount))));
    if (auto* picture = dynamic_cast<LeavingPicture*>(indexWidget(index)))
        picture->setOpacity(row.amount);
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
    return m_model->itemCount();
}

QModelIndex XQSortableList::indexOfRow(int row) const {
    const int at = m_model->rowOfItem(row);
    return at < 0 ? QModelIndex() : m_model->index(at);
}

QWidget* XQSortableList::rowWidget(int row) const {
    const QModelIndex index = indexOfRow(row);
    return index.isValid() ? indexWidget(index) : nullptr;
}

QSize XQSortableList::sizeHint() const {
    if (!m_withoutScrollView)
        return QListView::sizeHint();
    int height = 2 * frameWidth();
    // Leaving rows too, so the list closes with them.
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

void XQSortableListModel::reset(int count, const std::vector<std::pair<int, int>>& leaving) {
    beginResetModel();
    m_rows.clear();
    count = std::max(0, count);
    size_t next = 0;
    for (int item = 0; item <= count; ++item) {
        while (next < leaving.size() && (leaving[next].first <= item || item == count))
            m_rows.push_back({QSize(), leaving[next++].second});
        if (item < count)
            m_rows.push_back({});
    }
    endResetModel();
}

void XQSortableListModel::setRowSize(int row, QSize size) {
    if (row < 0 || size_t(row) >= m_rows.size())
        return;
    m_rows[size_t(row)].size = size;
    emit dataChanged(index(row), index(row), {Qt::SizeHintRole});
}

std::optional<int> XQSortableListModel::itemOfRow(int row) const {
    if (row < 0 || size_t(row) >= m_rows.size() || m_rows[size_t(row)].leaving)
        return std::nullopt;
    int item = 0;
    for (int above = 0; above < row; ++above)
        if (!m_rows[size_t(above)].leaving)
            ++item;
    return item;
}

int XQSortableListModel::rowOfItem(int item) const {
    if (item < 0)
        return -1;
    for (size_t row = 0; row < m_rows.size(); ++row)
        if (!m_rows[row].leaving && item-- == 0)
            return int(row);
    return -1;
}

int XQSortableListModel::itemCount() const {
    return int(std::count_if(m_rows.begin(), m_rows.end(), [](const Row& row) { return !row.leaving; }));
}

int XQSortableListModel::leavingKey(int row) const {
    return row >= 0 && size_t(row) < m_rows.size() ? m_rows[size_t(row)].leaving : 0;
}

int XQSortableListModel::rowOfLeaving(int key) const {
    for (size_t row = 0; row < m_rows.size(); ++row)
        if (key && m_rows[row].leaving == key)
            return int(row);
    return -1;
}

void XQSortableListModel::makeLeaving(int row, int key, QSize size) {
    if (row < 0 || size_t(row) >= m_rows.size())
        return;
    // Removed and made anew, so that the view lets the item's widget go.
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.erase(m_rows.begin() + row);
    endRemoveRows();
    beginInsertRows(QModelIndex(), row, row);
    m_rows.insert(m_rows.begin() + row, Row{size, key});
    endInsertRows();
}

void XQSortableListModel::removeLeaving(int key) {
    const int row = rowOfLeaving(key);
    if (row < 0)
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.erase(m_rows.begin() + row);
    endRemoveRows();
}

int XQSortableListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant XQSortableListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || size_t(index.row()) >= m_rows.size())
        return {};
    if (role == Qt::SizeHintRole)
        return m_rows[size_t(index.row())].size;
    return {};
}

Qt::ItemFlags XQSortableListModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::ItemIsDropEnabled; // drops go between rows, never onto one
    if (leavingKey(index.row()))
        return Qt::NoItemFlags; // leaving: nothing to click, select or drag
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
    if (!rowOk || row < 0 || row >= rowCount() || leavingKey(row))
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
        destinationChild == sourceRow || destinationChild == sourceRow + 1 || leavingKey(sourceRow))
        return false;

    // The new order as positions in the list of items before the move (leaving rows are none).
    const int items = itemCount();
    const int from = *itemOfRow(sourceRow);
    int to = 0;
    for (int row = 0; row < destinationChild; ++row)
        if (!leavingKey(row))
            ++to;
    if (to == from || to == from + 1)
        return true; // only past leaving rows: the list keeps its order
    std::vector<int> order(static_cast<size_t>(items));
    for (int i = 0; i < items; ++i)
        order[size_t(i)] = i;
    order.erase(order.begin() + from);
    order.insert(order.begin() + (to > from ? to - 1 : to), from);

    // Rows (and their widgets) move first, so that an owner who refreshes the list from inside
    // the write finds the model settled.
    const int landing = destinationChild > sourceRow ? destinationChild - 1 : destinationChild;
    beginMoveRows(QModelIndex(), sourceRow, sourceRow, QModelIndex(), destinationChild);
    const Row moved = m_rows[size_t(sourceRow)];
    m_rows.erase(m_rows.begin() + sourceRow);
    m_rows.insert(m_rows.begin() + landing, moved);
    endMoveRows();

    m_list->writeOrder(order);
    return true;
}
