#pragma once

#include <QLayout>
#include <vector>

// Lays its items out in reading order on as few lines as its width allows: an item goes on the
// line before it where it fits there, else it starts the next line. On each line what is left goes
// in equal parts to the items that expand sideways (they ask only for their least width; the
// others take the width they ask for). With `lastAtEnd` the last item keeps to the trailing edge
// of its line. A separator (addSeparator) stands only between two items on one line and is hidden
// elsewhere. The least width is that of the widest item, so a narrow pane puts its items one under
// the other rather than cut a title or a button; the height follows the width (heightForWidth).
class XQUIFlowLayout : public QLayout {
public:
    XQUIFlowLayout(QWidget* parent, int spacing, int lineSpacing, bool lastAtEnd = false);
    ~XQUIFlowLayout() override;

    // A widget shown only between two items on the same line (a divider).
    void addSeparator(QWidget* widget);
    // How many lines the items take at the layout's width `width` (margins included).
    int lineCount(int width) const;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    struct Entry {
        QLayoutItem* item;
        bool separator;
    };
    struct Line {
        std::vector<const Entry*> entries;
        int width = 0; // what the entries ask for, with the spacing between them
    };
    std::vector<Line> lines(int room) const;
    // Places the items in `rect` (when `place`), returning the height they take.
    int arrange(const QRect& rect, bool place) const;
    int horizontalMargins() const;

    std::vector<Entry> m_entries;
    int m_spacing;
    int m_lineSpacing;
    bool m_lastAtEnd;
};
