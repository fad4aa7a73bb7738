#pragma once

#include "XQAppEnvironment.h"
#include "XQBinding.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QSplitter;
class QStackedWidget;
class QToolButton;
class XQDeferredRefresh;
class XQSortableList;
class XQWoo;
#include "XQWooStoreInfoView.h"

// "No Store Selected": what the detail pane shows while no shop is current.
class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    static const QString titleText;
    static const QString messageText;
    explicit EmptyStateView(QWidget* parent = nullptr);
    QLabel* titleLabel() const { return m_title; }
    QLabel* messageLabel() const { return m_message; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_title;
    QLabel* m_message;
};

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

// The shop list with its header and the "Add Store" button.
class SidebarView : public QWidget {
    Q_OBJECT
public:
    SidebarView(XQAppEnvironment env, XQBinding<bool> showStoreInfo, QWidget* parent = nullptr);

    // Appends a shop named "New Store" (or "New Store 2", 3, ...: the first id no record has),
    // selects it and opens its editor.
    void addStore();
    // The first of "New Store", "New Store 2", "New Store 3", ... that no record has as its id.
    static std::string newStoreName(const std::vector<XQWoo>& list);

    void refresh();
    XQSortableList* list() const { return m_list; }
    QAbstractButton* addButton() const { return m_add; }

private:
    XQAppEnvironment m_env;
    XQBinding<bool> m_showStoreInfo;
    XQSortableList* m_list;
    QAbstractButton* m_add;
};

// The right-hand pane: the empty state, or the toolbar over the screen of the selected tab for
// the current shop.
class MainDetailView : public QWidget {
    Q_OBJECT
public:
    MainDetailView(XQAppEnvironment env, XQBinding<int> selectedTab, QWidget* parent = nullptr);

    void refresh();
    bool showsEmptyState() const;
    EmptyStateView* emptyState() const { return m_empty; }
    DetailToolbar* toolbar() const { return m_toolbar; }
    // The screen of the selected tab; null while the coupons tab has no coupon store.
    QWidget* tabContent() const { return m_content; }

private:
    QWidget* buildContent(int tab);

    XQAppEnvironment m_env;
    XQBinding<int> m_selectedTab;
    QStackedWidget* m_stack;
    EmptyStateView* m_empty;
    QWidget* m_detail;
    DetailToolbar* m_toolbar;
    QWidget* m_contentArea;
    QPointer<QWidget> m_content;
    // What the shown content was built for.
    std::shared_ptr<XQWooStore> m_builtForStore;
    std::shared_ptr<XQWooCouponStore> m_builtForCoupons;
    int m_builtTab = -1;
};

// The window's content: sidebar and detail pane side by side, and the record sheet.
class XQWooStoreManagerView : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 1000;
    static constexpr int minimumHeight = 600;
    static constexpr int sidebarMinimum = 250;
    static constexpr int sidebarIdeal = 280;
    static constexpr int sidebarMaximum = 350;

    explicit XQWooStoreManagerView(XQAppEnvironment env, QWidget* parent = nullptr);

    bool showStoreInfo() const { return m_showStoreInfo; }
    void setShowStoreInfo(bool show);
    int selectedTab() const { return m_selectedTab; }
    void setSelectedTab(int tab);

    SidebarView* sidebar() const { return m_sidebar; }
    MainDetailView* detail() const { return m_detail; }
    QSplitter* splitter() const { return m_splitter; }
    XQWooStoreInfoView* storeInfoSheet() const { return m_sheet; }

private:
    void refresh();

    XQAppEnvironment m_env;
    bool m_showStoreInfo = false;
    int m_selectedTab = 0;
    QSplitter* m_splitter;
    SidebarView* m_sidebar;
    MainDetailView* m_detail;
    QPointer<XQWooStoreInfoView> m_sheet;
};
