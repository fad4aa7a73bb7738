#pragma once

#include "XQBinding.h"

#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QLabel;

// The detail pane's top bar: the shop's title over "Dashboard", and the tab picker.
class DetailToolbar : public QWidget {
    Q_OBJECT
public:
    DetailToolbar(XQBinding<int> selectedTab, QWidget* parent = nullptr);
    void setStoreName(const QString& name);
    // Re-reads the selected tab.
    void refresh();
    QLabel* titleLabel() const { return m_title; }
    // Products, Coupons, Search.
    QAbstractButton* tabButton(int index) const;
    QWidget* picker() const { return m_picker; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    XQBinding<int> m_selectedTab;
    QLabel* m_title;
    QWidget* m_picker;
    QButtonGroup* m_tabs;
};
