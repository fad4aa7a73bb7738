#pragma once

#include "XQBinding.h"
#include "XQUIElidedLabel.h"
#include "XQUISegmentedBar.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QScrollArea;

// The detail pane's top bar: the shop's title over "Dashboard", and the tab picker. The picker
// stands centred in the part of the bar the window shows unscrolled (the whole bar, unless the
// window is narrower than its panes need and scrolls sideways), so it stands still whatever a tab
// or a selection asks of the panes' width while the window keeps its size. Where that leaves the
// title too little room to show whole, it moves towards the trailing end as far as the title
// asks, over the clear block there up to the bar's margin. Only a title that reaches the picker
// standing there is cut short, down to its first word and "…"
// (`XQUIElidedLabel::setKeepsFirstWord`; whole in its tooltip). The bar is never narrower than
// that least beside the picker, so every tab names the shop; only a bar squeezed below its least
// (which the window never does) hides the title and "Dashboard" together.
class DetailToolbar : public QWidget {
    Q_OBJECT
public:
    // The picker's width, or the width its titles need in equal shares where a larger text asks
    // for more (`shownPickerWidth`).
    static constexpr int pickerWidth = 300;
    int shownPickerWidth() const { return m_pickerWidth; }

    DetailToolbar(XQBinding<int> selectedTab, QWidget* parent = nullptr);
    void setStoreName(const QString& name);
    // Re-reads the selected tab.
    void refresh();
    XQUIElidedLabel* titleLabel() const { return m_title; }
    // The title over "Dashboard" (hidden as a whole where the bar has no room for their least).
    QWidget* names() const { return m_names; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    // Products, Coupons, Search, as a segmented bar with their symbols.
    XQUISegmentedBar* picker() const { return m_picker; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutChildren();
    // Follows the moves of the bar inside the window's scrolled panes and the size of the window's
    // view of them; installed at the first show, when the bar has its place in the window.
    void watchTheView();
    // The bar's width that the window's view holds when scrolled to its start.
    int widthInView() const;
    // The least the names show: the title's first word and "…" over "Dashboard" whole.
    int namesLeast() const;

    XQBinding<int> m_selectedTab;
    QWidget* m_names;
    XQUIElidedLabel* m_title;
    QLabel* m_subtitle;
    XQUISegmentedBar* m_picker;
    int m_pickerWidth = pickerWidth;
    QPointer<QScrollArea> m_view;
};
