#pragma once

#include "XQBinding.h"
#include "XQUIElidedLabel.h"
#include "XQUISegmentedBar.h"

#include <QWidget>

// The detail pane's top bar: the shop's title over "Dashboard", and the tab picker. The picker
// stays centred in the bar whatever the title's length; a title that reaches it is cut short.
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
    XQUISegmentedBar* m_picker;
    int m_pickerWidth = pickerWidth;
};
