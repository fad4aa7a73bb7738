#pragma once

#include <QLayout>
#include <vector>

// Lays its widgets out on one line where they fit, else one under the other: on one line the
// last one keeps to the trailing edge when `lastAtEnd`, the others follow one another from the
// leading edge; stacked, each starts at the leading edge (the last at the trailing edge when
// `lastAtEnd`). A widget that expands sideways takes what is left of its line (the whole line when
// stacked) and asks only for its least width; the others take the width they ask for. The least
// width is that of the widest, so a narrow pane stacks them rather than cut a title or a button.
class XQWLineOrStack : public QLayout {
public:
    XQWLineOrStack(QWidget* parent, bool lastAtEnd, int spacing, int lineSpacing);
    ~XQWLineOrStack() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places the widgets in `rect` (when `place`), returning the height they take.
    int arrange(const QRect& rect, bool place) const;
    int oneLineWidth() const;

    std::vector<QLayoutItem*> m_items;
    bool m_lastAtEnd;
    int m_spacing;
    int m_lineSpacing;
};
