/*
 * Plans lines of items for a given width, then measures or places them from that plan. lines()
 * breaks the entries into lines; arrange() turns these into positions and a height, moving items
 * only when called from setGeometry(). Since heightForWidth() runs the same code, the height
 * promised to the parent matches the one used when placing. Separators wait in the entry list and
 * join a line only together with the item after them.
 */
#include "XQUIFlowLayout.h"

#include <QWidget>
#include <algorithm>

namespace {

bool expands(const QLayoutItem* item) {
    return item->expandingDirections() & Qt::Horizontal;
}

// The size an item asks for, shown or hidden (a separator is hidden by the layout itself).
QSize asked(const QLayoutItem* item) {
    // Asks the widget directly because the item of a hidden widget reports an empty size, which
    // would make a hidden separator count as zero wide. Where the limits conflict, the maximum
    // size wins.
    if (QWidget* widget = item->widget())
        return widget->sizeHint().expandedTo(widget->minimumSize()).boundedTo(widget->maximumSize());
    return item->sizeHint();
}

// The width an item asks for on a line: what it needs at the least when it takes what is left.
int wanted(const QLayoutItem* item) {
    return expands(item) ? item->minimumSize().width() : asked(item).width();
}

int heightAt(const QLayoutItem* item, int width) {
    return item->hasHeightForWidth() ? item->heightForWidth(width) : asked(item).height();
}

} // namespace

XQUIFlowLayout::XQUIFlowLayout(QWidget* parent, int spacing, int lineSpacing, bool lastAtEnd)
    : QLayout(parent), m_spacing(spacing), m_lineSpacing(lineSpacing), m_lastAtEnd(lastAtEnd) {}

XQUIFlowLayout::~XQUIFlowLayout() {
    // Deleting an item leaves its widget alone; that belongs to its parent widget.
    for (const Entry& entry : m_entries)
        delete entry.item;
}

void XQUIFlowLayout::addItem(QLayoutItem* item) {
    m_entries.push_back({item, false});
    invalidate();
}

void XQUIFlowLayout::addSeparator(QWidget* widget) {
    // Separators bypass addWidget(), so the widget has to be given its parent here.
    addChildWidget(widget);
    m_entries.push_back({new QWidgetItem(widget), true});
    invalidate();
}

int XQUIFlowLayout::count() const {
    return int(m_entries.size());
}

QLayoutItem* XQUIFlowLayout::itemAt(int index) const {
    // Null past the end is how Qt's walks over a layout know to stop.
    return index >= 0 && index < count() ? m_entries[size_t(index)].item : nullptr;
}

QLayoutItem* XQUIFlowLayout::takeAt(int index) {
    if (index < 0 || index >= count())
        return nullptr;
    // Ownership passes to the caller, and later entries move down by one index.
    QLayoutItem* item = m_entries[size_t(index)].item;
    m_entries.erase(m_entries.begin() + index);
    invalidate();
    return item;
}

Qt::Orientations XQUIFlowLayout::expandingDirections() const {
    for (const Entry& entry : m_entries)
        if (!entry.separator && !entry.item->isEmpty() && expands(entry.item))
            return Qt::Horizontal;
    return {};
}

int XQUIFlowLayout::horizontalMargins() const {
    const QMargins m = contentsMargins();
    return m.left() + m.right();
}

// The lines hold pointers into m_entries, so a plan is good only until an entry is added or taken.
std::vector<XQUIFlowLayout::Line> XQUIFlowLayout::lines(int room) const {
    std::vector<Line> result;
    const Entry* separator = nullptr;
    for (const Entry& entry : m_entries) {
        if (entry.separator) {
            // Only the latest separator is remembered: of two in a row the first is dropped, and
            // one with no item after it joins no line.
            separator = &entry;
            continue;
        }
        if (entry.item->isEmpty())
            continue;
        const int width = wanted(entry.item);
        if (!result.empty()) {
            Line& line = result.back();
            // With spacing 8 and a separator 1 wide this is 9: a line of 100 taking an item of 50
            // grows to 100 + 8 + 9 + 50 = 167, and accepts it only if the room is at least that.
            const int withSeparator = separator ? asked(separator->item).width() + m_spacing : 0;
            if (line.width + m_spacing + withSeparator + width <= room) {
                if (separator)
                    line.entries.push_back(separator);
                line.entries.push_back(&entry);
                line.width += m_spacing + withSeparator + width;
                separator = nullptr;
                continue;
            }
        }
        // An item wider than the room still gets a line, so none is lost. The pending separator is
        // forgotten, since it would stand at a line's start.
        result.push_back({{&entry}, width});
        separator = nullptr;
    }
    return result;
}

int XQUIFlowLayout::lineCount(int width) const {
    return int(lines(width - horizontalMargins()).size());
}

int XQUIFlowLayout::heightForWidth(int width) const {
    return arrange(QRect(0, 0, width, 0), false);
}

QSize XQUIFlowLayout::minimumSize() const {
    int widest = 0;
    for (const Entry& entry : m_entries)
        if (!entry.separator && !entry.item->isEmpty())
            widest = std::max(widest, wanted(entry.item));
    const int width = widest + horizontalMargins();
    return {width, heightForWidth(width)};
}

QSize XQUIFlowLayout::sizeHint() const {
    // With practically unlimited room everything falls on one line, so the preferred width is that
    // of a single line.
    const std::vector<Line> one = lines(QWIDGETSIZE_MAX);
    const int width = (one.empty() ? 0 : one.front().width) + horizontalMargins();
    return {width, heightForWidth(width)};
}

void XQUIFlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int XQUIFlowLayout::arrange(const QRect& rect, bool place) const {
    const QMargins m = contentsMargins();
    const QRect inner = rect.marginsRemoved(m);
    const std::vector<Line> planned = lines(inner.width());
    // The last item of the whole layout, not of each line; only this one can move to the trailing
    // edge.
    const QLayoutItem* last = nullptr;
    for (const Entry& entry : m_entries)
        if (!entry.separator && !entry.item->isEmpty())
            last = entry.item;
    // Measuring must not show or hide anything, so visibility changes only while placing.
    if (place) {
        // A separator shows only where it stands between two items of a line.
        for (const Entry& entry : m_entries) {
            if (!entry.separator || !entry.item->widget())
                continue;
            const bool shown = std::any_of(planned.begin(), planned.end(), [&](const Line& line) {
                return std::find(line.entries.begin(), line.entries.end(), &entry) != line.entries.end();
            });
            entry.item->widget()->setVisible(shown);
        }
    }
    int y = inner.top();
    for (size_t l = 0; l < planned.size(); ++l) {
        const Line& line = planned[l];
        const int expanding = int(std::count_if(line.entries.begin(), line.entries.end(),
                                                [](const Entry* e) { return expands(e->item); }));
        // Whole pixels only: 100 left over among three expanding items gives 33 each, and one
        // pixel stays unused.
        const int extra = expanding ? std::max(0, inner.width() - line.width) / expanding : 0;
        std::vector<QSize> sizes;
        int height = 0;
        for (const Entry* entry : line.entries) {
            // Capped at the inner width, so an item too wide for the layout is squeezed rather
            // than run past the edge.
            const int width = std::min(wanted(entry->item) + (expands(entry->item) ? extra : 0),
                                       std::max(0, inner.width()));
            sizes.emplace_back(width, heightAt(entry->item, width));
            height = std::max(height, sizes.back().height());
        }
        if (place) {
            int x = inner.left();
            for (size_t i = 0; i < line.entries.size(); ++i) {
                const QLayoutItem* item = line.entries[i]->item;
                // The larger x keeps the item from overlapping the one before it. The + 1 is there
                // because QRect::right() is one less than left plus width.
                if (m_lastAtEnd && item == last)
                    x = std::max(x, inner.right() + 1 - sizes[i].width());
                line.entries[i]->item->setGeometry(
                    QRect(QPoint(x, y + (height - sizes[i].height()) / 2), sizes[i]));
                x += sizes[i].width() + m_spacing;
            }
        }
        // Line spacing goes between lines only: two lines of 20 with 6 between them take 46, plus
        // the margins.
        y += height + (l + 1 < planned.size() ? m_lineSpacing : 0);
    }
    return y - inner.top() + m.top() + m.bottom();
}
