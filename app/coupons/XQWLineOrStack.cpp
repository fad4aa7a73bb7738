/*
 * Lays out items on one line or stacked, with arrange() as the single place that decides which.
 * heightForWidth() runs it without placing and setGeometry() runs it with placing, so the height
 * promised for a width matches the layout made at that width. Empty items, such as hidden widgets,
 * take neither room nor spacing.
 */
#include "XQWLineOrStack.h"

#include <QWidget>
#include <algorithm>

XQWLineOrStack::XQWLineOrStack(QWidget* parent, bool lastAtEnd, int spacing, int lineSpacing)
    : QLayout(parent), m_lastAtEnd(lastAtEnd), m_spacing(spacing), m_lineSpacing(lineSpacing) {}

XQWLineOrStack::~XQWLineOrStack() {
    // The layout owns its items from addItem() until takeAt() hands one out; the caller then has
    // to delete it.
    for (QLayoutItem* item : m_items)
        delete item;
}

void XQWLineOrStack::addItem(QLayoutItem* item) {
    m_items.push_back(item);
}

int XQWLineOrStack::count() const {
    return int(m_items.size());
}

QLayoutItem* XQWLineOrStack::itemAt(int index) const {
    return index >= 0 && index < count() ? m_items[size_t(index)] : nullptr;
}

QLayoutItem* XQWLineOrStack::takeAt(int index) {
    if (index < 0 || index >= count())
        return nullptr;
    QLayoutItem* item = m_items[size_t(index)];
    m_items.erase(m_items.begin() + index);
    return item;
}

namespace {
bool expands(const QLayoutItem* item) {
    return item->expandingDirections() & Qt::Horizontal;
}
// The width an item asks for on a line: what it needs at the least when it takes what is left.
int wanted(const QLayoutItem* item) {
    return expands(item) ? item->minimumSize().width() : item->sizeHint().width();
}
} // namespace

int XQWLineOrStack::oneLineWidth() const {
    int width = 0;
    int shown = 0;
    for (QLayoutItem* item : m_items)
        if (!item->isEmpty()) {
            width += wanted(item);
            ++shown;
        }
    // Spacing lies only between shown items: widths 50, 80 and 40 with spacing 8 give 170 + 16 =
    // 186. The max keeps the result at 0 when nothing is shown.
    return width + std::max(0, shown - 1) * m_spacing;
}

int XQWLineOrStack::heightForWidth(int width) const {
    return arrange(QRect(0, 0, width, 0), false);
}

QSize XQWLineOrStack::minimumSize() const {
    int widest = 0;
    for (QLayoutItem* item : m_items)
        if (!item->isEmpty())
            widest = std::max(widest, wanted(item));
    const QMargins m = contentsMargins();
    const int width = widest + m.left() + m.right();
    // The height belongs to this narrowest width, where several items are normally stacked, so it
    // can exceed that of sizeHint().
    return {width, heightForWidth(width)};
}

QSize XQWLineOrStack::sizeHint() const {
    const QMargins m = contentsMargins();
    const int width = oneLineWidth() + m.left() + m.right();
    return {width, heightForWidth(width)};
}

void XQWLineOrStack::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int XQWLineOrStack::arrange(const QRect& rect, bool place) const {
    const QMargins m = contentsMargins();
    const QRect inner = rect.marginsRemoved(m);
    std::vector<QLayoutItem*> shown;
    for (QLayoutItem* item : m_items)
        if (!item->isEmpty())
            shown.push_back(item);
    const bool oneLine = oneLineWidth() <= inner.width();
    int height = 0;
    if (oneLine) {
        // What is left of the line goes to the items that take it, in equal parts.
        const int expanding = int(std::count_if(shown.begin(), shown.end(), expands));
        // With 300 available, 200 wanted and two expanding items, each gets 50 more. The division
        // rounds down, so a few pixels may stay unused.
        const int extra = expanding ? (inner.width() - oneLineWidth()) / expanding : 0;
        for (QLayoutItem* item : shown)
            height = std::max(height, item->sizeHint().height());
        int x = inner.left();
        for (size_t i = 0; place && i < shown.size(); ++i) {
            const QSize size(wanted(shown[i]) + (expands(shown[i]) ? extra : 0),
                             shown[i]->sizeHint().height());
            // right() is the last pixel inside, hence the + 1. The max stops the last item from
            // moving back over its neighbour.
            if (m_lastAtEnd && i + 1 == shown.size())
                x = std::max(x, inner.right() + 1 - size.width());
            // Centres each item on the line: one 20 high on a line of 30 starts 5 below the top.
            shown[i]->setGeometry(QRect(QPoint(x, inner.top() + (height - size.height()) / 2), size));
            x += size.width() + m_spacing;
        }
    } else {
        for (size_t i = 0; i < shown.size(); ++i) {
            const int width = expands(shown[i]) ? inner.width() : shown[i]->sizeHint().width();
            // Cuts an item to the width available, and to 0 when the margins exceed the rectangle.
            const QSize size(std::min(width, std::max(0, inner.width())), shown[i]->sizeHint().height());
            const bool atEnd = m_lastAtEnd && i + 1 == shown.size();
            const int x = atEnd ? inner.right() + 1 - size.width() : inner.left();
            if (place)
                shown[i]->setGeometry(QRect(QPoint(x, inner.top() + height), size));
            // Heights 20 and 30 with line spacing 6 add up to 56, as no spacing follows the last
            // item.
            height += size.height() + (i + 1 < shown.size() ? m_lineSpacing : 0);
        }
    }
    return height + m.top() + m.bottom();
}
