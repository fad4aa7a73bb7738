#pragma once

#include "XQBinding.h"
#include "XQUIElidedLabel.h"
#include "XQUISegmentedBar.h"

#include <QWidget>

class QLabel;

// The detail pane's top bar: the shop's title over "Dashboard", and the tab picker. The picker
// stays centred in the bar whatever the title's length; a title that reaches it is cut short,
// down to its first word (`XQUIElidedLabel::setKeepsFirstWord`). Where the centred picker leaves
// less than that (and "Dashboard" whole), the picker moves towards the trailing end, over the
// clear block there up to the bar's margin; where even that is too little, the title and
// "Dashboard" give way together.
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

private:
    void layoutChildren();

    XQBinding<int> m_selectedTab;
    QWidget* m_names;
    XQUIElidedLabel* m_title;
    QLabel* m_subtitle;
    XQUISegmentedBar* m_picker;
    int m_pickerWidth = pickerWidth;
};
